/*
 * Shows a window of one or two pages onto a long range, driven by a single scroll offset measured
 * in pages. Drags, jumps and animations only move that offset; its listener updates the current
 * page and then lays out, building pages that come into sight and dropping those that leave. When
 * a user's scroll ends, settle() animates the offset to a whole page.
 */
#include "shared/app/page_view.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace ui {

PageView::PageView(Builder builder, qint64 first, qint64 last, qint64 initial, QWidget *parent, Clock &clock)
    : QWidget(parent), builder_(std::move(builder)), first_(first), last_(std::max(first, last)),
      current_(std::clamp(initial, first_, last_)), position_(std::make_unique<ScrollPosition>(clock))
{
    position_->applyRange(double(first_), double(last_));
    position_->jumpTo(double(current_));
    offsetListener_ = position_->listenOffset([this] {
        // Halves round away from zero, so an offset of 2.5 already counts as page 3. The new page
        // is stored before it is sent, so a listener that asks for currentPage() gets the new
        // value.
        const auto page = std::clamp(qint64(std::llround(position_->offset())), first_, last_);
        if (page != current_) {
            current_ = page;
            pageChanges_.send(current_);
        }
        // A builder that moves the offset would otherwise start a second layout while the first is
        // still walking the pages.
        if (!layingOut_)
            layoutPages();
    });

    // A user's scroll (the drag below) settles on a page when it ends.
    noticeListener_ = position_->listen([this](const ScrollNotice &notice) {
        if (notice.origin != ScrollOrigin::user)
            return;
        if (notice.phase == ScrollPhase::start)
            dragStart_ = position_->offset();
        else if (notice.phase == ScrollPhase::end)
            Microtasks::schedule([self = QPointer<PageView>(this)] {
                if (self)
                    self->settle();
            });
    });

    // Touch and stylus drags turn pages; a mouse drag belongs to the content.
    drags_ = new GestureDetector(this);
    auto *drag = drags_->add(std::make_unique<DragRecognizer>(clock));
    drag->slop = kTouchSlop;
    drag->onStart = [this](const DragDetails &details) {
        dragging_ = userScroll_ && details.device != PointerDevice::mouse
                    && std::abs(details.delta.x()) > std::abs(details.delta.y()) && width() > 0;
        if (!dragging_)
            return;
        position_->beginDrag();
        // Pixels become pages, with the sign turned: pulling 100 pixels to the left in a view 400
        // wide raises the offset by 0.25.
        position_->dragBy(-details.delta.x() / width());
    };
    drag->onUpdate = [this](const DragDetails &details) {
        if (dragging_ && width() > 0)
            position_->dragBy(-details.delta.x() / width());
    };
    auto finish = [this] {
        // The flag is cleared as it is read, so a drag is ended once and one refused at its start
        // ends nothing.
        if (std::exchange(dragging_, false))
            position_->endDrag();
    };
    drag->onEnd = [finish](const DragDetails &) { finish(); };
    drag->onCancel = finish;
}

PageView::~PageView()
{
    offsetListener_.reset();
    position_->dispose();
}

void PageView::settle()
{
    // From page 3, a release at 3.2 moved less than a quarter and goes back to 3. At 3.3 the
    // distance rounds to 0, but at least one page is turned, giving 4. At 4.6 the distance of 1.6
    // rounds to 2, giving 5.
    const double moved = position_->offset() - dragStart_;
    const double base = std::round(dragStart_);
    double target = base;
    if (moved >= turnFraction)
        target = base + std::max(1.0, std::round(moved));
    else if (moved <= -turnFraction)
        target = base + std::min(-1.0, std::round(moved));
    animateToPage(qint64(target));
}

void PageView::jumpToPage(qint64 index) { position_->jumpTo(double(std::clamp(index, first_, last_))); }

void PageView::animateToPage(qint64 index, qint64 durationMs)
{
    position_->animateTo(double(std::clamp(index, first_, last_)), durationMs);
}

void PageView::invalidate()
{
    // Out of sight at once, as pages left behind are: they are not drawn under the new ones.
    for (auto &[index, page] : pages_)
        if (page) {
            page->hide();
            page->deleteLater();
        }
    pages_.clear();
    layoutPages();
}

QWidget *PageView::pageWidget(qint64 index) const
{
    const auto it = pages_.find(index);
    return it == pages_.end() ? nullptr : it->second.data();
}

std::vector<qint64> PageView::builtPages() const
{
    std::vector<qint64> out;
    for (const auto &[index, page] : pages_)
        if (page)
            out.push_back(index);
    return out;
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

void PageView::layoutPages()
{
    layingOut_ = true;
    const double offset = position_->offset();
    // An offset of 2.3 needs pages 2 and 3; a whole offset of 2.0 needs page 2 alone.
    const qint64 low = std::clamp(qint64(std::floor(offset)), first_, last_);
    const qint64 high = std::clamp(qint64(std::ceil(offset)), first_, last_);
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (!it->second || it->first < low || it->first > high) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    const int w = width();
    for (qint64 index = low; index <= high; ++index) {
        // This adds a slot even if no widget comes of it; the next layout erases the empty slot
        // and asks the builder again.
        auto &page = pages_[index];
        if (!page && builder_) {
            page = builder_(index, this);
            ++buildCount_;
            if (page)
                page->show();
        }
        // At offset 2.25 and width 400, page 2 lies at -100 and page 3 at 300.
        if (page)
            page->setGeometry(int(std::lround((double(index) - offset) * w)), 0, w, height());
    }
    layingOut_ = false;
}

} // namespace ui
