/*
 * Shows theme-styled text, from plain labels to ones on a rounded container, and lets some of it
 * be selected. A selectable label leaves short text to QLabel and caches its size answers, while
 * long wrapped text is laid out in pieces over many event loop turns and drawn, hit-tested and
 * selected by the label itself. Sizing, painting and the mouse share one small list of layouts,
 * and forgetIfChanged() has to run before any cached answer is used. A press or drag below the
 * lines laid out so far waits in pending_ until a later turn reaches it.
 */
#include "shared/presentation/common/kit/labels.h"

#include "shared/app/long_text_layout.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A long text's share of a turn, so that the frames in between stay smooth.
constexpr qint64 kLayoutStepMs = 3;
// Layouts a long text keeps: the width it shows at, and a few a layout asks about.
constexpr std::size_t kKeptLayouts = 3;

// The text colour of a label on its own container (not the role it would take inside a button).
void setTextColor(QLabel *label, quint32 argb)
{
    label->setForegroundRole(QPalette::WindowText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ui::roleColor(argb));
    label->setPalette(p);
}

// The painter ends when this returns, which it must, because callers go on to QLabel's
// paintEvent() and that opens a painter of its own on the same widget.
void paintContainer(QWidget *widget, quint32 argb, int radius)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(argb));
    p.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

} // namespace

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : Themed(parent)
{
    // Set before the text, so that markup such as "<b>" is shown as typed.
    setTextFormat(Qt::PlainText);
    setText(text);
}

void PlainLabel::setTextStyle(std::optional<ui::TextTheme::Style> style)
{
    style_ = style;
    applyTheme(ui::Theme::read(this));
}

void PlainLabel::applyTheme(const ui::ThemeData &theme)
{
    // Without a style the font stays as it is, whether inherited or set by the owner.
    if (style_)
        setFont(theme.font(*style_));
}

SelectableLabel::SelectableLabel(const QString &text, QWidget *parent) : PlainLabel(text, parent) {}

// Defined here, where LongTextLayout is a complete type, as deleting the layouts held by
// unique_ptr requires.
SelectableLabel::~SelectableLabel() = default;

bool SelectableLabel::event(QEvent *event)
{
    // Before the press is handled, so that it starts a selection.
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseButtonPress) {
        if (isLong()) {
            // Selected by the label itself: Qt's would lay the whole text out at once.
            if (textInteractionFlags() != Qt::NoTextInteraction)
                setTextInteractionFlags(Qt::NoTextInteraction);
            // Has to follow the change of flags, because QLabel resets the focus policy when its
            // text interaction is turned off. Without focus the label would get no keys for
            // copying or selecting all.
            setFocusPolicy(Qt::ClickFocus);
            setCursor(Qt::IBeamCursor);
        } else if (!textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) {
            setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
    }
    return PlainLabel::event(event);
}

SelectableLabel::Inputs SelectableLabel::inputs() const
{
    const QString shown = text();
    Inputs now;
    // The text is compared by address and length, not by content, so the check stays cheap however
    // long it is.
    now.text = shown.constData();
    now.length = shown.size();
    now.wordWrap = wordWrap();
    now.alignment = alignment();
    now.indent = indent();
    now.margin = margin();
    now.contents = contentsMargins();
    now.minimum = minimumSize();
    now.maximum = maximumSize();
    now.policy = sizePolicy();
    now.flags = textInteractionFlags();
    return now;
}

void SelectableLabel::forgetIfChanged() const
{
    const Inputs now = inputs();
    if (now == answeredFor_)
        return;
    answeredFor_ = now;
    // Holding this copy keeps the shared buffer alive and unmodified. Otherwise a new text of the
    // same length could land at the same address and pass for the old one.
    answeredText_ = text();
    sizeHint_.reset();
    minimumSizeHint_.reset();
    heights_.clear();
    forgetLayouts();
}

void SelectableLabel::forgetLayouts() const
{
    layouts_.clear();
    auto *self = const_cast<SelectableLabel *>(this);
    // The selection and the waiting points refer to the text and lines being dropped. A turn
    // already scheduled is not cancelled; it finds no layouts and does nothing.
    self->anchor_ = self->cursor_ = 0;
    self->selecting_ = false;
    self->pending_.reset();
    self->laidSinceStep_ = 0;
}

// Text that does not wrap stays with QLabel at any length.
bool SelectableLabel::isLong() const { return wordWrap() && text().size() > longText; }

QSize SelectableLabel::extra() const
{
    // What QLabel adds around its text: the margin, an indent on the side it aligns to.
    const int m = margin();
    // With a margin of 4, an indent of 10, left alignment and no contents margins, the extra width
    // is 2 * 4 + 10 = 18. This has to agree with linesRect(), or heightForWidth() would lay the
    // text out at a width that painting never uses.
    QSize room(2 * m, 2 * m);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (indent() > 0 && (align & (Qt::AlignLeft | Qt::AlignRight)))
        room.rwidth() += indent();
    if (indent() > 0 && (align & (Qt::AlignTop | Qt::AlignBottom)))
        room.rheight() += indent();
    const QMargins cm = contentsMargins();
    return room + QSize(cm.left() + cm.right(), cm.top() + cm.bottom());
}

QRect SelectableLabel::linesRect() const
{
    const int m = margin();
    // The same sums as in extra(), taken off the box: at a width of 200 with a margin of 4 and a
    // left indent of 10, the lines start at 14 and are 182 wide.
    QRect box = contentsRect().adjusted(m, m, -m, -m);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (indent() > 0) {
        if (align & Qt::AlignLeft)
            box.setLeft(box.left() + indent());
        else if (align & Qt::AlignRight)
            box.setRight(box.right() - indent());
        if (align & Qt::AlignTop)
            box.setTop(box.top() + indent());
        else if (align & Qt::AlignBottom)
            box.setBottom(box.bottom() - indent());
    }
    return box;
}

// Finds or makes the layout for a width and moves it to the front, so the least recently used one
// is dropped. With 300, 280 and 260 kept, asking for 240 drops 260 and leaves 240, 300, 280;
// asking for 280 then gives 280, 240, 300. The reference lasts until a later call drops that
// layout or the inputs change.
ui::LongTextLayout &SelectableLabel::layoutAt(int width) const
{
    forgetIfChanged();
    width = std::max(width, 0);
    auto found = std::find_if(layouts_.begin(), layouts_.end(),
                              [width](const auto &layout) { return layout->width() == width; });
    if (found == layouts_.end()) {
        if (layouts_.size() >= kKeptLayouts)
            layouts_.pop_back();
        layouts_.insert(layouts_.begin(),
                        std::make_unique<ui::LongTextLayout>(text(), font(), width, layoutDirection()));
        // The first piece sets the guess of the whole height.
        layouts_.front()->layOutTo(0.5);
        const_cast<SelectableLabel *>(this)->layOutLater();
    } else if (found != layouts_.begin()) {
        std::rotate(layouts_.begin(), found, found + 1);
    }
    return *layouts_.front();
}

qreal SelectableLabel::linesTop(const ui::LongTextLayout &layout) const
{
    // Placed in its box as QLabel places its text, once the height is known.
    const QRect box = linesRect();
    // Until the layout is complete its height is a guess, and lines placed by it would jump with
    // each new guess, so they start at the top. Once it is known, 60 of text in a box of 100
    // starts 40 down when aligned to the bottom and 20 down when centred.
    if (!layout.complete() || (alignment() & Qt::AlignTop))
        return box.top();
    if (alignment() & Qt::AlignBottom)
        return box.top() + box.height() - layout.height();
    return box.top() + (box.height() - layout.height()) / 2;
}

void SelectableLabel::layOutLater()
{
    // Many callers may ask within a turn, but one timer is enough.
    if (stepping_)
        return;
    stepping_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that the step can schedule the next one. As the timer's context is
        // this label, it does not fire after the label is gone.
        stepping_ = false;
        layOutStep();
    });
}

void SelectableLabel::layOutStep()
{
    if (!isLong() || layouts_.empty())
        return;
    // The layout at the width the label has, else the one asked about last
    // (a label not yet placed): a layout asking at other widths gets guesses.
    const QRect box = linesRect();
    auto shown = std::find_if(layouts_.begin(), layouts_.end(),
                              [&box](const auto &layout) { return layout->width() == box.width(); });
    if (shown == layouts_.end() || !testAttribute(Qt::WA_Resized))
        shown = layouts_.begin();
    ui::LongTextLayout &layout = **shown;
    if (layout.complete()) {
        resolvePending();
        return;
    }
    // The height that layouts have been told so far, rounded as heightForWidth() rounds it, to
    // compare with once the last piece is in.
    const int answered = int(std::ceil(layout.height()));
    const qreal from = layout.laidHeight();
    const int laid = layout.pieceCount();
    const bool more = layout.layOutFor(kLayoutStepMs, piecesPerCall);
    // A paint or press in the same turn lays out no more than the step left.
    laidSinceStep_ = layout.pieceCount() - laid;
    // Only the new strip is repainted. Rounding down at the top and up at the bottom covers partly
    // filled pixels: from 100.4 to 150.2 it starts at 100 and is 51 high.
    update(QRect(box.left(), box.top() + int(std::floor(from)), box.width(),
                 int(std::ceil(layout.laidHeight() - from)) + 1));
    // The parent layout is asked again only at the end, and only if the guess was wrong, not on
    // every turn. When the guess was right the whole label is still repainted, because linesTop()
    // may now move the lines from the top to the centre or bottom.
    if (more)
        layOutLater();
    else if (int(std::ceil(layout.height())) != answered)
        updateGeometry();
    else
        update();
    resolvePending();
}

void SelectableLabel::paintEvent(QPaintEvent *event)
{
    if (!isLong()) {
        PlainLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect box = linesRect();
    // Counted before layoutAt(), which lays out a first piece itself when it makes a new layout.
    // That piece comes off the allowance too: with piecesPerCall at 8, 5 laid by the last step and
    // 1 by layoutAt(), this paint may add 2.
    const int laid = piecesLaidOut();
    ui::LongTextLayout &layout = layoutAt(box.width());
    const QPointF origin(box.left(), linesTop(layout));
    // The exposed area in the layout's own coordinates, where the first line starts at 0.
    const QRectF clip = QRectF(event->rect()).translated(-origin);
    // Lines below those laid out are drawn by the turns that reach them.
    layout.layOutTo(clip.bottom(), piecesPerCall - laidSinceStep_ - (piecesLaidOut() - laid));
    laidSinceStep_ += piecesLaidOut() - laid;
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    // The two ends are put in order, since a drag upwards leaves the cursor before the anchor.
    layout.draw(painter, origin, clip, std::min(anchor_, cursor_), std::max(anchor_, cursor_), palette());
    if (!layout.complete())
        layOutLater();
}

QPointF SelectableLabel::toLines(QPointF point) const
{
    // Without laying out: a layout not yet made starts at the box's top.
    forgetIfChanged();
    const QRect box = linesRect();
    auto found = std::find_if(layouts_.begin(), layouts_.end(),
                              [&box](const auto &layout) { return layout->width() == box.width(); });
    // The same origin as in paintEvent(), so that a point hits the line drawn under it.
    return point - QPointF(box.left(), found == layouts_.end() ? box.top() : linesTop(**found));
}

// Gives the text position at a point in line coordinates, laying out further down if the turn's
// allowance permits. An empty result means the point was not reached: a turn is then already
// scheduled, and the caller keeps the point in pending_.
std::optional<int> SelectableLabel::positionAt(QPointF at) const
{
    const int laid = piecesLaidOut();
    ui::LongTextLayout &layout = layoutAt(linesRect().width());
    const bool reached = layout.layOutTo(at.y(), piecesPerCall - laidSinceStep_ - (piecesLaidOut() - laid));
    const_cast<SelectableLabel *>(this)->laidSinceStep_ += piecesLaidOut() - laid;
    if (!reached) {
        const_cast<SelectableLabel *>(this)->layOutLater();
        return std::nullopt;
    }
    return layout.positionAt(at);
}

void SelectableLabel::resolvePending()
{
    if (!pending_)
        return;
    // Both ends must be laid out before either is resolved: with the anchor at 40 and the cursor
    // at 900, this waits until 900 is reached. A complete layout resolves even points below its
    // last line.
    const qreal lowest = std::max(pending_->anchor ? pending_->anchor->y() : 0.0, pending_->cursor.y());
    ui::LongTextLayout &layout = layoutAt(linesRect().width());
    if (!layout.complete() && layout.laidHeight() < lowest) {
        layOutLater();
        return;
    }
    const Pending pending = *std::exchange(pending_, std::nullopt);
    const int cursor = layout.positionAt(pending.cursor);
    // Without a waiting anchor only the drag's end was out of reach, and the anchor already set
    // stays.
    select(pending.anchor ? layout.positionAt(*pending.anchor) : anchor_, cursor);
    // Released meanwhile: the selection goes where a release sends it.
    QClipboard *clipboard = QApplication::clipboard();
    if (!selecting_ && anchor_ != cursor_ && clipboard->supportsSelection())
        clipboard->setText(selection(), QClipboard::Selection);
}

int SelectableLabel::piecesLaidOut() const
{
    int pieces = 0;
    for (const auto &layout : layouts_)
        pieces += layout->pieceCount();
    return pieces;
}

void SelectableLabel::select(int anchor, int cursor)
{
    if (anchor == anchor_ && cursor == cursor_)
        return;
    anchor_ = anchor;
    cursor_ = cursor;
    update();
}

QString SelectableLabel::selection() const
{
    if (!isLong())
        return selectedText();
    const int from = std::min(anchor_, cursor_);
    return text().mid(from, std::max(anchor_, cursor_) - from);
}

void SelectableLabel::mousePressEvent(QMouseEvent *event)
{
    if (!isLong()) {
        PlainLabel::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        // Other buttons are left to the parents.
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Taken before positionAt(), which may lay out more and so move the origin, so the point is
    // measured against the lines as they were when pressed.
    const QPointF point = toLines(event->position());
    selecting_ = true;
    if (const std::optional<int> at = positionAt(point)) {
        pending_.reset();
        select(*at, *at);
    } else {
        // Both ends wait at the same point. The old selection is cleared meanwhile, and a drag can
        // already move the waiting cursor.
        pending_ = Pending{point, point};
        select(0, 0);
    }
}

void SelectableLabel::mouseMoveEvent(QMouseEvent *event)
{
    if (!isLong()) {
        PlainLabel::mouseMoveEvent(event);
        return;
    }
    if (!selecting_ || !event->buttons().testFlag(Qt::LeftButton))
        return;
    const QPointF point = toLines(event->position());
    if (pending_) {
        // Only the end of the drag moves; a waiting anchor stays where the press was.
        pending_->cursor = point;
        layOutLater();
    } else if (const std::optional<int> at = positionAt(point)) {
        select(anchor_, *at);
    } else {
        // The anchor is already a text position, so only the cursor waits.
        pending_ = Pending{std::nullopt, point};
    }
}

void SelectableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isLong()) {
        PlainLabel::mouseReleaseEvent(event);
        return;
    }
    if (!selecting_ || event->button() != Qt::LeftButton)
        return;
    // If a point is still waiting, resolvePending() sees this flag cleared and copies the
    // selection once it is known.
    selecting_ = false;
    QClipboard *clipboard = QApplication::clipboard();
    if (anchor_ != cursor_ && clipboard->supportsSelection())
        clipboard->setText(selection(), QClipboard::Selection);
}

void SelectableLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!isLong()) {
        PlainLabel::mouseDoubleClickEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The word around the press, found in its neighbourhood (not the whole text).
    // A word below the lines laid out is left to the press there.
    const std::optional<int> found = pending_ ? std::nullopt : positionAt(toLines(event->position()));
    if (!found) {
        selecting_ = false;
        return;
    }
    const int at = *found;
    const QString shown = text();
    constexpr int kAround = 256;
    const int from = std::max(0, at - kAround);
    // At position 1000 this looks at 744 to 1256, and the boundaries found are shifted back by
    // 744. A word reaching beyond the window is selected only up to the window's edge.
    const QStringView near = QStringView(shown).mid(from, std::min<qsizetype>(shown.size(), at + kAround) - from);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, near);
    words.setPosition(at - from);
    // In "hello world" a press at 8 gives 6 and 11, the word "world". A press exactly on a
    // boundary starts there and takes what follows it.
    const qsizetype start = words.isAtBoundary() ? words.position() : words.toPreviousBoundary();
    words.setPosition(at - from);
    const qsizetype end = words.toNextBoundary();
    // With no boundary after the press, as at the very end of the text, the finder returns -1 and
    // the selection stays as it was.
    if (start >= 0 && end > start)
        select(from + int(start), from + int(end));
    // The moves and the release that follow a double click then leave the selected word alone.
    selecting_ = false;
}

void SelectableLabel::keyPressEvent(QKeyEvent *event)
{
    if (!isLong()) {
        PlainLabel::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy) && anchor_ != cursor_) {
        QApplication::clipboard()->setText(selection());
    } else if (event->matches(QKeySequence::SelectAll)) {
        // A point still waiting would otherwise replace the full selection in a later turn.
        // Selecting everything needs no layout, as it only sets positions.
        pending_.reset();
        select(0, int(text().size()));
    } else {
        event->ignore();
    }
}

int SelectableLabel::heightForWidth(int width) const
{
    forgetIfChanged();
    if (isLong()) {
        const QSize room = extra();
        return std::max(int(std::ceil(layoutAt(width - room.width()).height())) + room.height(), minimumHeight());
    }
    for (const auto &[w, h] : heights_)
        if (w == width)
            return h;
    const int height = PlainLabel::heightForWidth(width);
    // Layouts ask for a few widths (with and without a scroll bar, say).
    if (heights_.size() >= 8)
        heights_.removeFirst();
    heights_.append({width, height});
    return height;
}

QSize SelectableLabel::sizeHint() const
{
    forgetIfChanged();
    if (isLong()) {
        // As QLabel tries a wrapped text first: some 80 characters wide.
        const int width = std::min(fontMetrics().averageCharWidth() * 80, maximumWidth());
        const QSize room = extra();
        // Passes through heightForWidth() with the surroundings added, so that the layout is made
        // at exactly the width chosen above.
        return QSize(width + room.width(), heightForWidth(width + room.width())).expandedTo(minimumSize());
    }
    if (!sizeHint_)
        sizeHint_ = PlainLabel::sizeHint();
    return *sizeHint_;
}

QSize SelectableLabel::minimumSizeHint() const
{
    forgetIfChanged();
    if (isLong()) {
        // Its words break anywhere: a character wide, a line high at the least.
        const QFontMetrics metrics = fontMetrics();
        return (QSize(metrics.averageCharWidth(), metrics.height()) + extra()).expandedTo(minimumSize());
    }
    if (!minimumSizeHint_)
        minimumSizeHint_ = PlainLabel::minimumSizeHint();
    return *minimumSizeHint_;
}

void SelectableLabel::changeEvent(QEvent *event)
{
    // A font, style, direction or margin change resizes the text.
    answeredFor_ = {};
    answeredText_.clear();
    sizeHint_.reset();
    minimumSizeHint_.reset();
    heights_.clear();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::LayoutDirectionChange)
        forgetLayouts();
    PlainLabel::changeEvent(event);
}

Heading::Heading(ui::TextTheme::Style style, const QString &text, QWidget *parent) : PlainLabel(text, parent)
{
    setTextStyle(style);
}

Badge::Badge(const QString &text, int radius, QWidget *parent) : PlainLabel(text, parent), radius_(radius)
{
    setAlignment(Qt::AlignCenter);
    // Runs Badge's own applyTheme(), as the call comes from Badge's constructor, so the text
    // colour is set along with the font.
    setTextStyle(ui::TextTheme::labelLarge);
}

void Badge::applyTheme(const ui::ThemeData &theme)
{
    PlainLabel::applyTheme(theme);
    setTextColor(this, theme.scheme().onSecondaryContainer);
}

void Badge::paintEvent(QPaintEvent *event)
{
    // The container goes first, or it would cover the text.
    paintContainer(this, ui::Theme::read(this).scheme().secondaryContainer, radius_);
    PlainLabel::paintEvent(event);
}

MessageBar::MessageBar(QWidget *parent) : PlainLabel(parent)
{
    setWordWrap(true);
    // The container fills the whole widget, so these margins are the space between its edge and
    // the text.
    setContentsMargins(16, 12, 16, 12);
    // No text style is set here, which would have applied the theme, so the text colour is set by
    // this call.
    applyTheme(ui::Theme::read(this));
}

void MessageBar::applyTheme(const ui::ThemeData &theme)
{
    PlainLabel::applyTheme(theme);
    setTextColor(this, theme.scheme().onInverseSurface);
}

void MessageBar::paintEvent(QPaintEvent *event)
{
    paintContainer(this, ui::Theme::read(this).scheme().inverseSurface, 4);
    PlainLabel::paintEvent(event);
}
