#include "app/welcome/release_notes.h"

#include <QRegularExpression>

namespace {

// Optional white space, ASCII digits, a full stop, ideographic comma, fullwidth
// full stop or ")", optional white space. The white space is Unicode's space
// separators and line ends, tab, vertical tab, form feed and U+FEFF: PCRE's own
// \s knows ASCII alone, and with Unicode properties it misses U+FEFF.
const QRegularExpression &numberPrefix()
{
    static const QRegularExpression re(
        QStringLiteral("^%1*[0-9]+[.\u3001\uFF0E)]%1*")
            .arg(QStringLiteral("[\\t\\n\\x{0B}\\f\\r\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
                                "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]")));
    return re;
}

} // namespace

ReleaseNotes ReleaseNotes::parse(const QString &text)
{
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (numberPrefix().match(lines.at(i)).hasMatch()) {
            first = i;
            break;
        }
    }
    ReleaseNotes notes;
    if (first < 0) {
        notes.items = {text};
        return notes;
    }
    QStringList preamble;
    for (qsizetype i = 0; i < first; ++i)
        if (!lines.at(i).trimmed().isEmpty())
            preamble.append(lines.at(i));
    if (!preamble.isEmpty()) {
        notes.heading = preamble.takeLast();
        notes.intro = preamble.join(QLatin1Char('\n'));
    }
    qsizetype end = -1;
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty()) {
            end = i;
            break;
        }
        const QRegularExpressionMatch m = numberPrefix().match(line);
        if (m.hasMatch())
            notes.items.append(line.mid(m.capturedEnd()).trimmed());
        else
            notes.items.last() += QLatin1Char('\n') + line;
    }
    if (end >= 0)
        notes.closing = lines.mid(end).join(QLatin1Char('\n')).trimmed();
    return notes;
}
