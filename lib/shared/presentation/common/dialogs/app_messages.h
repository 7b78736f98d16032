#pragma once

#include "shared/app/message_host.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/utils/async.h"

#include <QList>
#include <QStringList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <utility>

class PlainLabel;
class QAbstractButton;

// The button a message bar may carry.
struct AppMessageAction {
    QString label;
    std::function<void()> onPressed;
};

// Shows a short message over the bottom of the screen (the nearest message
// host). On desktop hosts it replaces whatever is shown or waiting and goes
// after 6 seconds with an action, 4 without; elsewhere it waits its turn, and
// with an action it stays until the action is used or it is closed. Without a
// host nothing shows (an empty handle).
// `durationMs` replaces the display time (a short confirmation), never persistent.
ui::MessageHandle showAppMessage(QWidget *context, const QString &text,
                                 std::optional<AppMessageAction> action = std::nullopt,
                                 std::optional<qint64> durationMs = std::nullopt);

// A message that stays until one of its actions is pressed or its close button
// is (a reminder shown in the window): the title above the text, then the
// actions. It waits behind the message shown and replaces nothing.
ui::MessageHandle showLastingAppMessage(QWidget *context, const QString &title, const QString &text,
                                        QList<AppMessageAction> actions);

// Asks a yes/no question in the common alert dialog: Cancel, then the confirm
// button (`confirm`, else "Confirm"), which Enter presses. On the root
// navigator, or on the panel's own inside a desktop panel. True only when the
// user confirmed; a tap outside, back or Escape count as cancelled.
Task<bool> confirmAction(QWidget *context, QString title, QString message,
                         std::optional<QString> confirm = std::nullopt);

// Runs a change and reports its failure: every error ends in the one message
// "common.save.failed.retained" (shown only while the context stands) and goes
// no further. Never fails itself.
Task<> runMutation(QWidget *context, std::function<Task<>()> mutation);

// The list of `chooseValue`: a header with a back button (no answer) and the
// title, then one row per option, the selected one marked with a check. A row
// tapped answers its index.
class QVBoxLayout;

// The scrolling list of rows under a sheet's header: a frameless scroll area
// added to `column`, its rows laid out top-down in the returned widget.
QWidget *addSheetRowList(QVBoxLayout *column, QWidget *sheet);
// A sheet's natural size with its row list shown whole, at least 320 wide and
// at most 3/4 of the window's height (the list scrolls beyond it).
QSize sheetRowListSizeHint(const QWidget *sheet, const QWidget *list);

class ValueChoiceList : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    // The view before a row's label (none: nothing), made when the list is.
    using LeadingBuilder = std::function<QWidget *(int index)>;

    ValueChoiceList(QString title, QStringList labels, int selectedIndex, LeadingBuilder leading,
                    std::function<void(int)> onChosen, std::function<void()> onBack, QWidget *parent = nullptr);

    int rowCount() const { return int(rows_.size()); }
    QAbstractButton *row(int index) const;
    QAbstractButton *backButton() const { return back_; }
    // The row shown selected; -1 when none is.
    int selectedIndex() const { return selectedIndex_; }
    // At most 3/4 of the window's height, scrolling beyond it.
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    QList<QPointer<QAbstractButton>> rows_;
    QAbstractButton *back_ = nullptr;
    PlainLabel *title_ = nullptr;
    QWidget *list_ = nullptr;
    int selectedIndex_ = -1;
};

// The compact list of `chooseValue` on the macOS host: no header; rows at
// least 32 high, each a 16-point slot holding a 13-point check for the
// selected value, then the leading view and an 8-point gap, then the label.
// Announced to assistive technology under the title.
class CompactValueChoiceList : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int rowHeight = 32;
    static constexpr int checkSlot = 16;
    static constexpr int checkSize = 13;

    CompactValueChoiceList(QString title, QStringList labels, int selectedIndex, ValueChoiceList::LeadingBuilder leading,
                           std::function<void(int)> onChosen, QWidget *parent = nullptr);

    int rowCount() const { return int(rows_.size()); }
    QAbstractButton *row(int index) const;
    int selectedIndex() const { return selectedIndex_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    QList<QPointer<QAbstractButton>> rows_;
    int selectedIndex_ = -1;
};

namespace app_messages {
// Opens a choice list of the labels through the adaptive form sheet; answers the chosen index.
Task<std::optional<int>> chooseIndex(QWidget *context, QString title, QStringList labels, int selectedIndex,
                                     ValueChoiceList::LeadingBuilder leading);
} // namespace app_messages

// Lets the user pick one value of `options` (in their order, each with its
// label) from a sheet list: a choice window beside the clicked control on
// Windows, a bottom sheet on touch hosts, the compact list on macOS. The row of `selected` is marked (none
// when it is not among the options). None when closed without a choice.
template <typename T>
Task<std::optional<T>> chooseValue(QWidget *context, QString title, std::optional<T> selected,
                                   QList<std::pair<T, QString>> options,
                                   std::function<QWidget *(const T &)> leadingBuilder = {})
{
    QStringList labels;
    int selectedIndex = -1;
    for (int i = 0; i < options.size(); ++i) {
        labels.append(options.at(i).second);
        if (selectedIndex < 0 && selected && options.at(i).first == *selected)
            selectedIndex = i;
    }
    ValueChoiceList::LeadingBuilder leading;
    if (leadingBuilder)
        leading = [leadingBuilder, options](int index) { return leadingBuilder(options.at(index).first); };
    auto chosen = app_messages::chooseIndex(context, std::move(title), std::move(labels), selectedIndex,
                                            std::move(leading));
    const std::optional<int> index = co_await std::move(chosen);
    if (!index || *index < 0 || *index >= options.size())
        co_return std::nullopt;
    co_return options.at(*index).first;
}
