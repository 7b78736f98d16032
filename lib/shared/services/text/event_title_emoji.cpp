/*
 * Splits a leading emoji off an event title and joins the pieces again. splitEventTitle takes the
 * first grapheme cluster from ICU, keeps it only when isEmojiCluster accepts it, then cuts out the
 * blanks behind it; splitEventTitleEmoji builds on that result and joinEventTitle reverses it.
 */
#include "shared/services/text/event_title_emoji.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// The length in UTF-16 units of the first grapheme cluster.
int firstClusterLength(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the cut must still not fall inside a surrogate pair. The text may not be
    // empty, as at(0) needs a character; splitEventTitle returns early for that case.
    if (U_FAILURE(status) || !it)
        return text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // An alias, not a copy: it reads the characters of `text`, which must stay alive and unchanged
    // while the iterator runs.
    const icu::UnicodeString unicode(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    it->setText(unicode);
    it->first();
    const int32_t end = it->next();
    return end == icu::BreakIterator::DONE ? int(text.size()) : int(end);
}

bool isEmojiCluster(QStringView cluster)
{
    QList<char32_t> points;
    for (char32_t c : cluster.toUcs4())
        points.append(c);
    if (points.isEmpty())
        return false;
    const UChar32 first = UChar32(points.first());
    // A flag takes two regional indicators, so one standing alone does not count.
    if (u_hasBinaryProperty(first, UCHAR_REGIONAL_INDICATOR))
        return points.size() >= 2 && u_hasBinaryProperty(UChar32(points.at(1)), UCHAR_REGIONAL_INDICATOR);
    if (!u_hasBinaryProperty(first, UCHAR_EMOJI))
        return false;
    if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION))
        return true;
    // Text-style emoji (digits, ©, ☺) count only when asked to be drawn as emoji.
    return points.contains(char32_t(0xFE0F)) || points.contains(char32_t(0x20E3));
}

} // namespace

EventTitleParts splitEventTitle(const QString &title)
{
    if (title.isEmpty())
        return {QString(), QString(), title};
    const int length = firstClusterLength(title);
    const QString cluster = title.left(length);
    if (!isEmojiCluster(cluster))
        return {QString(), QString(), title};
    qsizetype blank = length;
    while (blank < title.size() && title.at(blank).isSpace())
        ++blank;
    return {cluster, title.mid(length, blank - length), title.mid(blank)};
}

std::pair<QString, QString> splitEventTitleEmoji(const QString &title)
{
    EventTitleParts parts = splitEventTitle(title);
    return {std::move(parts.emoji), std::move(parts.rest)};
}

QString joinEventTitle(const QString &emoji, const QString &separator, const QString &rest)
{
    return emoji.isEmpty() ? rest : emoji + separator + rest;
}
