#pragma once

#include <QString>
#include <utility>

// Splits a title into its leading emoji (one grapheme cluster drawn as an
// emoji: emoji presentation, a variation selector 16 or keycap, a flag) and
// the rest, leading blanks of the rest dropped. A title that does not begin
// with an emoji gives an empty emoji and the title unchanged.
std::pair<QString, QString> splitEventTitleEmoji(const QString &title);
