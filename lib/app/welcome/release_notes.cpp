#include "app/welcome/release_notes.h"

#include <QRegularExpression>

namespace {

// ASCII digits, then a full stop, ideographic comma, fullwidth full stop or ")".
const QRegularExpression &numberPrefix()
{
    static const QRegularExpression re(QStringLiteral("^\\s*[0-9]+[.\u3001\uFF0E)]\\s*"));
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
