/*
 * Lines up labels in a row by the pixels their text paints rather than by font metrics alone. A
 * label builds keys for its text and optional reference and asks a cache, which draws a new key
 * off screen on a later event loop turn and scans the image for ink. The result becomes an offset
 * on the baseline the label reports, and a signal makes the row place its children again. A
 * generation number discards answers that arrive for outdated keys.
 */
#include "shared/presentation/calendar/dates/calendar_strip_bottom_aligned_text.h"

#include "shared/app/accessibility.h"

#include <QEvent>
#include <QImage>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QWindow>
#include <cmath>

// The separators keep neighbouring fields apart, and 17 significant digits keep different doubles
// different. A single arg() call fills the places in one pass, so a %2 inside the text stays text.
QString InkBaselineKey::id() const
{
    // QFont::key names family, size, weight, style and the spacing settings.
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4\x1f%5\x1f%6")
        .arg(text, font.key(), QString::number(textScale, 'g', 17), QString::number(pixelRatio, 'g', 17),
             QString::number(int(direction)), locale);
}

std::optional<InkBaseline> measureInkBaseline(const InkBaselineKey &key)
{
    // The negated comparison refuses NaN as well as zero and negative ratios.
    if (key.text.isEmpty() || !(key.pixelRatio > 0))
        return std::nullopt;
    const QFont font = ui::TextMeasurer(key.textScale).resolve(key.font);

    QTextLayout layout(key.text, font);
    QTextOption option;
    option.setTextDirection(key.direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return std::nullopt;
    }
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const double alphabetic = line.ascent();
    const double width = line.naturalTextWidth();
    const double height = line.height();

    const double ratio = key.pixelRatio;
    // Room for ink outside the line box, rounded up to whole device pixels so that it does not
    // shift the glyphs against the pixel grid. Height 20 at ratio 1.5 gives 5 * 1.5 = 7.5, then 8
    // / 1.5 = 5.33.
    const double pad = std::ceil(std::max(height / 4, 4.0) * ratio) / ratio;
    const int imageWidth = int(std::ceil((width + 2 * pad) * ratio));
    const int imageHeight = int(std::ceil((height + 2 * pad) * ratio));
    if (imageWidth <= 0 || imageHeight <= 0)
        return std::nullopt;

    // Drawn straight into an image of that many device pixels, scaled by the ratio.
    QImage image(imageWidth, imageHeight, QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    // A new QImage holds undefined bytes; without this the alpha scan could find ink anywhere.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(ratio, ratio);
        painter.setPen(Qt::black);
        layout.draw(&painter, QPointF(pad, pad));
    }

    // Only the alpha bytes count; a row is left at its first inked pixel.
    int topRow = -1;
    int bottomRow = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // The format stores bytes as R, G, B, A, so alpha is the fourth.
            if (row[x * 4 + 3] != 0) {
                if (topRow < 0)
                    topRow = y;
                bottomRow = y;
                break;
            }
        }
    }
    if (topRow < 0)
        return std::nullopt;
    // Back to logical pixels without the padding; + 1 gives the lower edge of the last inked row.
    // Ratio 2, pad 5 and rows 16 to 37 give top 8 - 5 = 3 and bottom 19 - 5 = 14.
    return InkBaseline{alphabetic, topRow / ratio - pad, (bottomRow + 1) / ratio - pad};
}

double inkBaselineOffset(const std::optional<InkBaseline> &label, const std::optional<InkBaseline> &reference)
{
    if (!label)
        return 0;
    if (!reference)
        return label->bottom - label->alphabetic;
    // Label ink 6..12 on baseline 12 with reference ink 2..12: centre 9 plus half the height 5 is
    // 14, so the offset is 2.
    return (label->top + label->bottom + reference->bottom - reference->top) / 2 - label->alphabetic;
}

InkBaselineCache::InkBaselineCache(Measure measure) : measure_(std::move(measure)) {}

InkBaselineCache &InkBaselineCache::shared()
{
    static InkBaselineCache cache;
    return cache;
}

bool InkBaselineCache::isPending(const InkBaselineKey &key) const
{
    const auto it = entries_.constFind(key.id());
    return it != entries_.constEnd() && !it->result.isCompleted();
}

Task<std::optional<InkBaseline>> InkBaselineCache::measurement(const InkBaselineKey &key)
{
    const QString id = key.id();
    auto it = entries_.find(id);
    if (it != entries_.end()) {
        // Splicing moves the node itself, so the iterator stored in the entry stays valid.
        order_.splice(order_.end(), order_, it->use);
        return it->result.wait();
    }
    order_.push_back(id);
    Entry entry{std::prev(order_.end()), Result()};
    Result result = entry.result;
    entries_.insert(id, std::move(entry));
    // Drawing text into an image is costly: it runs once per key, on a later turn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [measure = measure_, key, result]() mutable {
            // A throwing measurement must still complete the result, or the labels awaiting it
            // would never resume.
            std::optional<InkBaseline> value;
            try {
                value = measure(key);
            } catch (...) {
                value.reset();
            }
            result.complete(value);
        },
        Qt::QueuedConnection);
    // The 129th key drops the front one; the new key is at the back and survives. A dropped
    // measurement still running completes for its waiters, as the queued call holds its own
    // result.
    while (entries_.size() > maxEntries) {
        entries_.remove(order_.front());
        order_.pop_front();
    }
    return result.wait();
}

CalendarStripBottomAlignedText::CalendarStripBottomAlignedText(Text text, std::optional<Text> reference,
                                                               QWidget *parent, InkBaselineCache *cache)
    : ui::View(parent), text_(std::move(text)), reference_(std::move(reference)),
      cache_(cache ? cache : &InkBaselineCache::shared())
{
    setAttribute(Qt::WA_TranslucentBackground);
    markNeedsRebuild();
}

// A change of colour alone yields the same keys, so rebuild() starts no measurement and the offset
// stays.
void CalendarStripBottomAlignedText::setText(Text text, std::optional<Text> reference)
{
    text_ = std::move(text);
    reference_ = std::move(reference);
    updateGeometry();
    update();
    markNeedsRebuild();
}

QFont CalendarStripBottomAlignedText::resolvedFont() const { return measurer_.resolve(text_.font); }

double CalendarStripBottomAlignedText::ownBaseline() const
{
    return measurer_.measure(text_.text, resolvedFont()).ascent;
}

QSize CalendarStripBottomAlignedText::sizeHint() const
{
    const ui::TextMetrics metrics = measurer_.measure(text_.text, resolvedFont());
    return QSize(int(std::ceil(metrics.width)), int(std::ceil(metrics.height)));
}

// Repaints without a geometry update, because BaselineRow::relayout() calls this and would
// otherwise be asked to lay out again.
void CalendarStripBottomAlignedText::setPaintShift(double shift)
{
    if (shift == shift_)
        return;
    shift_ = shift;
    update();
}

InkBaselineKey CalendarStripBottomAlignedText::keyOf(const Text &text) const
{
    InkBaselineKey key;
    key.text = text.text;
    key.font = text.font;
    // The key has to carry the bold weight itself, because measureInkBaseline() builds its
    // measurer from the text scale alone.
    if (measurer_.boldText() && key.font.weight() < QFont::Bold)
        key.font.setWeight(QFont::Bold);
    key.textScale = measurer_.textScale();
    const QWindow *window = this->window() ? this->window()->windowHandle() : nullptr;
    key.pixelRatio = window ? window->devicePixelRatio() : devicePixelRatioF();
    key.direction = layoutDirection();
    key.locale = locale().name();
    return key;
}

void CalendarStripBottomAlignedText::rebuild()
{
    const ui::TextMeasurer measurer = ui::TextMeasurer::of(this);
    if (measurer.textScale() != measurer_.textScale() || measurer.boldText() != measurer_.boldText()) {
        measurer_ = measurer;
        updateGeometry();
    }
    const InkBaselineKey label = keyOf(text_);
    std::optional<InkBaselineKey> reference;
    if (reference_)
        reference = keyOf(*reference_);
    const QString pair = label.id() + QChar(0x1e) + (reference ? reference->id() : QString());
    if (lastPair_ == pair)
        return;
    lastPair_ = pair;
    // Raised before the new run starts, so that a run still awaiting the former keys finds itself
    // outdated.
    ++generation_;
    // An offset measured for other ink must not linger; the ordinary baseline is reported
    // meanwhile.
    if (offset_ != 0) {
        offset_ = 0;
        emit baselineChanged();
    }
    runDetached(updateMeasurement(label, reference, generation_));
}

Task<> CalendarStripBottomAlignedText::updateMeasurement(InkBaselineKey label, std::optional<InkBaselineKey> reference,
                                                         quint64 generation)
{
    ui::ViewGuard guard(this);
    InkBaselineCache *cache = cache_;
    // Both measurements start before either is awaited, so they run together.
    Task<std::optional<InkBaseline>> labelTask = cache->measurement(label);
    std::optional<Task<std::optional<InkBaseline>>> referenceTask;
    if (reference)
        referenceTask.emplace(cache->measurement(*reference));
    const std::optional<InkBaseline> labelInk = co_await std::move(labelTask);
    std::optional<InkBaseline> referenceInk;
    if (referenceTask)
        referenceInk = co_await std::move(*referenceTask);
    // The label may have gone or changed keys during the waits. The guard comes first, as
    // generation_ belongs to the label.
    if (!guard || generation != generation_)
        co_return;
    const double offset = reference && !referenceInk ? inkBaselineOffset(labelInk, std::nullopt)
                                                     : inkBaselineOffset(labelInk, referenceInk);
    if (offset == offset_)
        co_return;
    offset_ = offset;
    updateGeometry();
    emit baselineChanged();
}

bool CalendarStripBottomAlignedText::event(QEvent *event)
{
    // A new screen (another pixel ratio) or locale measures again.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::LocaleChange ||
        event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::Show)
        markNeedsRebuild();
    return ui::View::event(event);
}

void CalendarStripBottomAlignedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(resolvedFont());
    painter.setPen(text_.color);
    // offset_ is left out here: it moves the box within the row, while the text keeps its place in
    // the box.
    painter.drawText(QPointF(0, ownBaseline() + shift_), text_.text);
}

BaselineRow::BaselineRow(int spacing, QWidget *parent) : QWidget(parent), spacing_(spacing) {}

// setParent() hides the widget and the layout leaves hidden ones out, so show() has to come before
// relayout().
void BaselineRow::addWidget(QWidget *widget)
{
    widget->setParent(this);
    widgets_.append(widget);
    if (auto *text = qobject_cast<CalendarStripBottomAlignedText *>(widget))
        connect(text, &CalendarStripBottomAlignedText::baselineChanged, this, [this] { relayout(); });
    widget->show();
    updateGeometry();
    relayout();
}

// Heights 16 and 20 with baselines 12 and 20 give 20 above the common line and 4 below, so the
// tops are 8 and 0 and the row is 24 high.
BaselineRow::Placement BaselineRow::place(const QList<Item> &items, double spacing)
{
    double above = 0;
    double below = 0;
    for (const Item &item : items) {
        above = std::max(above, item.baseline);
        below = std::max(below, item.size.height() - item.baseline);
    }
    Placement placement;
    double x = 0;
    for (const Item &item : items) {
        placement.positions.append(QPointF(x, above - item.baseline));
        x += item.size.width() + spacing;
    }
    // Takes off the spacing added after the last item; an empty row has none.
    placement.size = QSizeF(items.isEmpty() ? 0 : x - spacing, above + below);
    return placement;
}

QList<BaselineRow::Item> BaselineRow::items() const
{
    QList<Item> items;
    for (QWidget *widget : widgets_) {
        // isHidden() reads the child's own state, so children count even before the row itself is
        // shown.
        if (widget->isHidden())
            continue;
        const QSize size = widget->sizeHint();
        double baseline = size.height();
        if (auto *text = qobject_cast<CalendarStripBottomAlignedText *>(widget))
            baseline = text->reportedBaseline();
        items.append(Item{QSizeF(size), baseline});
    }
    return items;
}

QSize BaselineRow::sizeHint() const
{
    const QSizeF size = place(items(), spacing_).size;
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void BaselineRow::relayout()
{
    const Placement placement = place(items(), spacing_);
    int index = 0;
    for (QWidget *widget : widgets_) {
        // Must skip exactly as items() does, or index would pick another widget's place.
        if (widget->isHidden())
            continue;
        const QPointF at = placement.positions.at(index++);
        // Widgets sit on whole pixels; a strip text draws the fraction itself,
        // so the baselines meet exactly. One pixel more holds the shifted text.
        const int top = int(std::floor(at.y()));
        QSize size = widget->sizeHint();
        if (auto *text = qobject_cast<CalendarStripBottomAlignedText *>(widget)) {
            // At y = 7.4 the widget sits at 7 and draws 0.4 lower.
            text->setPaintShift(at.y() - top);
            size.rheight() += 1;
        }
        widget->setGeometry(QRect(QPoint(qRound(at.x()), top), size));
    }
    updateGeometry();
}

void BaselineRow::resizeEvent(QResizeEvent *) { relayout(); }

// The row has no QLayout, so a child's updateGeometry() arrives as a LayoutRequest, and the
// children have to be placed here.
bool BaselineRow::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(event);
}
