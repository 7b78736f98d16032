/*
 * Shows message bars, asks for confirmation, runs a change and reports its failure, and lets the
 * user choose one value from a list. The message functions find the MessageHost for a context and
 * give it a builder, which makes the bar when the host supplies a parent and a close callback. The
 * confirmation and the chooser are coroutines: they open a route, suspend, and resume with the
 * value a button or row pops from it. The choice lists know nothing of routes; they report a row
 * index through a callback, which chooseIndex turns into a pop. The platform or an enclosing
 * desktop panel decides timing, navigator and list style.
 */
#include "shared/presentation/common/dialogs/app_messages.h"

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A message bar: the text on the inverse surface (under its title, when it
// has one) and its actions in the inverse primary colour, with a close button
// last when it stays until closed.
class AppMessageBar : public ui::Themed<QWidget> {
public:
    // `close` is copied into each button's handler, so the bar asks its host to remove it and does
    // not delete itself. The actions are read during construction and not kept.
    AppMessageBar(const QString &title, const QString &text, const QList<AppMessageAction> &actions, bool closable,
                  std::function<void()> close, QWidget *parent)
        : Themed(parent)
    {
        setObjectName(QStringLiteral("app-message"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 8, 6);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        if (!title.isEmpty()) {
            title_ = new PlainLabel(title, this);
            title_->setObjectName(QStringLiteral("app-message-title"));
            title_->setTextStyle(ui::TextTheme::titleSmall);
            title_->setWordWrap(true);
            texts->addWidget(title_);
        }
        label_ = new PlainLabel(text, this);
        label_->setObjectName(QStringLiteral("app-message-text"));
        label_->setTextStyle(ui::TextTheme::bodyMedium);
        label_->setWordWrap(true);
        // Without a title the text takes at least 36, which with the margins of 6 above and below
        // makes a bar at least 48 high. With a title the two labels supply the height, so no
        // minimum is set.
        label_->setMinimumHeight(title.isEmpty() ? 36 : 0);
        texts->addWidget(label_);
        row->addLayout(texts, 1);
        if (!actions.isEmpty() || closable) {
            // The actions' colour is the inverse primary: a theme of its own below the bar.
            auto *actionTheme = new QWidget(this);
            auto *box = new QHBoxLayout(actionTheme);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(4);
            // A copy of the surrounding theme with one colour changed. It must be installed on
            // `actionTheme` before the buttons are created beneath it, since they look their theme
            // up through their parents; the texts, outside that widget, keep the ordinary theme.
            ui::ThemeData data = ui::Theme::read(parent);
            data.theme.components.textButton.foreground = data.scheme().inversePrimary;
            new ui::Theme(actionTheme, data);
            for (int i = 0; i < actions.size(); ++i) {
                auto *button = new TextButton(actions[i].label, actionTheme);
                // A lone action gets the plain name; two actions become app-message-action-0 and
                // app-message-action-1.
                button->setObjectName(actions.size() == 1 ? QStringLiteral("app-message-action")
                                                          : QStringLiteral("app-message-action-%1").arg(i));
                box->addWidget(button);
                // Copied out of the list because `actions` is a reference that need not outlive
                // the constructor, while the click comes later.
                const auto onPressed = actions[i].onPressed;
                // The bar is closed before the action runs, so anything the action shows or opens
                // comes after the request to remove this message. An action without a callback
                // simply dismisses the bar.
                QObject::connect(button, &QAbstractButton::clicked, this, [onPressed, close] {
                    close();
                    if (onPressed)
                        onPressed();
                });
            }
            if (closable) {
                auto *closeButton = new IconButton(Glyph::clear, ui::dismissLabel(), 18, actionTheme);
                closeButton->setObjectName(QStringLiteral("app-message-close"));
                closeButton->setColorRole(&ColorScheme::onInverseSurface);
                box->addWidget(closeButton);
                QObject::connect(closeButton, &QAbstractButton::clicked, this, [close] { close(); });
            }
            row->addWidget(actionTheme, 0, Qt::AlignVCenter);
        }
        // Comes last because applyTheme dereferences `label_`; `title_` may still be null there
        // and is tested.
        applyTheme(ui::Theme::read(this));
    }

    // Both texts wrap, so a narrower bar has to be taller. The layout works out the height for a
    // given width, including the margins and the action buttons.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        ui::setTextColor(label_, ui::roleColor(theme.scheme().onInverseSurface));
        if (title_)
            ui::setTextColor(title_, ui::roleColor(theme.scheme().onInverseSurface));
        // The background colour is looked up while painting, so a theme change needs no stored
        // colour here, just a repaint.
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(ui::Theme::read(this).scheme().inverseSurface));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    PlainLabel *title_ = nullptr;
    PlainLabel *label_ = nullptr;
};

// One option of a choice list: the leading view, the label, and a filled check
// at the end of the selected one.
class ValueChoiceRow : public ui::Themed<QAbstractButton> {
public:
    // Selection is fixed at construction: it decides whether a check glyph is created at all, and
    // there is no setter. `leading` may be null; otherwise the row becomes its parent and so
    // deletes it.
    ValueChoiceRow(const QString &label, QWidget *leading, bool selected, QWidget *parent)
        : Themed(parent), selected_(selected)
    {
        // Makes Qt repaint the row when the pointer enters or leaves. paintEvent draws from
        // underMouse(), so without this the hover layer could appear or vanish late.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setCheckable(false);
        setMinimumHeight(48);
        // The visible text is drawn by `label_`; the button's own text is not painted, but gives
        // assistive tools a name for the row.
        setText(label);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 4, 24, 4);
        row->setSpacing(16);
        if (leading) {
            leading->setParent(this);
            // Child widgets would otherwise take the press themselves; letting it through makes
            // the whole row clickable, including over the leading view and the label.
            leading->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(leading, 0, Qt::AlignVCenter);
        }
        label_ = new PlainLabel(label, this);
        label_->setTextStyle(ui::TextTheme::bodyLarge);
        label_->setWordWrap(true);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label_, 1);
        if (selected) {
            check_ = new GlyphView(Glyph::checkCircle, 24, this);
            row->addWidget(check_, 0, Qt::AlignVCenter);
        }
        applyTheme(ui::Theme::read(this));
    }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, 48)); }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        const ColorScheme &s = theme.scheme();
        ui::setTextColor(label_, ui::roleColor(selected_ ? s.primary : s.onSurface));
        if (check_)
            check_->setColor(ui::roleColor(s.primary));
    }
    // Two layers may add up: a 10% primary tint on the selected row, then an 8% hover or 10%
    // pressed layer over it. A selected row held down therefore carries both.
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        if (selected_) {
            QColor tint = ui::roleColor(s.primary);
            tint.setAlphaF(0.10f);
            p.fillRect(rect(), tint);
        }
        if (underMouse() || isDown()) {
            QColor layer = ui::roleColor(s.onSurface);
            layer.setAlphaF(isDown() ? 0.10f : 0.08f);
            p.fillRect(rect(), layer);
        }
    }

private:
    bool selected_;
    PlainLabel *label_ = nullptr;
    GlyphView *check_ = nullptr;
};

} // namespace

// Answers an empty handle when no host is found for `context`, so a message asked for without one
// is dropped quietly.
ui::MessageHandle showAppMessage(QWidget *context, const QString &text, std::optional<AppMessageAction> action,
                                 std::optional<qint64> durationMs)
{
    ui::MessageHost *host = ui::MessageHost::maybeOf(context);
    if (!host)
        return {};
    const bool desktop = DesktopPanelRoute::isDesktopHost(context);
    // On the desktop a new message does not wait behind older ones.
    if (desktop)
        host->clear();
    ui::MessageHost::Options options;
    // On the desktop a message with an action gets 6000 ms and one without gets 4000. Elsewhere a
    // message with an action is marked persistent instead, and a plain one gets 4000 ms.
    options.durationMs = desktop && action ? 6000 : 4000;
    options.persistent = !desktop && action.has_value();
    // An explicit duration overrides both defaults: 10000 with an action off the desktop gives
    // 10000 ms and a message that is not persistent.
    if (durationMs) {
        options.durationMs = *durationMs;
        options.persistent = false;
    }
    // The text and action are captured by value, so the builder does not depend on this call's
    // arguments still existing when the host runs it.
    return host->show(
        [text, action](QWidget *parent, std::function<void()> close) -> QWidget * {
            QList<AppMessageAction> actions;
            if (action)
                actions.append(*action);
            return new AppMessageBar(QString(), text, actions, false, std::move(close), parent);
        },
        options);
}

// Unlike showAppMessage, this does not clear the host first, not even on the desktop, and its bar
// has a close button whether or not there are actions.
ui::MessageHandle showLastingAppMessage(QWidget *context, const QString &title, const QString &text,
                                        QList<AppMessageAction> actions)
{
    ui::MessageHost *host = ui::MessageHost::maybeOf(context);
    if (!host)
        return {};
    ui::MessageHost::Options options;
    options.persistent = true;
    return host->show(
        [title, text, actions](QWidget *parent, std::function<void()> close) -> QWidget * {
            return new AppMessageBar(title, text, actions, true, std::move(close), parent);
        },
        options);
}

// True comes solely from the confirm button: an unmounted context, no navigator, Cancel and a
// dismissed dialog all answer false. The strings are taken by value because they must outlive the
// suspension, and `context` is not touched after it, as the view may be gone by then.
Task<bool> confirmAction(QWidget *context, QString title, QString message, std::optional<QString> confirm)
{
    if (!ui::isMounted(context))
        co_return false;
    // Inside a desktop panel the nearest navigator is used, so the question belongs to that panel;
    // anywhere else it goes over the root one.
    const bool root = !DesktopPanelRoute::isInside(context);
    QPointer<ui::Navigator> navigator = root ? ui::Navigator::rootOf(context) : ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return false;
    // Both labels are resolved now, so the builder needs no access to `context`. A `confirm` text
    // replaces just the confirm label.
    const AppStrings strings = viewStrings(context);
    const QString cancelLabel = strings.t(QStringLiteral("common.cancel"));
    const QString confirmLabel = confirm.value_or(strings.t(QStringLiteral("common.confirm")));
    auto *route = ui::dialogRoute<bool>(
        common_routes::confirmation,
        [title, message, cancelLabel, confirmLabel](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(QStringLiteral("confirm-action"), title, message, {}, -1, parent);
            dialog->addAction({QStringLiteral("confirm-action-cancel"), cancelLabel,
                               [dialog] { ui::popRouteOf(dialog, false); }});
            dialog->addAction({QStringLiteral("confirm-action-confirm"), confirmLabel,
                               [dialog] { ui::popRouteOf(dialog, true); }, AppAlertDialog::Style::filled});
            return dialog;
        });
    route->setBarrierLabel(ui::dismissLabel());
    auto answer = navigator->push(route);
    const std::optional<bool> confirmed = co_await std::move(answer);
    // A route closed without a value, such as by a tap on the barrier, yields none, which counts
    // as a no.
    co_return confirmed.value_or(false);
}

// `mutation` is taken by value so that the callable, with whatever a lambda captured, stays in
// this coroutine's frame until its task has finished. Exceptions from it end here: the task
// completes normally either way, and a caller cannot tell success from failure.
Task<> runMutation(QWidget *context, std::function<Task<>()> mutation)
{
    // Taken before the change: the view may be gone when it fails.
    const QString failed = viewStrings(context).saveError();
    // Made before the suspension so that it can tell afterwards whether the view still exists;
    // `context` itself must not be used past the co_await.
    ui::ViewGuard guard(context);
    bool failedToRun = false;
    try {
        co_await mutation();
    } catch (...) {
        failedToRun = true;
    }
    // With the view gone there is nowhere to show the message, so the failure passes without
    // notice.
    if (failedToRun && guard)
        showAppMessage(guard.view(), failed);
}

// A `selectedIndex` outside the labels becomes -1, which matches no row: with three labels, 3 and
// -5 both leave the list without a selected row. `leading`, `onChosen` and `onBack` may each be
// empty. The title and the row list must exist before applyTheme and sizeHint use them.
ValueChoiceList::ValueChoiceList(QString title, QStringList labels, int selectedIndex, LeadingBuilder leading,
                                 std::function<void(int)> onChosen, std::function<void()> onBack, QWidget *parent)
    : Themed(parent), selectedIndex_(selectedIndex >= 0 && selectedIndex < labels.size() ? selectedIndex : -1)
{
    setObjectName(QStringLiteral("value-choice"));
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 24, 12);
    header->setSpacing(8);
    // The tooltip text comes from Qt's own translation context, so it follows an installed Qt
    // translation and stays "Close" without one.
    back_ = new IconButton(Glyph::arrowBack, QCoreApplication::translate("QPlatformTheme", "Close"), this);
    back_->setObjectName(QStringLiteral("value-choice-back"));
    connect(back_, &QAbstractButton::clicked, this, [onBack] {
        if (onBack)
            onBack();
    });
    header->addWidget(back_);
    title_ = new PlainLabel(title, this);
    title_->setTextStyle(ui::TextTheme::titleLarge);
    title_->setWordWrap(true);
    header->addWidget(title_, 1);
    column->addLayout(header);

    list_ = addSheetRowList(column, this);
    // The cast relies on addSheetRowList giving the list a QVBoxLayout; changing the layout type
    // there breaks this line.
    auto *rows = static_cast<QVBoxLayout *>(list_->layout());
    for (int i = 0; i < labels.size(); ++i) {
        auto *row = new ValueChoiceRow(labels.at(i), leading ? leading(i) : nullptr, i == selectedIndex_, list_);
        row->setObjectName(QStringLiteral("value-choice-%1").arg(i));
        // A click reports the index and changes nothing in the list, so the old selection stays
        // marked until the owner closes or rebuilds it.
        connect(row, &QAbstractButton::clicked, this, [onChosen, i] {
            if (onChosen)
                onChosen(i);
        });
        rows->addWidget(row);
        rows_.append(row);
    }
    // Takes up the spare height when the scroll area is taller than the rows, so a short list
    // stays at the top instead of spreading out.
    rows->addStretch(1);
    applyTheme(ui::Theme::read(this));
}

QAbstractButton *ValueChoiceList::row(int index) const
{
    return index >= 0 && index < rows_.size() ? rows_.at(index).data() : nullptr;
}

// Adds a scroll area that fills the rest of `column` and returns the widget inside it, to whose
// layout the caller adds its rows. The margin of 12 below the rows scrolls with them.
QWidget *addSheetRowList(QVBoxLayout *column, QWidget *sheet)
{
    auto *scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the list as wide as the viewport, so long labels wrap to that width; the horizontal
    // scroll bar is off, so there would be no bar to reach the overflow.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 12);
    rows->setSpacing(0);
    // The layout is set before this call because QScrollArea needs it in place to size the widget
    // properly. The list now belongs to the scroll area and has its viewport as parent, which
    // sheetRowListSizeHint relies on.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return list;
}

// A scroll area's own hint is bounded and does not grow with a long list, so it is swapped for the
// list's full height. With a layout hint of 300, a scroll hint of 240 and a list of 480, the sheet
// asks for 300 - 240 + 480 = 540; in a window 600 high that is cut to 450, and the rest scrolls.
QSize sheetRowListSizeHint(const QWidget *sheet, const QWidget *list)
{
    const QSize natural = sheet->layout()->sizeHint();
    // Two steps up: from the list to the viewport, then to the scroll area. `list` must therefore
    // come from addSheetRowList.
    const QWidget *scroll = list->parentWidget()->parentWidget();
    int height = natural.height() - scroll->sizeHint().height() + list->sizeHint().height();
    const QWidget *top = sheet->window();
    // A sheet that is its own window has no surrounding window to be measured against, so its
    // height is not capped.
    if (top && top != sheet)
        height = qMin(height, top->height() * 3 / 4);
    return QSize(qMax(natural.width(), 320), height);
}

QSize ValueChoiceList::sizeHint() const
{
    return sheetRowListSizeHint(this, list_);
}

void ValueChoiceList::applyTheme(const ui::ThemeData &theme)
{
    ui::setTextColor(title_, ui::roleColor(theme.scheme().onSurface));
}

namespace {

// One row of the compact list: the check slot, the leading view, the label.
class CompactChoiceRow : public ui::Themed<QAbstractButton> {
public:
    // As in the larger row, the selection is set once here and a non-null `leading` gets the row
    // as its parent.
    CompactChoiceRow(const QString &label, QWidget *leading, bool selected, QWidget *parent)
        : Themed(parent), selected_(selected)
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        // The checked state tells assistive tools which row is chosen; the visible mark is the
        // glyph in the slot. A checkable button would flip on every click, which the empty
        // nextCheckState below prevents.
        setCheckable(true);
        setChecked(selected);
        setMinimumHeight(CompactValueChoiceList::rowHeight);
        setText(label);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 12, 4);
        row->setSpacing(0);
        // Created for unselected rows too and fixed in size, so the labels line up whether or not
        // a row has a check.
        slot_ = new QWidget(this);
        slot_->setObjectName(QStringLiteral("value-choice-check-slot"));
        slot_->setFixedSize(CompactValueChoiceList::checkSlot, CompactValueChoiceList::checkSlot);
        slot_->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (selected) {
            check_ = new GlyphView(Glyph::check, CompactValueChoiceList::checkSize, slot_);
            check_->setObjectName(QStringLiteral("value-choice-check"));
            // The slot has no layout, so the glyph is centred by hand: a slot of 20 with a check
            // of 14 would leave 3 on each side.
            const int inset = (CompactValueChoiceList::checkSlot - CompactValueChoiceList::checkSize) / 2;
            check_->setGeometry(inset, inset, CompactValueChoiceList::checkSize, CompactValueChoiceList::checkSize);
        }
        row->addWidget(slot_, 0, Qt::AlignVCenter);
        row->addSpacing(4);
        if (leading) {
            leading->setParent(this);
            leading->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(leading, 0, Qt::AlignVCenter);
            row->addSpacing(8);
        }
        label_ = new PlainLabel(label, this);
        label_->setTextStyle(ui::TextTheme::bodyMedium);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label_, 1);
        applyTheme(ui::Theme::read(this));
    }
    QSize sizeHint() const override
    {
        return layout()->sizeHint().expandedTo(QSize(0, CompactValueChoiceList::rowHeight));
    }

protected:
    // Chosen by the owner: a tap only answers.
    void nextCheckState() override {}
    void applyTheme(const ui::ThemeData &theme) override
    {
        const ColorScheme &s = theme.scheme();
        ui::setTextColor(label_, ui::roleColor(s.onSurface));
        if (check_)
            check_->setColor(ui::roleColor(s.onSurface));
    }
    // Draws nothing at rest, because the check alone marks the selected row. The highlight is
    // inset by 4 at the sides and 1 above and below: a row of 200 by 28 gets a rounded patch of
    // 192 by 26.
    void paintEvent(QPaintEvent *) override
    {
        if (!(underMouse() || isDown()))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 5, 5);
        p.fillPath(path, ui::roleColor(ui::Theme::read(this).scheme().onSurface, isDown() ? 0.10 : 0.06));
    }

private:
    bool selected_;
    QWidget *slot_ = nullptr;
    GlyphView *check_ = nullptr;
    PlainLabel *label_ = nullptr;
};

} // namespace

// The title serves as accessible name and is not displayed, and there is neither a back button nor
// a scroll area. An index out of range becomes -1 and marks no row.
CompactValueChoiceList::CompactValueChoiceList(QString title, QStringList labels, int selectedIndex,
                                               ValueChoiceList::LeadingBuilder leading,
                                               std::function<void(int)> onChosen, QWidget *parent)
    : Themed(parent), selectedIndex_(selectedIndex >= 0 && selectedIndex < labels.size() ? selectedIndex : -1)
{
    setObjectName(QStringLiteral("value-choice-compact"));
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *row = new CompactChoiceRow(labels.at(i), leading ? leading(i) : nullptr, i == selectedIndex_, this);
        // Uses the same row names as ValueChoiceList, so a row can be looked up by name in either
        // form.
        row->setObjectName(QStringLiteral("value-choice-%1").arg(i));
        connect(row, &QAbstractButton::clicked, this, [onChosen, i] {
            if (onChosen)
                onChosen(i);
        });
        column->addWidget(row);
        rows_.append(row);
    }
    applyTheme(ui::Theme::read(this));
}

// An index outside the rows answers null, so callers must test the result.
QAbstractButton *CompactValueChoiceList::row(int index) const
{
    return index >= 0 && index < rows_.size() ? rows_.at(index).data() : nullptr;
}

// There is no title label to recolour here; the rows colour their own labels and checks.
void CompactValueChoiceList::applyTheme(const ui::ThemeData &) {}

namespace app_messages {

// Answers the index of the clicked row, or none when the sheet closes without one. Clicking the
// row already selected answers its index too, so a caller that cares about change must compare.
Task<std::optional<int>> chooseIndex(QWidget *context, QString title, QStringList labels, int selectedIndex,
                                     ValueChoiceList::LeadingBuilder leading)
{
    if (DesktopPanelRoute::hostPlatformOf(context) == TargetPlatform::macOS) {
        auto answer = showAdaptiveFormSheet<int>(
            [title, labels, selectedIndex, leading](QWidget *parent) -> QWidget * {
                // The callback is needed to construct the list, yet has to refer to that list. The
                // shared pointer breaks the circle: it is empty at first, filled once the list
                // exists, and turns null when the list is destroyed, so a late call does nothing.
                auto held = std::make_shared<QPointer<QWidget>>();
                auto *list = new CompactValueChoiceList(
                    title, labels, selectedIndex, leading,
                    [held](int index) {
                        if (*held)
                            ui::popRouteOf(*held, index);
                    },
                    parent);
                *held = list;
                return list;
            },
            context);
        co_return co_await std::move(answer);
    }
    AdaptiveFormSheetOptions options;
    options.showDragHandle = true;
    options.isScrollControlled = true;
    options.useSafeArea = true;
    auto answer = showAdaptiveFormSheet<int>(
        [title, labels, selectedIndex, leading](QWidget *parent) -> QWidget * {
            // Rows answer through the list's own route.
            auto held = std::make_shared<QPointer<QWidget>>();
            auto *list = new ValueChoiceList(
                title, labels, selectedIndex, leading,
                [held](int index) {
                    if (*held)
                        ui::popRouteOf(*held, index);
                },
                [held] {
                    // Going back pops without an index, so the caller gets none, just as when the
                    // sheet is dismissed.
                    if (*held)
                        ui::popRouteOf(*held);
                },
                parent);
            *held = list;
            return list;
        },
        context, options);
    co_return co_await std::move(answer);
}

} // namespace app_messages
