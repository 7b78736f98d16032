/*
 * Keeps one base widget filling the layer and a list of entries stacked above it, each with an
 * optional rule that turns the layer's size into a rectangle. Base and entries are held through
 * guarded pointers, so a widget deleted elsewhere reads as null. An entry is placed when inserted,
 * and again at each resize or relayout().
 */
#include "shared/app/overlay.h"

#include "shared/app/view.h"
#include "shared/utils/errors.h"

#include <utility>

namespace ui {

Overlay::Overlay(QWidget *parent) : QWidget(parent) {}

Overlay::~Overlay()
{
    // The list is emptied before the first delete, so a remove() called from an entry's destructor
    // finds nothing and leaves the walked copy alone. An entry already gone is null, which delete
    // ignores.
    const QList<Entry> entries = std::exchange(entries_, {});
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        delete it->widget.data();
}

Overlay *Overlay::maybeOf(const QWidget *from)
{
    for (const QWidget *w = from; w; w = w->parentWidget())
        if (auto *o = qobject_cast<Overlay *>(const_cast<QWidget *>(w)))
            return o;
    return nullptr;
}

Overlay *Overlay::of(const QWidget *from)
{
    if (auto *o = maybeOf(from))
        return o;
    throw StateError(QStringLiteral("No overlay above the widget"));
}

void Overlay::setBase(QWidget *base)
{
    if (base_ && base_ != base)
        base_->deleteLater();
    base_ = base;
    if (!base_)
        return;
    base_->setParent(this);
    base_->setGeometry(rect());
    base_->lower();
    base_->show();
}

void Overlay::insert(QWidget *entry, Placement placement)
{
    entry->setParent(this);
    entries_.append(Entry{entry, std::move(placement)});
    place(entries_.last());
    entry->show();
    entry->raise();
}

void Overlay::remove(QWidget *entry)
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_.at(i).widget == entry) {
            entries_.removeAt(i);
            markUnmounted(entry);
            entry->hide();
            entry->deleteLater();
            return;
        }
    }
}

void Overlay::relayout()
{
    for (const auto &e : std::as_const(entries_))
        place(e);
}

QList<QWidget *> Overlay::entries() const
{
    QList<QWidget *> list;
    for (const auto &e : entries_)
        if (e.widget)
            list.append(e.widget);
    return list;
}

void Overlay::place(const Entry &entry)
{
    if (!entry.widget)
        return;
    entry.widget->setGeometry(entry.placement ? entry.placement(size()) : rect());
}

void Overlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (base_)
        base_->setGeometry(rect());
    // Entries deleted without remove() leave a null behind, dropped here before placing.
    entries_.removeIf([](const Entry &e) { return e.widget.isNull(); });
    relayout();
}

} // namespace ui
