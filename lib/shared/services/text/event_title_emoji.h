#pragma once

#include <QString>
#include <utility>

// A title split into its leading emoji (one grapheme cluster drawn as an
// emoji: emoji presentation, a variation selector 16 or keycap, a flag), the
// blanks after it, and the rest as written. A title that does not begin with
// an emoji has an empty emoji and separator and the title as its rest.
struct EventTitleParts {
    QString emoji;
    QString separator;
    QString rest;
};

EventTitleParts splitEventTitle(const QString &title);

// The emoji and the rest of splitEventTitle, the blanks between them dropped.
std::pair<QString, QString> splitEventTitleEmoji(const QString &title);

// The title the parts make: the emoji, the separator when there is an emoji,
// then the rest. Joining what splitEventTitle gave is the title again.
QString joinEventTitle(const QString &emoji, const QString &separator, const QString &rest);
