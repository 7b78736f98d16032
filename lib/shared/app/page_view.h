#pragma once

#include "shared/app/scroll_position.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

namespace ui {

class GestureDetector;

// Pages side by side along the horizontal axis, one filling the view, over a
// bounded range of indexes [first, last]. Only the pages on screen are built
// (by the holder's builder, on demand) and the others are dropped, so a range
// of millions of days costs what two pages cost. The offset is kept in pages
// on a ScrollPosition: `jumpToPage` moves at once, `animateToPage` on the
// clock, a touch or stylus drag follows the finger and settles on the page
// it was pulled to (a quarter page is enough). The current page is the
// offset rounded; its listeners hear every change of it, from any move.
class PageView : public QWidget {
    Q_OBJECT

public:
    using Builder = std::function<QWidget *(qint64 index, QWidget *parent)>;

    static constexpr qint64 settleMs = 300;
    // The share of a page a drag must travel to turn it.
    static constexpr double turnFraction = 0.25;

    PageView(Builder builder, qint64 first, qint64 last, qint64 initial, QWidget *parent = nullptr,
             Clock &clock = Clock::instance());
    ~PageView() override;

    qint64 firstPage() const { return first_; }
    qint64 lastPage() const { return last_; }
    qint64 currentPage() const { return current_; }
    // The offset in pages (fractional while moving).
    double pageOffset() const { return position_->offset(); }
    ScrollPosition &position() { return *position_; }

    // Clamped to the range.
    void jumpToPage(qint64 index);
    void animateToPage(qint64 index, qint64 durationMs = settleMs);
    // Builds the pages on screen again (their content changed).
    void invalidate();
    // Off: the user's drags no longer turn pages (code still moves them).
    void setUserScrollEnabled(bool enabled) { userScroll_ = enabled; }
    bool userScrollEnabled() const { return userScroll_; }

    // The built page of an index, or none.
    QWidget *pageWidget(qint64 index) const;
    // Built pages in index order.
    std::vector<qint64> builtPages() const;
    // Pages built since creation (benchmarks, tests).
    int buildCount() const { return buildCount_; }

    [[nodiscard]] Subscription listenPage(std::function<void(const qint64 &)> listener)
    {
        return pageChanges_.listen(std::move(listener));
    }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutPages();
    // Ends a user's scroll on the page it was pulled to.
    void settle();

    Builder builder_;
    qint64 first_;
    qint64 last_;
    qint64 current_;
    std::unique_ptr<ScrollPosition> position_;
    Subscription offsetListener_;
    Subscription noticeListener_;
    std::map<qint64, QPointer<QWidget>> pages_;
    Broadcast<qint64> pageChanges_;
    GestureDetector *drags_ = nullptr;
    double dragStart_ = 0;
    bool dragging_ = false;
    bool userScroll_ = true;
    int buildCount_ = 0;
    bool layingOut_ = false;
};

} // namespace ui
