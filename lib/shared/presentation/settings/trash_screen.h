#pragma once

#include "shared/presentation/settings/settings_page.h"
#include "shared/services/events/event_trash_store.h"

#include <QList>
#include <QPointer>
#include <optional>

class EmptyState;
class MirvoEventService;
class TextButton;

// The event trash: every deleted event still kept (its title, dates, calendar
// and when it goes for good) with restore and remove, and emptying the whole
// trash. Each change runs as a mutation, then the list is read again.
class TrashScreen : public SettingsPage {
    Q_OBJECT

public:
    explicit TrashScreen(QWidget *parent = nullptr);

    const QList<EventTrashItem> &items() const { return items_; }
    bool loaded() const { return loaded_; }

    Task<> reload();
    Task<> restore(EventTrashItem item);
    Task<> remove(EventTrashItem item);
    Task<> empty();

protected:
    void rebuild() override;

private:
    Task<> change(std::function<Task<>(MirvoEventService &, std::optional<QString> identity)> step);
    void fillRows();

    QList<EventTrashItem> items_;
    // The data identity the list was read from: changes go to it, or fail.
    std::optional<QString> identity_;
    bool loaded_ = false;
    TextButton *empty_ = nullptr;
    QWidget *rows_ = nullptr;
    EmptyState *nothing_ = nullptr;
};
