/*
 * Checks that switching tickers off on a widget holds for its whole subtree, including content
 * whose scope parent lies inside it, and ends with that widget.
 */
#include "shared/app/scope.h"
#include "shared/app/ticker_mode.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

TEST(TickerMode, ASwitchedOffSubtreeReachesEverythingBelowItAndWhatIsDrawnFromThere)
{
    QWidget root;
    auto *page = new QWidget(&root);
    auto *cell = new QWidget(page);
    // Content drawn elsewhere (a popover's, in the root overlay) goes with its place.
    QWidget elsewhere;
    auto *drawnAway = new QWidget(&elsewhere);
    ui::setScopeParent(&elsewhere, cell);

    EXPECT_TRUE(ui::tickersEnabled(cell));
    ui::setTickersEnabled(page, false);
    EXPECT_FALSE(ui::tickersEnabled(page));
    EXPECT_FALSE(ui::tickersEnabled(cell));
    // Found by climbing from drawnAway to elsewhere, across to cell, then up to page.
    EXPECT_FALSE(ui::tickersEnabled(drawnAway));
    EXPECT_TRUE(ui::tickersEnabled(&root));

    ui::setTickersEnabled(page, true);
    EXPECT_TRUE(ui::tickersEnabled(cell));

    // The flag goes with its widget.
    auto *kept = new QWidget(&root);
    ui::setTickersEnabled(kept, false);
    delete kept;
    auto *next = new QWidget(&root);
    // The new widget may get the freed one's address, so a flag left behind under that pointer
    // would show here.
    EXPECT_TRUE(ui::tickersEnabled(next));
    ui::setScopeParent(&elsewhere, nullptr);
}
