/*
 * Reads and writes the engine's wall-clock seconds as text. One template parses both 8-bit and
 * UTF-16 characters, so the two parseCivil overloads accept the same texts, and the four writers
 * share writeWall, differing just in its two flags. Parsing is the narrower side: it takes years
 * 1900 to 2201, while writing also handles years outside that range.
 */
#include "shared/services/recurrence/wall_clock.h"

#include "shared/utils/errors.h"

namespace {

// Gives -1 at the first character that is not a digit, which the caller's range tests then refuse.
// The caller must have checked the length, as nothing here stops at the end of the text.
template <typename Char>
int digitsAt(const Char *s, int from, int count)
{
    int out = 0;
    for (int i = from; i < from + count; ++i) {
        const auto c = s[i];
        if (c < '0' || c > '9')
            return -1;
        out = out * 10 + int(c - '0');
    }
    return out;
}

template <typename Char>
WallSeconds parseCivilChars(const Char *s, qsizetype size, bool timed)
{
    auto bad = [] { return FormatError(QStringLiteral("Invalid civil date")); };
    // The length is tested first, so the fixed positions read below, up to index 18 in a timed
    // text, lie inside it.
    if (size != (timed ? 19 : 10) || s[4] != '-' || s[7] != '-')
        throw bad();
    const int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
    int h = 0, mi = 0, sec = 0;
    if (timed) {
        if (s[10] != 'T' || s[13] != ':' || s[16] != ':')
            throw bad();
        h = digitsAt(s, 11, 2);
        mi = digitsAt(s, 14, 2);
        sec = digitsAt(s, 17, 2);
    }
    // A text that does not write back the same (2025-02-30, 24:00:00) is refused.
    if (y < 1900 || y > 2201 || !CivilDate::isValid(y, m, d) || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 ||
        sec > 59)
        throw bad();
    // For example, 1970-01-02T01:02:03 gives 86400 + 3723 = 90123.
    return wall_clock::fromDate(CivilDate{y, m, d}, h * 3600 + mi * 60 + sec);
}

// Fills from the right, so short values get leading zeros: 5 with count 2 gives "05". The value
// must not be negative and must fit, since higher digits would be dropped.
void writeDigits(char16_t *out, qint64 value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
}

// Four-digit years are written by hand; others (never produced by stored rules) as CivilDate writes them.
QString writeWall(WallSeconds t, bool withTime, bool compact)
{
    const CivilDate date = wall_clock::dateOf(t);
    const int second = wall_clock::secondOfDay(t);
    if (date.year < 0 || date.year > 9999) {
        QString text = date.toString();
        if (withTime)
            text += QStringLiteral("T%1:%2:%3")
                        .arg(second / 3600, 2, 10, QLatin1Char('0'))
                        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(second % 60, 2, 10, QLatin1Char('0'));
        if (compact)
            text.remove(u'-').remove(u':');
        return text;
    }
    // The longest form, "yyyy-MM-ddTHH:mm:ss", takes all 19 places. There is no terminator, so the
    // length n must go with the buffer.
    char16_t buffer[19];
    int n = 0;
    auto put = [&](qint64 value, int count) {
        writeDigits(buffer + n, value, count);
        n += count;
    };
    put(date.year, 4);
    if (!compact)
        buffer[n++] = u'-';
    put(date.month, 2);
    if (!compact)
        buffer[n++] = u'-';
    put(date.day, 2);
    if (withTime) {
        buffer[n++] = u'T';
        put(second / 3600, 2);
        if (!compact)
            buffer[n++] = u':';
        // With second = 3723, 3723 / 60 is 62, and 62 % 60 leaves minute 2.
        put(second / 60 % 60, 2);
        if (!compact)
            buffer[n++] = u':';
        put(second % 60, 2);
    }
    return QString(reinterpret_cast<const QChar *>(buffer), n);
}

} // namespace

namespace wall_clock {

QString civil(WallSeconds t) { return writeWall(t, false, false); }
QString local(WallSeconds t) { return writeWall(t, true, false); }
QString compactCivil(WallSeconds t) { return writeWall(t, false, true); }
QString compactLocal(WallSeconds t) { return writeWall(t, true, true); }

WallSeconds parseCivil(QStringView text, bool timed)
{
    return parseCivilChars(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), timed);
}

WallSeconds parseCivil(const std::string &text, bool timed)
{
    return parseCivilChars(text.data(), qsizetype(text.size()), timed);
}

} // namespace wall_clock
