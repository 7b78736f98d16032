#pragma once

#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/utils/async.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One line of an editor picker: its identifier, its text, an optional dot
// before the text (a calendar's or a colour's), a check mark at its end.
struct EventPickerLine {
    QString key;
    QString label;
    std::optional<QColor> dot;
    bool checked = false;
    bool dividerBefore = false;
};

// A button at the end of the picker's header line.
struct EventPickerHeaderAction {
    QString key;
    Glyph glyph = Glyph::settings;
    QString tooltip;
};

// The list of the editor's pickers: an optional header line (title and an
// action), then the lines; a tap on a line or on the header's action reports
// its index (-1 for the action). It answers nothing itself.
class EventPickerList : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    EventPickerList(QString title, std::optional<EventPickerHeaderAction> action, std::vector<EventPickerLine> lines,
                    std::function<void(int)> onChosen, QWidget *parent = nullptr);

    int lineCount() const { return int(lines_.size()); }
    QAbstractButton *line(int index) const { return lines_.at(size_t(index)); }
    QAbstractButton *headerAction() const { return action_; }

    static constexpr int kLineHeight = 48;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }

private:
    std::vector<QAbstractButton *> lines_;
    QAbstractButton *action_ = nullptr;
};

namespace event_picker {

// Opens the list as a form sheet (with a drag handle when asked) and answers
// the value of the line chosen, the header action's value for the action,
// or none when the sheet is dismissed.
template <typename T>
Task<std::optional<T>> show(QWidget *context, QString title, std::vector<std::pair<T, EventPickerLine>> lines,
                            bool dragHandle, std::optional<std::pair<T, EventPickerHeaderAction>> action = std::nullopt)
{
    std::vector<EventPickerLine> shown;
    std::vector<T> values;
    for (auto &[value, line] : lines) {
        values.push_back(value);
        shown.push_back(std::move(line));
    }
    std::optional<EventPickerHeaderAction> header;
    std::optional<T> headerValue;
    if (action) {
        headerValue = action->first;
        header = action->second;
    }
    AdaptiveFormSheetOptions options;
    options.showDragHandle = dragHandle;
    auto answer = showAdaptiveFormSheet<T>(
        [title, header, headerValue, shown, values](QWidget *parent) -> QWidget * {
            auto held = std::make_shared<QPointer<QWidget>>();
            auto *list = new EventPickerList(
                title, header, shown,
                [held, values, headerValue](int index) {
                    if (!*held)
                        return;
                    if (index < 0 && headerValue)
                        ui::popRouteOf(*held, *headerValue);
                    else if (index >= 0 && size_t(index) < values.size())
                        ui::popRouteOf(*held, values[size_t(index)]);
                },
                parent);
            *held = list;
            return list;
        },
        context, options);
    co_return co_await std::move(answer);
}

} // namespace event_picker
