// Draws the toolbar's artwork: one 72 x 72 PNG per toolbar item (and "more"),
// black line drawings on a 24-unit grid over a transparent background. Only
// the alpha counts: the toolbar tints every pixel with its own colour.
//
//   ninja -C build draw_toolbar_artwork && build/bin/draw_toolbar_artwork resources/assets/lib/resources/toolbar

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

// One grid unit is 72 / 24 = 3 pixels, so sizes in thirds of a unit land on whole pixels.
constexpr int kPixels = 72;
// In grid units: the painter's scale applies to the pen too, giving 5.4 pixels.
constexpr double kStroke = 1.8;

// Round caps reach half a stroke, 0.9 units, past each end point, so shapes need that much room to
// the edge of the grid.
QPen linePen() { return QPen(Qt::black, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Sets the painter up for line work. Like solid(), it changes state that lasts until the next
// switch, so each drawing picks its mode before its first shape and again whenever it changes.
void outline(QPainter &p)
{
    p.setPen(linePen());
    p.setBrush(Qt::NoBrush);
}

// With no pen, a filled shape covers just its own geometry, without the extra 0.9 units a stroke
// would add around it.
void solid(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
}

// The page of a wall calendar with its two rings; the free area inside is
// about x 6..18, y 11..19.
void calendarPage(QPainter &p)
{
    // The outline mode set here is still on when the function returns; addEvent relies on that,
    // while the views that fill shapes call solid() next.
    outline(p);
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
    p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
}

// A four-pointed sparkle centred at c with arms of length r.
QPainterPath sparkle(QPointF c, double r)
{
    // The control points sit close to the centre and pull each side inwards, which makes the
    // points sharp. For r = 7.5 they lie 2.1 units off the centre on both axes; a larger factor
    // gives a fatter star.
    const double w = r * 0.28;
    QPainterPath path(QPointF(c.x(), c.y() - r));
    path.quadTo(QPointF(c.x() + w, c.y() - w), QPointF(c.x() + r, c.y()));
    path.quadTo(QPointF(c.x() + w, c.y() + w), QPointF(c.x(), c.y() + r));
    path.quadTo(QPointF(c.x() - w, c.y() + w), QPointF(c.x() - r, c.y()));
    path.quadTo(QPointF(c.x() - w, c.y() - w), QPointF(c.x(), c.y() - r));
    return path;
}

void today(QPainter &p)
{
    calendarPage(p);
    solid(p);
    p.drawEllipse(QPointF(12, 15), 2.6, 2.6);
}

void search(QPainter &p)
{
    outline(p);
    p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
    // The handle is heavier than the lens. The lens edge crosses the diagonal at about 10.5 + 6 *
    // 0.71 = 14.7, so a line from (15, 15) joins it without a gap.
    p.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
}

void memo(QPainter &p)
{
    outline(p);
    QPainterPath sheet(QPointF(5, 5));
    sheet.quadTo(QPointF(5, 3), QPointF(7, 3));
    sheet.lineTo(QPointF(19, 3));
    sheet.quadTo(QPointF(19, 3), QPointF(19, 5));
    sheet.lineTo(QPointF(19, 15));
    sheet.lineTo(QPointF(13, 21));
    sheet.lineTo(QPointF(7, 21));
    sheet.quadTo(QPointF(5, 21), QPointF(5, 19));
    sheet.closeSubpath();
    p.drawPath(sheet);
    // The fold starts and ends on the two ends of the sheet's cut corner, (19, 15) and (13, 21),
    // so the flap closes against the outline.
    QPainterPath fold(QPointF(19, 15));
    fold.lineTo(QPointF(14.5, 15));
    fold.quadTo(QPointF(13, 15), QPointF(13, 16.5));
    fold.lineTo(QPointF(13, 21));
    p.drawPath(fold);
    p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
    p.drawLine(QPointF(8.5, 11.5), QPointF(15.5, 11.5));
    // Shorter than the lines above, to stay clear of the fold that begins at x = 13.
    p.drawLine(QPointF(8.5, 15), QPointF(10.5, 15));
}

void ai(QPainter &p)
{
    solid(p);
    p.drawPath(sparkle(QPointF(10, 14), 7.5));
    p.drawPath(sparkle(QPointF(18.5, 5.5), 3.2));
    p.drawEllipse(QPointF(19, 18.5), 1.4, 1.4);
}

void addEvent(QPainter &p)
{
    calendarPage(p);
    // Drawn with the pen that calendarPage left set.
    p.drawLine(QPointF(12, 12), QPointF(12, 18));
    p.drawLine(QPointF(9, 15), QPointF(15, 15));
}

void dayView(QPainter &p)
{
    calendarPage(p);
    solid(p);
    p.drawRoundedRect(QRectF(7, 12.5, 10, 5), 1, 1);
}

void weekView(QPainter &p)
{
    calendarPage(p);
    solid(p);
    // Bars 2.2 wide at steps of 3 leave gaps of 0.8; the last one ends at 6.4 + 9 + 2.2 = 17.6,
    // inside the page's free area.
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(6.4 + i * 3, 12.5, 2.2, 5.5), 0.6, 0.6);
}

void monthView(QPainter &p)
{
    calendarPage(p);
    solid(p);
    // The dots are centred on x 8, 12, 16 and y 13, 17, so the block is symmetric about the page's
    // middle, x = 12.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col)
            p.drawEllipse(QPointF(8 + col * 4, 13 + row * 4), 1.25, 1.25);
    }
}

void yearView(QPainter &p)
{
    outline(p);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
            // Steps of 9.5 with cells of 7.5 leave 2 units between the outlines' centre lines, and
            // the pair spans 3.5 to 20.5 like the calendar page.
            const QRectF cell(3.5 + col * 9.5, 3.5 + row * 9.5, 7.5, 7.5);
            p.drawRoundedRect(cell, 1.6, 1.6);
        }
    }
    solid(p);
    // The filled header strips repeat the cells' positions, so a change to the grid above must be
    // made here too.
    p.drawRoundedRect(QRectF(3.5, 3.5, 7.5, 2.4), 1, 1);
    p.drawRoundedRect(QRectF(13, 3.5, 7.5, 2.4), 1, 1);
    p.drawRoundedRect(QRectF(3.5, 13, 7.5, 2.4), 1, 1);
    p.drawRoundedRect(QRectF(13, 13, 7.5, 2.4), 1, 1);
}

void dateBackground(QPainter &p)
{
    // A drop of paint over a date square.
    outline(p);
    p.drawRoundedRect(QRectF(3.5, 9, 12, 11.5), 2, 2);
    solid(p);
    // The drop is mirrored about x = 17, from its tip at y = 3 to its base at y = 15.5. Being
    // filled, it covers the square's upper right corner.
    QPainterPath drop(QPointF(17, 3));
    drop.cubicTo(QPointF(18.5, 6), QPointF(21.5, 8.5), QPointF(21.5, 11));
    drop.cubicTo(QPointF(21.5, 13.5), QPointF(19.5, 15.5), QPointF(17, 15.5));
    drop.cubicTo(QPointF(14.5, 15.5), QPointF(12.5, 13.5), QPointF(12.5, 11));
    drop.cubicTo(QPointF(12.5, 8.5), QPointF(15.5, 6), QPointF(17, 3));
    p.drawPath(drop);
    // solid() removed the pen, and without one the line would not appear.
    p.setPen(linePen());
    p.drawLine(QPointF(6.5, 17), QPointF(10, 17));
}

void eventExport(QPainter &p)
{
    outline(p);
    // Left open at the top for the arrow. It needs the empty brush from outline(), since filling
    // an open path closes it implicitly.
    QPainterPath tray(QPointF(4, 13.5));
    tray.lineTo(QPointF(4, 18.5));
    tray.quadTo(QPointF(4, 20.5), QPointF(6, 20.5));
    tray.lineTo(QPointF(18, 20.5));
    tray.quadTo(QPointF(20, 20.5), QPointF(20, 18.5));
    tray.lineTo(QPointF(20, 13.5));
    p.drawPath(tray);
    p.drawLine(QPointF(12, 15.5), QPointF(12, 3.5));
    QPainterPath head(QPointF(7.5, 8));
    head.lineTo(QPointF(12, 3.5));
    head.lineTo(QPointF(16.5, 8));
    p.drawPath(head);
}

void calendarVisibility(QPainter &p)
{
    outline(p);
    // The lower lid mirrors the upper one about y = 12, so the corners and the iris share that
    // line.
    QPainterPath eye(QPointF(2.5, 12));
    eye.cubicTo(QPointF(5.5, 6.5), QPointF(9, 5.5), QPointF(12, 5.5));
    eye.cubicTo(QPointF(15, 5.5), QPointF(18.5, 6.5), QPointF(21.5, 12));
    eye.cubicTo(QPointF(18.5, 17.5), QPointF(15, 18.5), QPointF(12, 18.5));
    eye.cubicTo(QPointF(9, 18.5), QPointF(5.5, 17.5), QPointF(2.5, 12));
    p.drawPath(eye);
    p.drawEllipse(QPointF(12, 12), 3.4, 3.4);
    solid(p);
    // The iris stroke reaches in to 3.4 - 0.9 = 2.5, which leaves a clear ring one unit wide
    // around the pupil.
    p.drawEllipse(QPointF(12, 12), 1.5, 1.5);
}

void imageGallery(QPainter &p)
{
    outline(p);
    p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2.5, 2.5);
    // Both ends lie half a unit inside the frame's centre line, under its stroke, so the hills
    // meet the frame without crossing it.
    QPainterPath hills(QPointF(4, 17.5));
    hills.lineTo(QPointF(9, 12));
    hills.lineTo(QPointF(12.5, 15.5));
    hills.lineTo(QPointF(15, 13));
    hills.lineTo(QPointF(20, 18));
    p.drawPath(hills);
    solid(p);
    p.drawEllipse(QPointF(15.5, 8.8), 1.7, 1.7);
}

void lunarBirthday(QPainter &p)
{
    solid(p);
    QPainterPath moon;
    moon.addEllipse(QPointF(11, 13), 8, 8);
    QPainterPath bite;
    bite.addEllipse(QPointF(15, 10), 7, 7);
    // The crescent is cut as a path because painting a transparent disc over the moon would erase
    // nothing in the default composition mode. The bite opens it to the upper right, where the
    // sparkle goes.
    p.drawPath(moon.subtracted(bite));
    p.drawPath(sparkle(QPointF(18.5, 5), 3));
}

void duplicateCleanup(QPainter &p)
{
    outline(p);
    // The copy behind shows only where the front card leaves it.
    QPainterPath back(QPointF(8.5, 6));
    back.lineTo(QPointF(8.5, 5.5));
    back.quadTo(QPointF(8.5, 3.5), QPointF(10.5, 3.5));
    back.lineTo(QPointF(18.5, 3.5));
    back.quadTo(QPointF(20.5, 3.5), QPointF(20.5, 5.5));
    back.lineTo(QPointF(20.5, 13.5));
    back.quadTo(QPointF(20.5, 15.5), QPointF(18.5, 15.5));
    back.lineTo(QPointF(17.5, 15.5));
    p.drawPath(back);
    // This card has no fill and would not hide lines beneath it. The back card's path therefore
    // stops short of it: at y = 6 above the top edge at 8.5, and at x = 17.5 beside the right edge
    // at 15.5.
    p.drawRoundedRect(QRectF(3.5, 8.5, 12, 12), 2, 2);
    QPainterPath tick(QPointF(6.5, 14.5));
    tick.lineTo(QPointF(8.7, 16.8));
    tick.lineTo(QPointF(12.8, 12.2));
    p.drawPath(tick);
}

void eventTrash(QPainter &p)
{
    outline(p);
    p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    QPainterPath handle(QPointF(9, 6.5));
    handle.lineTo(QPointF(9, 4.5));
    handle.quadTo(QPointF(9, 3.5), QPointF(10, 3.5));
    handle.lineTo(QPointF(14, 3.5));
    handle.quadTo(QPointF(15, 3.5), QPointF(15, 4.5));
    handle.lineTo(QPointF(15, 6.5));
    p.drawPath(handle);
    // The path is open at the top, where the lid line at y = 6.5 closes it. The sides taper by one
    // unit each, and the two ribs below lean inwards with them.
    QPainterPath can(QPointF(6, 6.5));
    can.lineTo(QPointF(7, 19));
    can.quadTo(QPointF(7.2, 20.5), QPointF(8.7, 20.5));
    can.lineTo(QPointF(15.3, 20.5));
    can.quadTo(QPointF(16.8, 20.5), QPointF(17, 19));
    can.lineTo(QPointF(18, 6.5));
    p.drawPath(can);
    p.drawLine(QPointF(10, 10), QPointF(10.3, 17));
    p.drawLine(QPointF(14, 10), QPointF(13.7, 17));
}

void dateCalculator(QPainter &p)
{
    outline(p);
    p.drawRoundedRect(QRectF(4.5, 2.5, 15, 19), 2.5, 2.5);
    p.drawRoundedRect(QRectF(7.5, 5.5, 9, 3.5), 0.8, 0.8);
    // Plus, minus, times and equals on the keys.
    p.drawLine(QPointF(8, 13.5), QPointF(11, 13.5));
    p.drawLine(QPointF(9.5, 12), QPointF(9.5, 15));
    p.drawLine(QPointF(13, 13.5), QPointF(16, 13.5));
    // The cross is centred on x = 9.5, straight below the plus.
    p.drawLine(QPointF(8.4, 16.9), QPointF(10.6, 19.1));
    p.drawLine(QPointF(10.6, 16.9), QPointF(8.4, 19.1));
    p.drawLine(QPointF(13, 17.2), QPointF(16, 17.2));
    p.drawLine(QPointF(13, 19), QPointF(16, 19));
}

void more(QPainter &p)
{
    solid(p);
    // Centres at 5.5, 12 and 18.5 keep the row centred on the grid.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(5.5 + i * 6.5, 12), 2, 2);
}

} // namespace

// Returns 2 for wrong arguments and 1 when the folder or an image cannot be written.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_toolbar_artwork <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Also makes missing parent folders, and succeeds when the folder is already there.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // The names become the file names, and a drawing is written only if it is listed here.
    const std::vector<std::pair<const char *, std::function<void(QPainter &)>>> drawings = {
        {"today", today},
        {"search", search},
        {"memo", memo},
        {"ai", ai},
        {"addEvent", addEvent},
        {"dayView", dayView},
        {"weekView", weekView},
        {"monthView", monthView},
        {"yearView", yearView},
        {"dateBackground", dateBackground},
        {"eventExport", eventExport},
        {"calendarVisibility", calendarVisibility},
        {"imageGallery", imageGallery},
        {"lunarBirthday", lunarBirthday},
        {"duplicateCleanup", duplicateCleanup},
        {"eventTrash", eventTrash},
        {"dateCalculator", dateCalculator},
        {"more", more},
    };
    for (const auto &[name, draw] : drawings) {
        QImage image(kPixels, kPixels, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels; without the fill, leftovers would show in the
        // alpha.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 24-unit grid onto the image. Each image has a new painter, so the scale does
        // not build up and no pen or brush carries over from the previous drawing.
        p.scale(kPixels / 24.0, kPixels / 24.0);
        draw(p);
        // Finishes painting before the image is saved; the painter itself lives until the end of
        // the loop body.
        p.end();
        const QString path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        // The .png suffix selects the format. The first failure stops the run, and images already
        // written stay in the folder.
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
