// Prints the scheme of a seed and brightness as a JSON map of role to ARGB.
#include "shared/utils/color_scheme.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const auto seed = quint32(std::strtoul(argv[1], nullptr, 10));
    const auto brightness = std::strcmp(argv[2], "dark") == 0 ? Brightness::dark : Brightness::light;
    const ColorScheme scheme = appAccentColorScheme(seed, brightness);
    std::printf("{");
    bool first = true;
    for (const auto &[name, value] : scheme.roles()) {
        std::printf("%s\"%s\":%u", first ? "" : ",", name.toUtf8().constData(), unsigned(value));
        first = false;
    }
    std::printf("}\n");
    return 0;
}
