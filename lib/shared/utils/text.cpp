/*
 * Counts code points in UTF-16 text, stepping over the second half of each valid pair.
 */
#include "shared/utils/text.h"

namespace text {

qsizetype codePointLength(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

} // namespace text
