#include "shared/presentation/common/kit/lazy_column.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 60;

// Rows of three shapes: every third wraps a long text over several lines.
QString textOf(int i)
{
    return i % 3 == 0 ? QStringLiteral("A long line of words that wraps over more than one line %1").arg(i)
                      : QStringLiteral("Row %1").arg(i);
}

QWidget *rowOf(int i, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("row-%1").arg(i));
    auto *column = new QVBoxLayout(row);
    auto *label = new QLabel(textOf(i), row);
    label->setWordWrap(true);
    column->addWidget(label);
    auto *button = new QPushButton(QStringLiteral("Open"), row);
    button->setObjectName(QStringLiteral("open-%1").arg(i));
    column->addWidget(button);
    return row;
}

// A scrolling page: a button, the rows, a button; the rows lazy or all built in a layout.
struct Page {
    QScrollArea area;
    QWidget *body = new QWidget;
    LazyColumn *lazy = nullptr;

    // `count` rows to begin with (the lazy column takes the others as it grows).
    Page(bool lazily, std::shared_ptr<LazyColumn::Pool> pool = nullptr, int count = kRows)
    {
        area.resize(300, 400);
        area.setWidgetResizable(true);
        auto *column = new QVBoxLayout(body);
        column->setSpacing(7);
        auto *before = new QPushButton(QStringLiteral("Before"), body);
        before->setObjectName(QStringLiteral("before"));
        column->addWidget(before);
        if (lazily) {
            LazyColumn::Rows rows;
            rows.count = count;
            rows.key = [](int i) { return i % 3 == 0 ? QStringLiteral("long") : QStringLiteral("short"); };
            rows.build = [](int i, QWidget *parent) { return rowOf(i, parent); };
            rows.identity = [](int i) { return textOf(i); };
            lazy = new LazyColumn(std::move(rows), column->spacing(), nullptr, body, std::move(pool));
            column->addWidget(lazy);
        } else {
            for (int i = 0; i < kRows; ++i)
                column->addWidget(rowOf(i, body));
        }
        auto *after = new QPushButton(QStringLiteral("After"), body);
        after->setObjectName(QStringLiteral("after"));
        column->addWidget(after);
        area.setWidget(body);
        area.show();
        QApplication::processEvents();
    }
    // The layout's requests, passed from the column up to the scroll area over a few turns.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    void scrollTo(int value)
    {
        area.verticalScrollBar()->setValue(value);
        QApplication::processEvents();
    }
    QRect rowRect(int i) const
    {
        const QWidget *row = body->findChild<QWidget *>(QStringLiteral("row-%1").arg(i));
        return row ? QRect(row->mapTo(body, QPoint(0, 0)), row->size()) : QRect();
    }
};

// At the top, the middle and the end: every row in view built, each built one where the layout has it.
void expectPlacedAsLaidOut(Page &lazy, Page &eager)
{
    ASSERT_EQ(lazy.body->height(), eager.body->height());
    const int end = lazy.area.verticalScrollBar()->maximum();
    for (const int offset : {0, end / 2, end}) {
        SCOPED_TRACE(offset);
        eager.scrollTo(offset);
        lazy.scrollTo(offset);
        const QRect view(QPoint(0, offset), lazy.area.viewport()->size());
        for (int i = 0; i < kRows; ++i) {
            const bool inView = eager.rowRect(i).intersects(view);
            if (inView)
                ASSERT_TRUE(lazy.lazy->row(i)) << "row " << i << " in view";
            if (lazy.lazy->row(i))
                EXPECT_EQ(lazy.rowRect(i), eager.rowRect(i)) << "row " << i;
        }
    }
}

} // namespace

TEST(LazyColumn, BuildsOnlyTheRowsInViewWhereALayoutWouldPlaceThem)
{
    Page eager(false);
    Page lazy(true);
    EXPECT_LT(lazy.lazy->builtCount(), kRows / 3) << "rows outside the view wait";
    expectPlacedAsLaidOut(lazy, eager);
    EXPECT_LT(lazy.lazy->builtCount(), kRows);
}

TEST(LazyColumn, RowsAddedAtTheEndStandWhereALayoutOfAllWouldPlaceThem)
{
    Page eager(false);
    // A third, then the rest in two steps, the second while scrolled to the end.
    Page lazy(true, nullptr, kRows / 3);
    lazy.lazy->append(kRows / 3);
    lazy.settle();
    lazy.scrollTo(lazy.area.verticalScrollBar()->maximum());
    lazy.lazy->append(kRows - 2 * (kRows / 3));
    lazy.settle();
    EXPECT_EQ(lazy.lazy->count(), kRows);
    expectPlacedAsLaidOut(lazy, eager);
}

TEST(LazyColumn, TheFocusComingInBuildsEveryRowInTheTabOrder)
{
    Page lazy(true);
    lazy.area.activateWindow();
    auto *first = lazy.body->findChild<QPushButton *>(QStringLiteral("open-0"));
    ASSERT_TRUE(first);
    lazy.scrollTo(lazy.area.verticalScrollBar()->maximum() / 2);
    first->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(lazy.lazy->builtCount(), kRows);
    // From the button above the rows, Tab goes through every row in order, then below.
    QStringList order;
    QWidget *w = lazy.body->findChild<QWidget *>(QStringLiteral("before"));
    for (int i = 0; i < kRows + 2 && w; ++i) {
        order << w->objectName();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
    }
    QStringList expected{QStringLiteral("before")};
    for (int i = 0; i < kRows; ++i)
        expected << QStringLiteral("open-%1").arg(i);
    expected << QStringLiteral("after");
    EXPECT_EQ(order, expected);
}

TEST(LazyColumn, ANewColumnTakesOverTheRowsOfTheOneItReplaces)
{
    auto pool = std::make_shared<LazyColumn::Pool>();
    Page old(true);
    std::vector<QPointer<QWidget>> built;
    for (int i = 0; i < kRows; ++i)
        built.emplace_back(old.lazy->row(i));
    ASSERT_TRUE(built[0]);
    LazyColumn::offerRows(old.body, *pool);
    Page next(true, pool);
    for (int i = 0; i < kRows; ++i)
        if (built[std::size_t(i)]) {
            EXPECT_EQ(next.lazy->row(i), built[std::size_t(i)].data()) << "row " << i << ": the same widget";
            EXPECT_TRUE(built[std::size_t(i)]->isVisible());
        }
}
