/*
 * Keeps a long list of widget rows cheap by building those in view and holding the place of the
 * rest by measured height. Layout questions fill a table of row tops from heights cached by row
 * shape and width, and placing searches the same table for the rows the viewport touches. Showing,
 * resizing, reparenting, scrolling and appending lead back to that one placing step, which builds
 * missing rows and sets the geometry of the built ones. A row may be taken over from a replaced
 * column through a pool, and a new row is threaded into the focus chain at its place in the list.
 */
#include "shared/presentation/common/kit/lazy_column.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QSet>
#include <QWidgetItem>
#include <algorithm>

namespace {

// The focusable widgets of `row`, in focus-chain order (a row's widgets are
// made together, so they follow it in the chain).
std::vector<QWidget *> focusablesOf(QWidget *row)
{
    // The walk ends at the first widget outside the row, so a descendant already moved elsewhere
    // in the chain would be missed.
    std::vector<QWidget *> out;
    for (QWidget *w = row->nextInFocusChain(); w && w != row && row->isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            out.push_back(w);
    return out;
}

} // namespace

LazyColumn::LazyColumn(Rows rows, int spacing, std::shared_ptr<Measures> measures, QWidget *parent,
                       std::shared_ptr<Pool> pool)
    : QWidget(parent), rows_(std::move(rows)), spacing_(spacing),
      measures_(measures ? std::move(measures) : std::make_shared<Measures>()), pool_(std::move(pool)),
      identities_(std::size_t(rows_.count)), built_(std::size_t(rows_.count)),
      lastFocusables_(std::size_t(rows_.count)), keys_(std::size_t(rows_.count))
{
    // Rows stand from its top and it draws nothing itself: growing repaints only what it uncovers.
    setAttribute(Qt::WA_StaticContents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Tab can reach only widgets that exist, so the first focus inside the column builds the rest;
    // the all_ check spares later focus moves that work.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now) && !all_)
            buildAll();
    });
}

QWidget *LazyColumn::row(int index) const
{
    return index >= 0 && index < rows_.count ? built_[std::size_t(index)].data() : nullptr;
}

int LazyColumn::builtCount() const
{
    int n = 0;
    for (const auto &row : built_)
        n += row ? 1 : 0;
    return n;
}

const QString &LazyColumn::keyOf_(int index) const
{
    QString &key = keys_[std::size_t(index)];
    // Null marks a key not asked for yet; an empty but non-null key is kept like any other.
    if (key.isNull())
        key = rows_.key(index);
    return key;
}

int LazyColumn::heightOf_(int index, int width) const
{
    const QString &key = keyOf_(index);
    // Heights and minimum widths share one table: shape "a" at width 300 is stored under "a@300",
    // its minimum width under "a#min".
    const QString sized = key + QLatin1Char('@') + QString::number(width);
    if (const auto found = measures_->heights_.constFind(sized); found != measures_->heights_.cend())
        return *found;
    // A row of this shape, measured as the layout would measure it; kept
    // until the column is placed, as layouts ask at several widths first.
    QWidget *&sample = samples_[key];
    if (!sample) {
        sample = rows_.build(index, const_cast<LazyColumn *>(this));
        // A row made inside a visible column starts hidden, and QWidgetItem treats a hidden widget
        // as empty unless its policy retains its size.
        QSizePolicy policy = sample->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        sample->setSizePolicy(policy);
        sample->ensurePolished();
    }
    const QWidgetItem item(sample);
    const int height = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    measures_->heights_.insert(sized, height);
    measures_->heights_.insert(key + QLatin1String("#min"), item.minimumSize().width());
    return height;
}

// One table is kept, for the last width asked: rows of 20, 30 and 40 with spacing 8 give tops 0,
// 28, 66 and the end 106. Asking at another width overwrites what the returned reference shows.
const std::vector<int> &LazyColumn::topsAt_(int width) const
{
    if (topsWidth_ == width && tops_.size() == std::size_t(rows_.count) + 1)
        return tops_;
    tops_.assign(std::size_t(rows_.count) + 1, 0);
    int y = 0;
    for (int i = 0; i < rows_.count; ++i) {
        if (i > 0)
            y += spacing_;
        tops_[std::size_t(i)] = y;
        y += heightOf_(i, width);
    }
    tops_[std::size_t(rows_.count)] = y;
    topsWidth_ = width;
    return tops_;
}

int LazyColumn::heightForWidth(int width) const { return topsAt_(width).back(); }

QSize LazyColumn::minimumSizeHint() const
{
    if (minimumWidth_ < 0) {
        // Measuring a shape stores its minimum width along with a height, so the current width is
        // used to make that height useful to placing as well; 400 serves until there is one.
        const int width = this->width() > 0 ? this->width() : 400;
        QSet<QString> seen;
        int widest = 0;
        for (int i = 0; i < rows_.count; ++i) {
            const QString &key = keyOf_(i);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            if (!measures_->heights_.contains(key + QLatin1String("#min")))
                heightOf_(i, width);
            widest = qMax(widest, measures_->heights_.value(key + QLatin1String("#min")));
        }
        minimumWidth_ = widest;
    }
    return {minimumWidth_, 0};
}

QSize LazyColumn::sizeHint() const
{
    // The height at the width it has (or was last asked for): asking at other widths measures rows again.
    const int width = this->width() > 0 ? this->width() : topsWidth_;
    return {minimumSizeHint().width(), width > 0 ? heightForWidth(width) : 0};
}

void LazyColumn::buildAll()
{
    // While the column is hidden this only sets the flag, as place_ returns early; the next show
    // then builds every row.
    all_ = true;
    place_();
}

void LazyColumn::append(int count)
{
    if (count <= 0)
        return;
    const int before = rows_.count;
    rows_.count += count;
    const auto size = std::size_t(rows_.count);
    identities_.resize(size);
    built_.resize(size);
    lastFocusables_.resize(size);
    keys_.resize(size);
    // The rows above keep their places: only the new ones are measured.
    if (topsWidth_ >= 0 && tops_.size() == std::size_t(before) + 1) {
        // Continues from the old end, which the first new top overwrites: after tops 0, 28, 66 and
        // end 106, a row of 10 with spacing 8 gets top 114 and the end becomes 124.
        int y = tops_.back();
        tops_.resize(size + 1);
        for (int i = before; i < rows_.count; ++i) {
            if (i > 0)
                y += spacing_;
            tops_[std::size_t(i)] = y;
            y += heightOf_(i, topsWidth_);
        }
        tops_[size] = y;
    } else {
        topsWidth_ = -1;
    }
    // A new row may bring a shape with a wider minimum.
    minimumWidth_ = -1;
    updateGeometry();
    place_();
}

bool LazyColumn::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        // The area is looked up first, since place_ takes the visible range from it.
        watchScrollArea_();
        place_();
        break;
    case QEvent::Resize: place_(); break;
    default: break;
    }
    return QWidget::event(event);
}

bool LazyColumn::eventFilter(QObject *watched, QEvent *event)
{
    // A taller viewport can uncover rows without the scroll bar's value changing.
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize)
        place_();
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::watchScrollArea_()
{
    // The nearest area wins, and the viewport test passes over one that holds the column outside
    // its scrolled part.
    QAbstractScrollArea *area = nullptr;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *candidate = qobject_cast<QAbstractScrollArea *>(w);
            candidate && candidate->viewport()->isAncestorOf(this)) {
            area = candidate;
            break;
        }
    if (area == area_)
        return;
    if (area_) {
        // Without this the former area would go on triggering placement after the column has
        // moved.
        area_->viewport()->removeEventFilter(this);
        disconnect(area_->verticalScrollBar(), nullptr, this, nullptr);
    }
    area_ = area;
    if (area_) {
        area_->viewport()->installEventFilter(this);
        connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place_(); });
    }
}

void LazyColumn::place_()
{
    // Nothing is built without a size; the Show and Resize events call again once there is one.
    if (!isVisible() || width() <= 0)
        return;
    const std::vector<int> &tops = topsAt_(width());
    int from = 0;
    int to = rows_.count;
    if (!all_ && area_ && !QAccessible::isActive()) {
        const QRect view(mapFrom(area_->viewport(), QPoint(0, 0)), area_->viewport()->size());
        const int low = view.top() - kCacheExtent;
        const int high = view.bottom() + kCacheExtent;
        // The last row whose top is at or above the view's top, up to the last one starting by its
        // bottom. With tops 0, 28, 66 and a view from 30 to 69 this gives rows 1 and 2. The end
        // entry is left out of the search, and a view starting above the column yields -1, raised
        // to 0.
        from = int(std::upper_bound(tops.begin(), tops.end() - 1, low) - tops.begin()) - 1;
        from = qMax(0, from);
        to = int(std::upper_bound(tops.begin(), tops.end() - 1, high) - tops.begin());
    }
    const auto box = [&](int i) {
        // The distance to the next top includes the gap after this row, which the last row does
        // not have.
        return QRect(0, tops[std::size_t(i)], width(),
                     tops[std::size_t(i) + 1] - tops[std::size_t(i)] - (i + 1 < rows_.count ? spacing_ : 0));
    };
    for (int i = from; i < to; ++i)
        if (!built_[std::size_t(i)])
            build_(i, box(i));
    for (int i = 0; i < rows_.count; ++i)
        if (QWidget *row = built_[std::size_t(i)].data()) {
            // Rows built earlier are placed again too, as the width may have changed. Going
            // through a layout item respects a row's size limits, as a QVBoxLayout would.
            QWidgetItem item(row);
            item.setGeometry(box(i));
        }
    qDeleteAll(samples_);
    samples_.clear();
}

void LazyColumn::offerRows(QWidget *body, Pool &pool)
{
    for (QWidget *widget : body->findChildren<QWidget *>()) {
        // The class declares no Q_OBJECT, so findChildren cannot select columns by type.
        auto *column = dynamic_cast<LazyColumn *>(widget);
        if (!column)
            continue;
        // The pool gets guarded pointers only: a row still belongs to its old column until taken
        // and goes with it if that is deleted first. Of two rows with one identity, the later
        // offer stays.
        for (std::size_t i = 0; i < column->built_.size(); ++i)
            if (QWidget *row = column->built_[i].data(); row && !column->identities_[i].isEmpty())
                pool.rows_.insert(column->identities_[i], row);
    }
}

QWidget *LazyColumn::build_(int index, const QRect &box)
{
    QWidget *row = nullptr;
    QString &identity = identities_[std::size_t(index)];
    if (rows_.identity)
        identity = rows_.identity(index);
    // Taking removes the entry, so one offered row cannot end up at two places.
    if (pool_ && !identity.isEmpty())
        if (QPointer<QWidget> offered = pool_->rows_.take(identity); offered) {
            row = offered.data();
            row->setParent(this);
            if (rows_.update)
                rows_.update(index, row);
        }
    if (!row)
        row = rows_.build(index, this);
    built_[std::size_t(index)] = row;
    orderFocus_(index, row);
    // Laid out once, at its place: shown without a size, it would lay out at its size hint first.
    row->setGeometry(box);
    // Needed for both kinds of row: setParent hides a widget, and a child added to a visible
    // parent starts hidden.
    row->show();
    return row;
}

void LazyColumn::orderFocus_(int index, QWidget *built)
{
    // Read while the row's widgets still follow it in the chain: once moved, they no longer do.
    const std::vector<QWidget *> focusables = focusablesOf(built);
    // Null for a row without focusable widgets, so the search below passes over it to an earlier
    // row.
    lastFocusables_[std::size_t(index)] = focusables.empty() ? nullptr : focusables.back();
    if (focusables.empty())
        return;
    // After the last focusable widget before this row: a built row's, else the page's before the column.
    QWidget *before = nullptr;
    for (int j = index - 1; j >= 0 && !before; --j)
        if (built_[std::size_t(j)])
            before = lastFocusables_[std::size_t(j)].data();
    for (QWidget *w = previousInFocusChain(); !before && w && w != this && w != window(); w = w->previousInFocusChain())
        if (!isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            before = w;
    if (!before)
        return;
    // Each widget goes right after the one before it: with A before the row and x, y inside, the
    // chain becomes A, x, y. A row built late, on scrolling up, thus still comes ahead of the rows
    // below it.
    for (QWidget *w : focusables) {
        QWidget::setTabOrder(before, w);
        before = w;
    }
}
