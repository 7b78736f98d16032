/*
 * Replaces unsuitable characters one for one, so the text keeps its length in UTF-16 units.
 */
#include "runner/system/reminder_notifier.h"

namespace runner::system {

QString DisplayableText(const QString &text)
{
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = out.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(out.at(i + 1).unicode())) {
                // Steps over the low half of a valid pair, which the next round would otherwise
                // take for a lone surrogate.
                ++i;
                continue;
            }
            out[i] = QChar::ReplacementCharacter;
        } else if (QChar::isLowSurrogate(c) || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE
                   || c == 0xFFFF) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

} // namespace runner::system
