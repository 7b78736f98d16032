#pragma once

#include "shared/utils/json_fwd.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

// What the sync log keeps of one request or response body.
struct CalendarBodyCapture {
    // The reply says it failed: `success` false, a status other than 200, or
    // a result that was not applied.
    bool containsFailure = false;
    // "EMPTY", "JSON", "HTML", "TEXT" or "NON_UTF8".
    QString format;
    // The reply's `status` (else `code`) when it is an integer.
    std::optional<int> businessStatus;
    // The redacted JSON text, or a description of a body that is not JSON; at
    // most `CalendarDiagnosticRedactor::bodyLimit` bytes of UTF-8.
    QString body;
    bool truncated = false;
};

// The rules that keep what identifies a person out of the sync log and the
// failure reports: values under sensitive keys, and any text that holds a
// link ("scheme://"), a bearer credential or an e-mail address. What the
// rules cannot see stays: a bare token under an unknown key, an address
// whose domain has no dot.
class CalendarDiagnosticRedactor {
public:
    static constexpr qsizetype bodyLimit = 8192;
    static inline const QString redacted = QStringLiteral("<redacted>");

    // A redacted copy: every value under a sensitive key becomes "<redacted>"
    // (null stays null), every text caught by the rules as well. Keys stay.
    // O(size of the value).
    static Json redact(const Json &value, std::optional<std::string_view> key = std::nullopt);
    // The key compared after lower-casing it and dropping all but a-z and 0-9.
    static bool isSensitiveKey(std::string_view key);
    // The text holds "scheme://", "Bearer " or an address like "a@b.c".
    static bool isRedactedText(std::string_view utf8);
    // The longest start of the text of at most `byteLimit` bytes of UTF-8 that
    // ends on a character boundary.
    static QString prefix(const QString &text, qsizetype byteLimit);
    // The same on UTF-8: the length of that start.
    static std::size_t prefixLength(std::string_view utf8, std::size_t byteLimit);
    // Reads a body as the log keeps it. Costs a parse and a redacted copy of
    // a JSON body: run it on a worker for large bodies.
    static CalendarBodyCapture capture(const QByteArray &body);
};
