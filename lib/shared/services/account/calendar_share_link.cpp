/*
 * Finds an invitation link in free text and reduces it to an upper-case id and a token. A regular
 * expression picks out candidate URLs, QUrl parses each in strict mode, and one of two branches
 * reads the parts from the web form's path and fragment or from the app scheme's query. Both
 * branches end in checkParts, which matches the parts against their patterns before a link is
 * built. A candidate that fails a check is skipped, so a later one in the same text can still be
 * found.
 */
#include "shared/services/account/calendar_share_link.h"

#include "shared/services/platform/api_configuration.h"

#include <QRegularExpression>
#include <QUrl>
#include <functional>

namespace {

constexpr qsizetype kMaxBytes = 32768;

// Hosts are lower-cased because parse looks up lower-cased URL hosts by exact match. An origin
// without a host is dropped, since an empty entry would equal the host of a URL that has none.
QStringList defaultShareHosts()
{
    const ServerSettings settings = ServerSettings::fromEnvironment();
    QStringList hosts;
    for (const QString &origin : {settings.overseasShareOrigin, settings.domesticShareOrigin}) {
        const QString host = QUrl(origin).host().toLower();
        if (!host.isEmpty())
            hosts.append(host);
    }
    return hosts;
}

// Percent escapes and "+" of one form-encoded part; none when the bytes are not UTF-8.
std::optional<QString> decodeFormPart(QString part)
{
    // Plus signs are replaced before the escapes are decoded, so an escaped plus survives:
    // "a+b%2Bc" becomes "a b+c".
    part.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QByteArray bytes = QByteArray::fromPercentEncoding(part.toUtf8());
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts a replacement character where bytes are malformed, so encoding the text again
    // no longer gives the same bytes; "%FF" is refused this way.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// The value of `key` in a form-encoded text (the last one when it repeats).
// Fails (none outside) when a part does not decode.
bool formValue(const QString &encoded, const QString &key, std::optional<QString> &value)
{
    // An absent key leaves the value empty while the result is still true, so callers can tell a
    // missing part from an undecodable one.
    value.reset();
    if (encoded.isEmpty())
        return true;
    for (const QString &pair : encoded.split(QLatin1Char('&'))) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" gives the value "b=c"; a pair without one is a
        // name with empty text.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const auto name = decodeFormPart(eq < 0 ? pair : pair.left(eq));
        const auto text = decodeFormPart(eq < 0 ? QString() : pair.mid(eq + 1));
        if (!name || !text)
            return false;
        if (*name == key)
            value = *text;
    }
    return true;
}

// The app key may be missing but must match when present; id and token are required. The link's
// constructor is private, so the caller passes in `make`, a lambda written inside a member
// function.
std::optional<CalendarShareLink> checkParts(const std::optional<QString> &appKey, const std::optional<QString> &id,
                                            const std::optional<QString> &token,
                                            const std::function<std::optional<CalendarShareLink>(QString, QString)> &make)
{
    static const QRegularExpression appKeyRule(QStringLiteral("^[a-z][a-z0-9]{1,15}$"));
    static const QRegularExpression idRule(QStringLiteral(
        "^[A-Fa-f0-9]{8}-[A-Fa-f0-9]{4}-4[A-Fa-f0-9]{3}-[89ABab][A-Fa-f0-9]{3}-[A-Fa-f0-9]{12}$"));
    static const QRegularExpression tokenRule(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (appKey && !appKeyRule.match(*appKey).hasMatch())
        return std::nullopt;
    if (!id || !token)
        return std::nullopt;
    if (!idRule.match(*id).hasMatch() || !tokenRule.match(*token).hasMatch())
        return std::nullopt;
    // Upper-casing lets two links that differ only in the id's letter case compare equal; the
    // token keeps its case.
    return make(id->toUpper(), *token);
}

} // namespace

std::optional<CalendarShareLink> CalendarShareLink::parse(const QString &text)
{
    // Built on the first call and kept for the life of the process.
    static const QStringList hosts = defaultShareHosts();
    return parse(text, hosts);
}

std::optional<CalendarShareLink> CalendarShareLink::parse(const QString &text, const QStringList &shareHosts)
{
    // The limit counts UTF-8 bytes, not QString units: 10923 Hangul syllables of three bytes each
    // make 32769 and are refused.
    if (text.toUtf8().size() > kMaxBytes)
        return std::nullopt;
    static const QRegularExpression candidates(QStringLiteral("(?:https|mirvocalendar)://[^\\s<>]*"),
                                               QRegularExpression::CaseInsensitiveOption);
    const auto make = [](QString id, QString token) -> std::optional<CalendarShareLink> {
        return CalendarShareLink(std::move(id), std::move(token));
    };
    auto it = candidates.globalMatch(text);
    while (it.hasNext()) {
        const QString candidate = it.next().captured(0);
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid())
            continue;
        const QString scheme = url.scheme().toLower();
        const QString host = url.host().toLower();
        if (scheme == QLatin1String("https")) {
            // QUrl reports port -1 when none is written, so both a bare host and an explicit 443
            // pass.
            if (!shareHosts.contains(host) || !url.userInfo().isEmpty() || (url.port() != -1 && url.port() != 443))
                continue;
            // The path begins with a slash, so the split yields an empty first part, which mid(1)
            // drops. "/calendar/share/ab/ID" leaves four segments, the third being the app key;
            // "/calendar/share/ID" leaves three.
            const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::KeepEmptyParts).mid(1);
            if ((segments.size() != 3 && segments.size() != 4) || segments.at(0) != QLatin1String("calendar") ||
                segments.at(1) != QLatin1String("share"))
                continue;
            std::optional<QString> appKey;
            if (segments.size() == 4)
                appKey = segments.at(2);
            std::optional<QString> token;
            // The fragment is taken still encoded because formValue splits before it decodes;
            // decoding here would turn an escaped "&" into a separator.
            if (!formValue(url.fragment(QUrl::FullyEncoded), QStringLiteral("token"), token))
                continue;
            if (auto link = checkParts(appKey, segments.last(), token, make))
                return link;
        } else if (scheme == QLatin1String("mirvocalendar") && host == QLatin1String("share-invitation")) {
            const QString query = url.query(QUrl::FullyEncoded);
            std::optional<QString> shareHost, id, token, appKey;
            if (!formValue(query, QStringLiteral("host"), shareHost) || !formValue(query, QStringLiteral("id"), id) ||
                !formValue(query, QStringLiteral("token"), token) || !formValue(query, QStringLiteral("app"), appKey))
                continue;
            // The host parameter is optional, but one that is given must be a known share host.
            if (shareHost && !shareHosts.contains(shareHost->toLower()))
                continue;
            if (auto link = checkParts(appKey, id, token, make))
                return link;
        }
    }
    return std::nullopt;
}
