/*
 * Lays out an icon and four text lines once in the constructor, then lets rebuild() fill, show,
 * hide and colour those same lines from the summary and the two permission flags. The signed-in
 * user's id is read afresh on each rebuild and handed to nameOf(), which words the people who
 * created, updated and completed the event. The painted block is shorter than the widget, so the
 * gap below it belongs to the banner itself.
 */
#include "shared/presentation/calendar/event/event_collaboration_banner.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/account/data_sync_service.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// Room kept inside the widget under the block. The constructor adds it to the bottom margin and
// paintEvent() takes it off the painted height, so the two must agree: a widget 100 high paints a
// block of 92.
constexpr int kBelow = 8;

// The signed-in user's id; none for a guest or an unreadable id.
std::optional<QString> signedInUser(QWidget *from)
{
    // The services are tested before MirvoContext is asked for the session, so a banner outside an
    // app scope or without data sync is treated like a guest's.
    const AppServices *services = AppScope::maybeRead(from);
    if (!services || !services->dataSync)
        return std::nullopt;
    const SessionPtr session = MirvoContext::dataSync(from).session();
    if (!session)
        return std::nullopt;
    // A malformed id ends here as none, so the banner still builds and merely calls nobody "you".
    try {
        return DataSyncSession::parseUserId(session->userId());
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

// Replaces every occurrence of marker; a text without the marker comes back unchanged.
QString fill(QString text, const QString &marker, const QString &value) { return text.replace(marker, value); }

} // namespace

EventCollaborationBanner::EventCollaborationBanner(EventCollaborationSummary summary, bool editable, bool deletable,
                                                   QWidget *parent)
    : ui::View(parent), summary_(std::move(summary)), editable_(editable), deletable_(deletable)
{
    setObjectName(QStringLiteral("event-collaboration-banner"));
    auto *row = new QHBoxLayout(this);
    // Inset 16, and 8 below the block.
    row->setContentsMargins(16, 16, 16, 16 + kBelow);
    row->setSpacing(12);
    icon_ = new GlyphView(editable ? Glyph::people : Glyph::lock, 24, &ColorScheme::onSurfaceVariant, this);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    title_ = new PlainLabel(this);
    role_ = new PlainLabel(this);
    editors_ = new PlainLabel(this);
    completed_ = new PlainLabel(this);
    for (PlainLabel *line : {title_, role_, editors_, completed_}) {
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    // The title's font is set on every rebuild: semi-bold for a guest's banner.
    role_->setTextStyle(ui::TextTheme::bodyMedium);
    editors_->setTextStyle(ui::TextTheme::bodySmall);
    completed_->setTextStyle(ui::TextTheme::bodySmall);
    row->addLayout(lines, 1);
    // Comes last because rebuild() writes to all four labels, which must exist by then.
    rebuild();
}

QString EventCollaborationBanner::nameOf(const CollaborationPerson &person, const std::optional<QString> &userId) const
{
    const AppStrings strings = viewStrings(const_cast<EventCollaborationBanner *>(this));
    // Testing userId first means that without a signed-in user nobody is taken for "you".
    if (userId && person.userId == userId)
        return strings.t(QStringLiteral("event.share.status.you"));
    const QString name = person.displayName.value_or(QString()).trimmed();
    return name.isEmpty() ? strings.t(QStringLiteral("event.share.status.member")) : name;
}

void EventCollaborationBanner::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    const std::optional<QString> user = signedInUser(this);
    // The marker for a name in the translated texts, which fill() replaces; it is not the word for
    // the signed-in user.
    const QString you = QStringLiteral("%@");

    QFont strong = theme.font(ui::TextTheme::bodyMedium);
    if (summary_.sharedWithMe) {
        const QString owner = summary_.owner ? summary_.owner->displayName.value_or(QString()).trimmed() : QString();
        title_->setText(owner.isEmpty() ? strings.t(QStringLiteral("event.share.status.fromOthers"))
                                        : fill(strings.t(QStringLiteral("event.share.status.from")), you, owner));
        strong.setWeight(QFont::DemiBold);
        // The order of the tests matters: both rights give the calendar editor, editing alone the
        // event editor. Without editing the user is a viewer, even if deletable_ is true.
        const char *role = editable_ && deletable_ ? stringKey("event.share.status.calendarEditor")
                           : editable_             ? stringKey("event.share.status.eventEditor")
                                                   : stringKey("event.share.status.viewer");
        role_->setText(strings.t(QString::fromLatin1(role)));
        role_->show();
    } else {
        // The count is used twice: as the "count" argument of the lookup and as the digits put in
        // place of "%d".
        title_->setText(fill(strings.t(QStringLiteral("event.share.status.sharedOut"),
                                       {{QStringLiteral("count"), summary_.peopleCount}}),
                             QStringLiteral("%d"), QString::number(summary_.peopleCount)));
        role_->hide();
    }
    title_->setFont(strong);

    QStringList people;
    if (summary_.createdBy)
        people << fill(strings.t(QStringLiteral("event.share.status.createdBy")), you, nameOf(*summary_.createdBy, user));
    if (summary_.updatedBy)
        people << fill(strings.t(QStringLiteral("event.share.status.updatedBy")), you, nameOf(*summary_.updatedBy, user));
    // With one person known the line has no separator; with neither it is hidden, so no empty line
    // takes up space.
    editors_->setText(people.join(QStringLiteral(" · ")));
    editors_->setVisible(!people.isEmpty());
    completed_->setVisible(summary_.operatedBy.has_value());
    if (summary_.operatedBy)
        completed_->setText(
            fill(strings.t(QStringLiteral("event.share.status.completedBy")), you, nameOf(*summary_.operatedBy, user)));

    const QColor text = ui::roleColor(theme.scheme().onSurface);
    const QColor muted = ui::roleColor(theme.scheme().onSurfaceVariant);
    for (PlainLabel *line : {title_, role_, editors_, completed_}) {
        QPalette p = line->palette();
        p.setColor(QPalette::WindowText, line == title_ ? text : muted);
        line->setPalette(p);
    }
    update();
}

void EventCollaborationBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(ui::Theme::read(this).scheme().surfaceContainerLow));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -kBelow), 12, 12);
}
