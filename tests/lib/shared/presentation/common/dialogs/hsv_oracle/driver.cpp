// Reads ARGB colours (hexadecimal, one a line) and writes, for each, the
// picker's HSV working colour and the colour Done answers without a change:
// "hue saturation value alpha answer".
#include "shared/presentation/common/dialogs/calendar_color_picker.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        const auto argb = quint32(std::stoul(line, nullptr, 16));
        const HsvColor c = HsvColor::fromArgb(argb);
        std::printf("%.9f %.9f %.9f %.9f %08X\n", c.hue, c.saturation, c.value, c.alpha, c.toArgb());
    }
    return 0;
}
