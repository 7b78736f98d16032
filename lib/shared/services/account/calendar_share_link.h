#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// An invitation link to a shared calendar or event, found in any text.
class CalendarShareLink {
public:
    // The first acceptable link in `text` (web or app-scheme form), or none.
    // Pure; texts over 32768 UTF-8 bytes give none.
    static std::optional<CalendarShareLink> parse(const QString &text);
    // The share hosts a link may name, whatever the current region.
    static std::optional<CalendarShareLink> parse(const QString &text, const QStringList &shareHosts);

    const QString &invitationId() const { return invitationId_; } // upper-case UUID v4
    const QString &token() const { return token_; }               // 43 characters

    bool operator==(const CalendarShareLink &o) const = default;

private:
    CalendarShareLink(QString invitationId, QString token)
        : invitationId_(std::move(invitationId)), token_(std::move(token))
    {
    }

    QString invitationId_;
    QString token_;
};
