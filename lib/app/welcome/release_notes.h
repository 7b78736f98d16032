#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The release notes of the welcome page, read from one translated text: an
// optional preamble (intro lines and a heading), a numbered list, and a
// closing text after the blank line that ends the list.
struct ReleaseNotes {
    QStringList items;
    std::optional<QString> heading;
    QString intro;
    QString closing;

    static ReleaseNotes parse(const QString &text);
};
