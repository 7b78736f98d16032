#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

namespace ui {

// A layer above its base content (normally the navigator) for popovers, menus
// and drag feedback. The base fills the overlay; entries are painted above it
// in insertion order (a later entry above an earlier one) and placed by their
// own rule on every resize.
class Overlay : public QWidget {
    Q_OBJECT

public:
    // Where an entry goes, given the overlay's size.
    using Placement = std::function<QRect(QSize overlaySize)>;

    explicit Overlay(QWidget *parent = nullptr);
    // The entries go first, newest first, while the overlay is whole: what they
    // hold may take other entries out as it goes.
    ~Overlay() override;

    static Overlay *maybeOf(const QWidget *from);
    static Overlay *of(const QWidget *from); // StateError when none

    void setBase(QWidget *base);
    QWidget *base() const { return base_; }

    // Takes the entry (reparented here) and shows it above everything so far.
    // Without a placement it fills the overlay. An entry that lets pointer
    // events through (drag feedback) sets Qt::WA_TransparentForMouseEvents itself.
    void insert(QWidget *entry, Placement placement = {});
    // Takes an entry out; it is deleted on a later turn.
    void remove(QWidget *entry);
    // Places the entries again (after their rule's inputs changed).
    void relayout();
    QList<QWidget *> entries() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Placement placement;
    };
    void place(const Entry &entry);

    QPointer<QWidget> base_;
    QList<Entry> entries_;
};

} // namespace ui
