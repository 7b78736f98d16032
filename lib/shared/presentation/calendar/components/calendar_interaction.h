#pragma once

#include "shared/app/scope.h"
#include "shared/models/calendar_input_mode.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QHash>
#include <QWidget>
#include <optional>

// The input mode of the calendar views below it, and where the pointer last
// went down: editors and popovers anchor at that place.
class CalendarInteraction : public QObject {
    Q_OBJECT

public:
    struct LastPointer {
        QPointF globalPosition;
        QPointer<QWidget> view; // the widget under the pointer
        QRect anchor;           // global rectangle of the button (or widget) hit
        QPointer<QWidget> anchorWidget;
    };

    // Attaches to `host`; every press below the host is remembered.
    CalendarInteraction(QWidget *host, CalendarInputMode mode);

    CalendarInputMode mode() const { return scope_->value(); }
    void setMode(CalendarInputMode mode) { scope_->setValue(mode); }
    const LastPointer &lastPointer() const { return last_; }

    // The nearest one above the widget (registering a dependency), or none.
    static CalendarInteraction *maybeOf(QWidget *from);
    static std::optional<CalendarInputMode> modeOf(QWidget *from);

    // Records a press at a global position over `target`.
    void rememberPointer(QPointF globalPosition, QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *host_;
    using ModeScope = ui::Scope<CalendarInteraction, CalendarInputMode>;
    ModeScope *scope_;
    LastPointer last_;
};

// The registry the desktop editor anchors register with.
class CalendarEditorAnchorRegistry {
public:
    void add(const QString &key, QWidget *anchor) { anchors_.insert(key, anchor); }
    void remove(const QString &key) { anchors_.remove(key); }
    QWidget *find(const QString &key) const { return anchors_.value(key).data(); }

private:
    QHash<QString, QPointer<QWidget>> anchors_;
};

// Provides a CalendarEditorAnchorRegistry to the views below its host.
class CalendarEditorAnchorScope : public ui::Scope<CalendarEditorAnchorScope, CalendarEditorAnchorRegistry *> {
public:
    explicit CalendarEditorAnchorScope(QWidget *host);
    ~CalendarEditorAnchorScope() override;
    static CalendarEditorAnchorRegistry *maybeOf(QWidget *from);
};
