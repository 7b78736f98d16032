/*
 * Runs a modal 24-hour time dialog and hands the picked time back to an awaiting caller.
 * showAppTimePicker settles the navigator and the texts first, pushes a route whose builder makes
 * the dialog, then waits for the route's answer. The dialog keeps no time of its own: the two text
 * fields are the state, parsed when time() is called. Confirming either closes the route with the
 * parsed time or shows the error and stays open, while cancelling closes it without a value. The
 * confirmation shortcut is given a click on the confirm button, so it ends in the same accept() as
 * the pointer.
 */
#include "shared/presentation/common/dialogs/app_time_picker.h"

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_confirmation_shortcuts.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/dialogs/dialog_surface.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/text/localized_messages.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString kDialogKey = QStringLiteral("app-time-picker-dialog");

// Makes a centred field of at most two digits. The validator treats an empty text, or a two-digit
// number above `top`, as unfinished rather than refusing it, so time() has to check the range
// again.
TextField *timeField(const QString &name, int value, int top, QWidget *parent)
{
    auto *field = new TextField(parent);
    field->setObjectName(name);
    field->setValidator(new QIntValidator(0, top, field));
    field->setMaxLength(2);
    field->setAlignment(Qt::AlignCenter);
    // Padded to two digits with zeros: 7 is shown as "07".
    field->setText(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
    field->setMinimumWidth(96);
    return field;
}

// The press of the confirm button: the last text button met, depth first,
// whose label is the confirm text.
std::function<void()> confirmPress(QWidget *dialog, const QString &label)
{
    // Each match replaces the one before. The cancel button is made before the confirm button, so
    // should both carry the same text, confirm still wins.
    QPointer<KitButton> found;
    // Depth first, as findChildren walks; kit buttons carry no meta-object of their own.
    for (QAbstractButton *candidate : dialog->findChildren<QAbstractButton *>()) {
        auto *button = dynamic_cast<KitButton *>(candidate);
        if (button && button->emphasis() == KitButton::Emphasis::text && button->text() == label)
            found = button;
    }
    // A missing or disabled button gives an empty function, meaning there is nothing to press.
    if (!found || !found->isEnabled())
        return {};
    // The guarded pointer is checked again at the press, since the dialog may be gone by then.
    return [found] {
        if (found)
            found->click();
    };
}

} // namespace

AppTimePickerDialog::AppTimePickerDialog(QTime initial, Texts texts, QWidget *parent)
    : Themed(parent), texts_(std::move(texts))
{
    setObjectName(kDialogKey);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(12);
    help_ = new PlainLabel(texts_.help, this);
    help_->setTextStyle(ui::TextTheme::labelMedium);
    column->addWidget(help_);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(4);
    // An invalid QTime reports -1 for its hour and minute, so it starts at 00:00 instead.
    const QTime start = initial.isValid() ? initial : QTime(0, 0);
    hour_ = timeField(QStringLiteral("time-picker-hour"), start.hour(), 23, this);
    minute_ = timeField(QStringLiteral("time-picker-minute"), start.minute(), 59, this);
    auto *colon = new Heading(ui::TextTheme::displaySmall, QStringLiteral(":"), this);
    hourLabel_ = new PlainLabel(texts_.hour, this);
    hourLabel_->setTextStyle(ui::TextTheme::bodySmall);
    minuteLabel_ = new PlainLabel(texts_.minute, this);
    minuteLabel_->setTextStyle(ui::TextTheme::bodySmall);
    fields->addWidget(hour_, 0, 0);
    fields->addWidget(colon, 0, 1, Qt::AlignCenter);
    fields->addWidget(minute_, 0, 2);
    fields->addWidget(hourLabel_, 1, 0);
    fields->addWidget(minuteLabel_, 1, 2);
    column->addLayout(fields);
    error_ = new PlainLabel(texts_.invalid, this);
    error_->setObjectName(QStringLiteral("time-picker-error"));
    error_->setTextStyle(ui::TextTheme::bodySmall);
    // Hidden until accept() finds a bad time; a hidden label takes no room in the layout.
    error_->hide();
    column->addWidget(error_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new TextButton(texts_.cancel, this);
    cancel_->setObjectName(QStringLiteral("time-picker-cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { ui::popRouteOf(this); });
    confirm_ = new TextButton(texts_.confirm, this);
    confirm_->setObjectName(QStringLiteral("time-picker-confirm"));
    connect(confirm_, &QAbstractButton::clicked, this, [this] { accept(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    // Comes last because applyTheme uses the labels and fields made above.
    applyTheme(ui::Theme::read(this));
}

// An empty field fails toInt and gives none, as does "24" for the hour. A single digit is enough:
// "7" and "05" give 07:05.
std::optional<QTime> AppTimePickerDialog::time() const
{
    bool hourOk = false, minuteOk = false;
    const int hour = hour_->text().toInt(&hourOk);
    const int minute = minute_->text().toInt(&minuteOk);
    if (!hourOk || !minuteOk || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return QTime(hour, minute);
}

void AppTimePickerDialog::accept()
{
    const std::optional<QTime> picked = time();
    // Set on each attempt, so a corrected time also clears the error of an earlier one.
    error_->setVisible(!picked);
    if (picked)
        ui::popRouteOf(this, *picked);
}

// The width is fixed; the height follows the layout and so grows when the error line is visible.
QSize AppTimePickerDialog::sizeHint() const { return QSize(328, layout()->sizeHint().height()); }

void AppTimePickerDialog::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    ui::setTextColor(help_, ui::roleColor(s.onSurfaceVariant));
    ui::setTextColor(hourLabel_, ui::roleColor(s.onSurfaceVariant));
    ui::setTextColor(minuteLabel_, ui::roleColor(s.onSurfaceVariant));
    ui::setTextColor(error_, ui::roleColor(s.error));
    hour_->setFont(theme.font(ui::TextTheme::displaySmall));
    minute_->setFont(theme.font(ui::TextTheme::displaySmall));
}

void AppTimePickerDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintDialogSurface(p, QRectF(rect()), ui::Theme::read(this));
}

Task<std::optional<QTime>> showAppTimePicker(QWidget *context, QTime initialTime, bool useRootNavigator,
                                             AppTimePickerOptions options)
{
    if (!ui::isMounted(context))
        co_return std::nullopt;
    // No suspension point lies between this lookup and the push, and the strings are read from
    // `context` before the wait, during which it may be destroyed.
    QPointer<ui::Navigator> navigator = useRootNavigator ? ui::Navigator::rootOf(context) : ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return std::nullopt;
    const QString tag = viewStrings(context).localeTag();
    auto builtIn = [&tag](const char *key) { return LocalizedMessages::text(tag, QString::fromLatin1(key)); };
    // Filled by position, so the order must match the fields of Texts. Cancel and OK fall back to
    // Qt's own button translations, the rest to the messages of the view's locale.
    AppTimePickerDialog::Texts texts{
        options.helpText.value_or(builtIn("core.time_picker.help")),
        options.hourLabelText.value_or(builtIn("core.time_picker.hour")),
        options.minuteLabelText.value_or(builtIn("core.time_picker.minute")),
        options.errorInvalidText.value_or(builtIn("core.time_picker.invalid")),
        options.cancelText.value_or(QCoreApplication::translate("QPlatformTheme", "Cancel")),
        options.confirmText.value_or(QCoreApplication::translate("QPlatformTheme", "OK")),
    };
    // Guarded because the route's builder runs apart from this call; a caller's `builder` may
    // therefore receive a null context.
    QPointer<QWidget> from(context);
    auto builder = options.builder;
    auto *route = ui::dialogRoute<QTime>(common_routes::timePicker, [initialTime, texts, builder, from](QWidget *parent) {
        auto *dialog = new AppTimePickerDialog(initialTime, texts, parent);
        const QString label = texts.confirm;
        new AppConfirmationShortcuts(
            dialog, [dialog, label] { return confirmPress(dialog, label); }, /*enabled=*/true,
            /*multiLineGuard=*/false);
        // A null result, or the dialog itself, means no wrapper and the dialog is shown. A wrapper
        // is moved under the route's parent, and it is up to `builder` to place the dialog inside
        // it.
        QWidget *shown = builder ? builder(from.data(), dialog) : nullptr;
        if (shown && shown != dialog) {
            shown->setParent(parent);
            return shown;
        }
        return static_cast<QWidget *>(dialog);
    });
    route->setBarrierLabel(ui::dismissLabel());
    auto answer = navigator->push(route);
    co_return co_await std::move(answer);
}
