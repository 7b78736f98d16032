#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {

// A part of the interface with a focus of its own (a popover's content): it
// remembers which of its descendants last had the keyboard focus, so that the
// focus can go back there when the part comes back, and finds the descendant
// that asked to be focused first. Attached as a child of its host widget, so it
// goes with the host.
class FocusScope : public QObject {
    Q_OBJECT

public:
    FocusScope(QWidget *host, QString debugLabel);

    QWidget *host() const { return host_; }
    const QString &debugLabel() const { return debugLabel_; }

    // The application's focus widget is the host or lies below it.
    bool hasFocus() const;
    // The descendant that last had the focus, while it still lies below the host.
    QWidget *focusedChild() const;
    // Focus to the focused child when it can still take it, else to the host.
    void requestFocus();
    // Among the descendants (in traversal order) that asked for autofocus and can
    // take the focus now, the deepest; the first of equally deep ones. None without one.
    QWidget *autofocusCandidate() const;
    // The same among the descendants of any widget (a route's content as it is pushed).
    static QWidget *autofocusCandidateIn(const QWidget *root);

    // The nearest scope at or above the widget (through scope parents).
    static FocusScope *maybeOf(const QWidget *from);
    // A widget asks to be focused when the part it lies in is first presented.
    static void setAutofocus(QWidget *widget, bool on = true);
    static bool asksForAutofocus(const QWidget *widget);
    // The widget could take the focus now: it stands in the interface, accepts
    // focus, and it and every ancestor up to its window are enabled and shown.
    static bool canTakeFocus(const QWidget *widget);

private:
    QWidget *host_;
    QString debugLabel_;
    QPointer<QWidget> focused_;
};

} // namespace ui
