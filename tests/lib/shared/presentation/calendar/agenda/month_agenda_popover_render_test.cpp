// Draws the agenda popover over a month grid above and below a cell, and half
// grown, to PNGs under the build folder (renders/), for a look by eye; checks
// where the card, its arrow and the grid beside it are painted.
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_agenda_popover.h"
#include "support/calendar_shell_fixture.h"

#include <QDir>
#include <QPainter>

namespace {

// Six weeks of cells, numbered, the selected one tinted.
class PopoverRenderGrid : public QWidget {
public:
    static constexpr int columns = 7;
    static constexpr int rows = 6;
    using QWidget::QWidget;

    QRectF cellRect(int index) const
    {
        const double w = width() / double(columns);
        const double h = height() / double(rows);
        return QRectF((index % columns) * w, (index / columns) * h, w, h);
    }
    int selected = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        painter.fillRect(rect(), ui::roleColor(scheme.surfaceContainerLow));
        painter.setPen(ui::roleColor(scheme.outlineVariant));
        for (int i = 0; i < columns * rows; ++i) {
            const QRectF cell = cellRect(i);
            if (i == selected)
                painter.fillRect(cell, ui::roleColor(scheme.primaryContainer));
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(4, 2, -4, -2), Qt::AlignTop | Qt::AlignHCenter, QString::number(i % 31 + 1));
        }
    }
};

class MonthAgendaPopoverRenderTest : public testing_support::CalendarShellFixture {
protected:
    static QString folder() { return QStringLiteral(MIRVO_BINARY_DIR "/renders"); }

    // The content is made once the page stands under the window's scopes.
    void openWith(const std::function<QWidget *(QWidget *page)> &makeContent)
    {
        open(
            [this](QWidget *page) {
                grid = new PopoverRenderGrid(page);
                popover = new MonthAgendaPopover(page, clock);
                popover->setAnchorRectProvider([this] { return grid->cellRect(grid->selected); });
                popover->setContentHeight(contentHeight);
            },
            QSize(420, 600));
        popover->setContent(makeContent(home));
        place();
    }
    void place()
    {
        grid->setGeometry(home->rect());
        popover->setGeometry(home->rect());
    }
    void select(int index)
    {
        grid->selected = index;
        grid->update();
        popover->setSelection(CivilDate{2026, 3, index % 31 + 1});
        advance(MonthAgendaPopover::moveMs + 20);
    }
    QImage shot(const QString &name)
    {
        settle();
        QDir().mkpath(folder());
        const QImage image = window->grab().toImage();
        EXPECT_TRUE(image.save(folder() + QLatin1Char('/') + name + QStringLiteral(".png")));
        return image;
    }
    QColor pixel(const QImage &image, QPointF at) const
    {
        return image.pixelColor((home->mapTo(window.get(), at.toPoint())));
    }

    PopoverRenderGrid *grid = nullptr;
    MonthAgendaPopover *popover = nullptr;
    double contentHeight = 220;
};

} // namespace

namespace {

// Five events of the day, in local (Tokyo) hours.
std::vector<CalendarEvent> popoverDayEvents(CivilDate day)
{
    const std::string date = day.toString().toStdString();
    struct Item {
        const char *id;
        const char *title;
        const char *start;
        const char *end;
    } items[] = {
        {"P1", "Stand-up", "T00:00:00.000Z", "T00:30:00.000Z"},
        {"P2", "Design review", "T01:00:00.000Z", "T02:30:00.000Z"},
        {"P3", "Lunch with Aiko", "T03:30:00.000Z", "T04:30:00.000Z"},
        {"P4", "Dentist", "T06:00:00.000Z", "T07:00:00.000Z"},
        {"P5", "Gym", "T09:00:00.000Z", "T10:00:00.000Z"},
    };
    std::vector<CalendarEvent> events;
    for (const Item &item : items)
        events.push_back(CalendarEvent::fromJson(Json{{"id", item.id},
                                                      {"calendarId", "home"},
                                                      {"title", item.title},
                                                      {"start", date + item.start},
                                                      {"end", date + item.end},
                                                      {"allDay", false}}));
    return events;
}

MonthAgendaPanel::Config popoverPanelConfig(CivilDate day)
{
    MonthAgendaPanel::Config config;
    config.date = day;
    config.events = popoverDayEvents(day);
    config.toolbarMode = true;
    config.popoverPresentation = true;
    config.draggable = true;
    config.onAdd = [] {};
    config.onClose = [] {};
    return config;
}

} // namespace

TEST_F(MonthAgendaPopoverRenderTest, TheCardPointsAtItsCellFromBelowOrAboveAndGrowsOutOfIt)
{
    MonthAgendaPanel *panel = nullptr;
    openWith([this, &panel](QWidget *page) {
        panel = new MonthAgendaPanel(popoverPanelConfig(CivilDate{2026, 3, 10}), page, clock);
        return panel;
    });
    ASSERT_TRUE(panel);
    popover->setContentHeight(panel->naturalHeight());
    const QColor surface = ui::roleColor(ui::Theme::read(home).scheme().surface);
    popover->setProgress(1);
    struct Case {
        const char *name;
        int cell;
        bool below;
    } cases[] = {
        {"month-agenda-popover-below", 9, true},
        {"month-agenda-popover-above", 37, false},
    };
    for (const Case &c : cases) {
        panel->setConfig(popoverPanelConfig(CivilDate{2026, 3, c.cell % 31 + 1}));
        select(c.cell);
        const auto g = popover->state().geometry();
        ASSERT_TRUE(g) << c.name;
        EXPECT_EQ(g->below, c.below) << c.name;
        EXPECT_TRUE(popover->contentAtRest()) << c.name;
        EXPECT_EQ(QRectF(popover->body()->geometry()), g->bodyRect()) << c.name;
        const QImage image = shot(QString::fromUtf8(c.name));
        // The panel at the body's size: header, five rows and the toolbar.
        EXPECT_EQ(panel->rows().size(), 5u) << c.name;
        EXPECT_EQ(panel->headerBar()->height(), MonthAgendaPanel::headerHeight) << c.name;
        EXPECT_EQ(panel->toolbar()->height(), MonthAgendaPanel::toolbarHeight) << c.name;
        for (QWidget *row : panel->rows())
            EXPECT_EQ(row->height(), MonthAgendaPanel::rowHeight) << c.name;
        // Inside the arrow the card's fill; beside it the grid.
        const QPointF inArrow(g->rect.left() + g->arrowX, c.below ? g->rect.top() + 10 : g->rect.bottom() - 10);
        EXPECT_EQ(pixel(image, inArrow), surface) << c.name;
        EXPECT_NE(pixel(image, inArrow - QPointF(14, 0)), surface) << c.name;
    }

    // Half grown out of the cell: scaled, painted through the transform.
    popover->setProgress(0);
    advance(20);
    popover->setProgress(0.5);
    EXPECT_FALSE(popover->contentAtRest());
    const QImage growing = shot(QStringLiteral("month-agenda-popover-growing"));
    const QRectF animated = popover->state().animatedRect();
    EXPECT_LT(animated.width(), popover->state().geometry()->rect.width());
    // The whole scaled panel is drawn: its blank background near its top and near its bottom alike.
    const QTransform product = popover->state().productTransform();
    const QSizeF child = popover->state().childSize();
    // (Through the half-faded card the shadow darkens the bottom a little; a missing part shows the grid.)
    const QColor top = pixel(growing, product.map(QPointF(child.width() - 10, 10)));
    const QColor bottom = pixel(growing, product.map(QPointF(child.width() - 10, child.height() - 10)));
    EXPECT_LE(std::abs(top.lightness() - bottom.lightness()), 4) << top.name().toStdString() << " "
                                                                  << bottom.name().toStdString();
    // Outside the shrunken card lies the grid, even where the full card would be.
    EXPECT_NE(pixel(growing, popover->state().geometry()->rect.topLeft() + QPointF(20, 20)), surface);
}
