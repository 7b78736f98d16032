/*
 * Splits a reminder offset into day, hour and minute fields, previews it as text and joins it
 * again into one number of minutes. A keystroke marks the page for a rebuild, which reads total()
 * to refresh the preview and the save button, and save() closes the page with the same total().
 * The fields' validators supply the messages, while total() only decides whether there is a number
 * and leaves the overall limit to its callers.
 */
#include "shared/presentation/calendar/event/event_custom_reminder_editor.h"

#include "shared/app/navigator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/form_text_field.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/services/reminders/event_notification_target.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultMinutes = 30;

// A whole number written in decimal digits (a sign allowed, as the number
// parser takes it); none otherwise.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    // Empty text, stray characters and numbers too large for 64 bits all fail here and count as no
    // number; blanks around the digits are ignored.
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

QString eventReminderDescription(const AppStrings &strings, int minutes)
{
    if (minutes == 0)
        return strings.t(QStringLiteral("ui.calendar.conflicts.at_start"));
    // 1,440 minutes make a day: 1,590 leaves 150 after one day, which gives 2 hours and 30
    // minutes. Parts that are zero are left out below, so 1,500 reads as one day and one hour.
    const int days = minutes / 1440;
    const int hours = minutes % 1440 / 60;
    const int rest = minutes % 60;
    QStringList parts;
    const auto value = [](int n) { return MessageArgs{{QStringLiteral("value"), QString::number(n)}}; };
    if (days > 0)
        parts << strings.t(QStringLiteral("ui.event.custom.reminder.editor.days"), value(days));
    if (hours > 0)
        parts << strings.t(QStringLiteral("ui.event.custom.reminder.editor.hours"), value(hours));
    if (rest > 0)
        parts << strings.t(QStringLiteral("ui.event.editor.minutes"), value(rest));
    const QString joined = parts.join(strings.intlLocale().startsWith(QLatin1String("ja")) ? QString() : QStringLiteral(" "));
    return strings.t(QStringLiteral("ui.event.custom.reminder.editor.before"), {{QStringLiteral("value"), joined}});
}

QString eventReminderDescription(QWidget *context, int minutes)
{
    return eventReminderDescription(viewStrings(context), minutes);
}

EventCustomReminderEditor::EventCustomReminderEditor(std::optional<int> minutes, QWidget *parent) : ui::View(parent)
{
    setObjectName(QStringLiteral("event-custom-reminder-editor"));
    setAutoFillBackground(true);
    const int m = minutes.value_or(kDefaultMinutes);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(this);
    // The button, the heading and the field labels start without text; rebuild() fills them in.
    saveButton_ = new TextButton({}, header_);
    saveButton_->setObjectName(QStringLiteral("save-event-reminder"));
    header_->addAction(saveButton_);
    column->addWidget(header_);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(16);
    heading_ = new Heading(ui::TextTheme::titleSmall, {}, body);
    heading_->setWordWrap(true);
    form->addWidget(heading_);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    // The same split as in the description: the default of 30 fills the fields with 0, 0 and 30.
    days_ = makeField(QStringLiteral("event-reminder-days"), kMaxDays, m / 1440, body);
    hours_ = makeField(QStringLiteral("event-reminder-hours"), kMaxHours, m % 1440 / 60, body);
    minutes_ = makeField(QStringLiteral("event-reminder-amount"), kMaxMinutes, m % 60, body);
    for (FormTextField *field : {days_, hours_, minutes_})
        fields->addWidget(field, 1, Qt::AlignTop);
    form->addLayout(fields);

    card_ = new Card(body);
    auto *cardRow = new QHBoxLayout(card_);
    cardRow->setContentsMargins(16, 14, 16, 14);
    cardRow->setSpacing(12);
    bell_ = new GlyphView(Glyph::bell, 24, &ColorScheme::onSurfaceVariant, card_);
    preview_ = new PlainLabel(card_);
    preview_->setObjectName(QStringLiteral("event-reminder-preview"));
    preview_->setTextStyle(ui::TextTheme::bodyLarge);
    preview_->setWordWrap(true);
    cardRow->addWidget(bell_, 0, Qt::AlignTop);
    cardRow->addWidget(preview_, 1);
    form->addWidget(card_);
    form->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });
    // Comes last, since it writes to all the widgets created above and reads the three fields for
    // the first preview.
    rebuild();
}

FormTextField *EventCustomReminderEditor::makeField(const QString &identifier, int maximum, int value,
                                                    QWidget *parent)
{
    auto *field = new FormTextField(parent);
    field->field()->setObjectName(identifier);
    field->field()->setAlignment(Qt::AlignCenter);
    field->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    field->field()->setText(QString::number(value));
    field->setHint(QStringLiteral("0–") + QString::number(maximum));
    // None means valid, a text is the message to show. An emptied field isn't a whole number and
    // is refused, so a zero has to be typed.
    field->setValidator([this, maximum](const QString &text) -> std::optional<QString> {
        const std::optional<qint64> v = wholeNumber(text);
        if (v && *v >= 0 && *v <= maximum)
            return std::nullopt;
        return viewStrings(this).t(QStringLiteral("ui.event.custom.reminder.editor.enter_0"),
                                   {{QStringLiteral("value"), QString::number(maximum)}});
    });
    // Every keystroke shows its effect on the preview and the save action at once.
    connect(field->field(), &QLineEdit::textChanged, this, [this] { markNeedsRebuild(); });
    return field;
}

std::optional<qint64> EventCustomReminderEditor::total() const
{
    const std::optional<qint64> d = wholeNumber(days_->field()->text());
    const std::optional<qint64> h = wholeNumber(hours_->field()->text());
    const std::optional<qint64> m = wholeNumber(minutes_->field()->text());
    // Days have no upper check here, so that 400 days still give a total and the callers can tell
    // an offset over the limit from an unreadable one.
    if (!d || !h || !m || *d < 0 || *h < 0 || *h > kMaxHours || *m < 0 || *m > kMaxMinutes)
        return std::nullopt;
    // Days far past the limit stay far past it without overflowing.
    const qint64 days = qMin<qint64>(*d, EventNotificationTarget::maxMinutesBefore);
    // One day, 2 hours and 30 minutes give 1,440 + 120 + 30 = 1,590. With days held to 525,600 at
    // most, the largest product is 756,864,000, well within 64 bits and still far over the limit.
    return days * 1440 + *h * 60 + *m;
}

bool EventCustomReminderEditor::save()
{
    const std::optional<qint64> value = total();
    // Each field can be in its range while the sum isn't: 365 days and 1 minute make 525,601. The
    // preview already tells the user, so no field is marked.
    if (value && *value > EventNotificationTarget::maxMinutesBefore)
        return false;
    bool valid = true;
    // validate() stands left of the && so that it runs for all three fields and each bad one shows
    // its message; the other way round the loop would skip the fields after the first bad one.
    for (FormTextField *field : {days_, hours_, minutes_})
        valid = field->validate() && valid;
    if (!valid || !value)
        return false;
    // The cast loses nothing, as the value lies between 0 and the limit by now.
    return ui::popRouteOf(this, int(*value));
}

void EventCustomReminderEditor::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    header_->setTitle(strings.t(QStringLiteral("ui.event.custom.reminder.editor.custom_reminder")));
    saveButton_->setText(strings.t(QStringLiteral("common.save")));
    heading_->setText(strings.t(QStringLiteral("ui.event.custom.reminder.editor.notify_before_the_event_starts")));
    days_->setLabel(strings.t(QStringLiteral("date.calculator.unit.days")));
    hours_->setLabel(strings.t(QStringLiteral("custom.alert.hours")));
    minutes_->setLabel(strings.t(QStringLiteral("common.minutes")));

    const std::optional<qint64> value = total();
    const bool over = value && *value > EventNotificationTarget::maxMinutesBefore;
    QString text;
    if (over)
        text = strings.t(QStringLiteral("ui.event.custom.reminder.editor.reminders_can_be_set_up_to_365_days_before"));
    else if (!value)
        text = strings.t(QStringLiteral("ui.event.custom.reminder.editor.enter_a_reminder_time"));
    else
        text = eventReminderDescription(strings, int(*value));
    preview_->setText(text);
    // The colour is set on each rebuild, so the preview leaves the error colour as soon as the
    // offset is back within the limit.
    QPalette p = preview_->palette();
    p.setColor(QPalette::WindowText, ui::roleColor(over ? theme.scheme().error : theme.scheme().onSurface));
    preview_->setPalette(p);
    // Only an offset over the limit disables saving. With an unreadable field the button stays
    // usable, because the click runs the validators that show which field is wrong.
    saveButton_->setEnabled(!over);
}

Task<std::optional<int>> EventCustomReminderEditor::open(QWidget *context, std::optional<int> minutes)
{
    // The minutes are captured by value, since the page may be built after this call has returned.
    // save() casts its total to int to match the answer type asked for here.
    return pushAdaptivePage<int>(context, [minutes](QWidget *parent) -> QWidget * {
        return new EventCustomReminderEditor(minutes, parent);
    });
}
