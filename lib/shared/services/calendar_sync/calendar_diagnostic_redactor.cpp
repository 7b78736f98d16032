#include "shared/services/calendar_sync/calendar_diagnostic_redactor.h"

#include "shared/utils/json.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Sorted, for the binary search; each already in the compared form.
constexpr std::array<std::string_view, 44> kSensitiveKeys = {
    "accesstoken", "accessurl",  "actual",        "authorization", "avatar",        "canonicalurl",  "captcha",
    "cookie",      "credential", "cursor",        "displayname",   "downloadurl",   "email",         "errormessage",
    "filename",    "formdata",   "idtoken",       "location",      "maskedaccount", "message",       "msg",
    "name",        "nextcursor", "nextpagetoken", "nickname",      "notes",         "objectkey",     "ownerdisplayname",
    "pagetoken",   "phone",      "policy",        "refreshtoken",  "resourcetitle", "securitytoken", "setcookie",
    "shareurl",    "signature",  "signedurl",     "title",         "token",         "uploadurl",     "url",
    "username",    "value"};

const std::string kRedactedText = "<redacted>";

bool isComparedKeyChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// What PCRE's \s matches without Unicode properties.
bool isPatternSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isSchemeChar(char c)
{
    const char l = lowerAscii(c);
    return (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "scheme://" anywhere: the run of scheme characters right before "://" holds a
// letter (where a scheme may start). Any scheme, not only http(s): share links
// of the app's own scheme carry invitation tokens, and "ftp://user:secret@host"
// has no dot for the address rule to catch.
bool holdsLink(std::string_view text)
{
    for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
        for (std::size_t i = at; i > 0 && isSchemeChar(text[i - 1]); --i) {
            const char l = lowerAscii(text[i - 1]);
            if (l >= 'a' && l <= 'z')
                return true;
        }
    }
    return false;
}

// "Bearer" (any case) followed by white space.
bool holdsBearer(std::string_view text)
{
    static constexpr std::string_view word = "bearer";
    for (std::size_t i = 0; i + word.size() < text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && lowerAscii(text[i + k]) == word[k])
            ++k;
        if (k == word.size() && isPatternSpace(text[i + k]))
            return true;
    }
    return false;
}

// "[^\s@]+@[^\s@]+\.[^\s@]+" anywhere: after an "@" with something before it,
// a run free of spaces and "@" with a dot that is neither its first nor its last.
bool holdsAddress(std::string_view text)
{
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        if (at == 0 || isPatternSpace(text[at - 1]) || text[at - 1] == '@')
            continue;
        std::size_t end = at + 1;
        while (end < text.size() && !isPatternSpace(text[end]) && text[end] != '@')
            ++end;
        for (std::size_t dot = at + 2; dot + 1 < end; ++dot)
            if (text[dot] == '.')
                return true;
    }
    return false;
}

std::string comparedKey(std::string_view key)
{
    std::string out;
    out.reserve(key.size());
    const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii) {
        for (char c : key)
            if (isComparedKeyChar(lowerAscii(c)))
                out.push_back(lowerAscii(c));
        return out;
    }
    // Unicode lower-casing may turn a letter into an ASCII one (the Kelvin sign into "k").
    const QString lower = QString::fromUtf8(key.data(), qsizetype(key.size())).toLower();
    for (QChar c : lower)
        if (c.unicode() < 0x80 && isComparedKeyChar(char(c.unicode())))
            out.push_back(char(c.unicode()));
    return out;
}

const Json *businessStatusField(const Json &object)
{
    const Json *status = json::find(object, "status");
    if (!status || status->is_null())
        status = json::find(object, "code");
    return status && !status->is_null() ? status : nullptr;
}

bool isAppliedResult(const Json &code)
{
    if (!code.is_string())
        return false;
    const std::string &text = code.get_ref<const std::string &>();
    return text == "APPLIED" || text == "NO_CHANGE" || text == "IDEMPOTENT_REPLAY" || text == "OK";
}

bool replyReportsFailure(const Json &reply)
{
    if (const Json *success = json::find(reply, "success"); success && *success == false)
        return true;
    if (const Json *status = businessStatusField(reply);
        status && !(status->is_number() && status->get<double>() == 200.0))
        return true;
    const Json *data = json::find(reply, "data");
    const Json *results = data ? json::find(*data, "results") : nullptr;
    if (!results || !results->is_array())
        return false;
    for (const Json &result : *results) {
        if (!result.is_object())
            continue;
        if (const Json *code = json::find(result, "resultCode"); code && !code->is_null() && !isAppliedResult(*code))
            return true;
        if (const Json *errors = json::find(result, "errors"); errors && errors->is_array() && !errors->empty())
            return true;
    }
    return false;
}

std::string encodedLeaf(const Json &value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Appends the compact JSON text of the redacted value, as `json::dump` of
// `redact` would write it, and stops once `out` holds more than `limit`
// bytes: the log keeps only the start of a body, so a large reply is neither
// copied whole nor encoded whole.
void writeRedacted(const Json &value, const std::string *key, std::string &out, std::size_t limit)
{
    if (out.size() > limit)
        return;
    if (key && CalendarDiagnosticRedactor::isSensitiveKey(*key)) {
        out += value.is_null() ? "null" : "\"<redacted>\"";
        return;
    }
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[name, member] : value.get_ref<const Json::object_t &>()) {
            if (out.size() > limit)
                return;
            if (!first)
                out += ',';
            first = false;
            out += encodedLeaf(Json(name));
            out += ':';
            writeRedacted(member, &name, out, limit);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json &element : value) {
            if (out.size() > limit)
                return;
            if (!first)
                out += ',';
            first = false;
            writeRedacted(element, nullptr, out, limit);
        }
        out += ']';
    } else if (value.is_string() && CalendarDiagnosticRedactor::isRedactedText(value.get_ref<const std::string &>())) {
        out += "\"<redacted>\"";
    } else {
        out += encodedLeaf(value);
    }
}

QLatin1String describedFlag(bool value) { return value ? QLatin1String("true") : QLatin1String("false"); }

} // namespace

bool CalendarDiagnosticRedactor::isSensitiveKey(std::string_view key)
{
    const std::string compared = comparedKey(key);
    return std::binary_search(kSensitiveKeys.begin(), kSensitiveKeys.end(), std::string_view(compared));
}

bool CalendarDiagnosticRedactor::isRedactedText(std::string_view utf8)
{
    return holdsLink(utf8) || holdsBearer(utf8) || holdsAddress(utf8);
}

Json CalendarDiagnosticRedactor::redact(const Json &value, std::optional<std::string_view> key)
{
    if (key && isSensitiveKey(*key))
        return value.is_null() ? Json() : Json(kRedactedText);
    if (value.is_object()) {
        Json out = Json::object();
        // Straight into the map's vector: its own insert scans for the key.
        auto &entries = out.get_ref<Json::object_t &>();
        entries.reserve(value.size());
        for (const auto &[name, member] : value.get_ref<const Json::object_t &>())
            entries.emplace_back(name, redact(member, name));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        auto &elements = out.get_ref<Json::array_t &>();
        elements.reserve(value.size());
        for (const Json &element : value)
            elements.push_back(redact(element));
        return out;
    }
    if (value.is_string() && isRedactedText(value.get_ref<const std::string &>()))
        return kRedactedText;
    return value;
}

std::size_t CalendarDiagnosticRedactor::prefixLength(std::string_view utf8, std::size_t byteLimit)
{
    if (utf8.size() <= byteLimit)
        return utf8.size();
    std::size_t n = byteLimit;
    // Back over the continuation bytes of the character the limit splits.
    while (n > 0 && (uchar(utf8[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

QString CalendarDiagnosticRedactor::prefix(const QString &text, qsizetype byteLimit)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= byteLimit)
        return text;
    const std::size_t n = prefixLength(std::string_view(utf8.constData(), std::size_t(utf8.size())),
                                       std::size_t(qMax<qsizetype>(byteLimit, 0)));
    return QString::fromUtf8(utf8.constData(), qsizetype(n));
}

CalendarBodyCapture CalendarDiagnosticRedactor::capture(const QByteArray &body)
{
    CalendarBodyCapture out;
    if (body.isEmpty()) {
        out.format = QStringLiteral("EMPTY");
        out.body = QStringLiteral("<empty>");
        return out;
    }
    const bool utf8 = body.isValidUtf8();
    std::optional<Json> parsed;
    if (utf8) {
        try {
            parsed = json::parse(body);
        } catch (const FormatError &) {
        }
    }
    std::string text;
    if (parsed) {
        out.format = QStringLiteral("JSON");
        if (parsed->is_object()) {
            if (const Json *status = businessStatusField(*parsed); status && status->is_number_integer()) {
                const std::optional<qint64> v = json::asInt(*status);
                if (v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max())
                    out.businessStatus = int(*v);
            }
            out.containsFailure = replyReportsFailure(*parsed);
        }
        writeRedacted(*parsed, nullptr, text, std::size_t(bodyLimit));
    } else {
        const QString head = QString::fromUtf8(body.left(bodyLimit)).toLower();
        const bool html = head.contains(QLatin1String("<html")) || head.contains(QLatin1String("<!doctype html"));
        out.format = !utf8 ? QStringLiteral("NON_UTF8") : html ? QStringLiteral("HTML") : QStringLiteral("TEXT");
        text = QStringLiteral("<non-JSON, %1 bytes; HTML=%2; CloudFront=%3; requestBlocked=%4>")
                   .arg(body.size())
                   .arg(describedFlag(html), describedFlag(head.contains(QLatin1String("cloudfront"))),
                        describedFlag(head.contains(QLatin1String("request blocked"))))
                   .toStdString();
    }
    const std::size_t kept = prefixLength(text, std::size_t(bodyLimit));
    out.truncated = kept < text.size();
    out.body = QString::fromUtf8(text.data(), qsizetype(kept));
    return out;
}
