/*
 * Shows a hint card with an arrow until its id is recorded as dismissed in the store. resolve()
 * takes the store's cached answer or waits for a later one, showBubble() sets the target state and
 * moves the switch, and each change of the switch passes through applySwitch(). Size queries and
 * painting go by takesRoom(), so the bubble keeps its room until the fade-out has ended. The frame
 * is a child placed by hand, while its shadow is painted by the bubble itself, since it falls
 * outside the frame.
 */
#include "shared/presentation/common/dialogs/hint_bubble.h"

#include "shared/app/paint_effect.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/popover_surface.h"
#include "shared/services/storage/hint_bubble_store.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>

namespace {

// Inside the card: its 1-pixel edge and then the room around the row.
constexpr int kBorder = 1;
constexpr int kPadLeft = 14, kPadTop = 12, kPadRight = 8, kPadBottom = 12;
constexpr int kIconDisc = 24, kIconGlyph = 14, kIconDrop = 1;
constexpr int kIconGap = 10, kCloseGap = 4, kCloseSide = 32, kCloseGlyph = 16;
constexpr double kTextSize = 14, kTextLineHeight = 1.35;
constexpr int kMessageLines = 1000;

bool isDark(const ui::ThemeData &theme) { return theme.theme.brightness == Brightness::dark; }

// The light bulb on its tinted disc.
class BulbIcon : public QWidget {
public:
    // One pixel taller than the disc, 24 by 25, because the disc is drawn a pixel down from the
    // top.
    explicit BulbIcon(QWidget *parent) : QWidget(parent) { setFixedSize(kIconDisc, kIconDisc + kIconDrop); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor primary = ui::roleColor(ui::Theme::read(this).scheme().primary);
        QColor disc = primary;
        disc.setAlphaF(0.14f);
        const QRectF box(0, kIconDrop, kIconDisc, kIconDisc);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(box);
        const double inset = (kIconDisc - kIconGlyph) / 2.0;
        paintGlyph(p, Glyph::lightbulb, box.adjusted(inset, inset, -inset, -inset), primary);
    }
};

// The arrow under the card: filled in the card's colour a pixel up into the
// card, so the card's edge does not show across its base, and edged on its two
// slanted sides only.
void paintHintArrow(QPainter &p, const QRectF &box, const QColor &fill, const QColor &stroke)
{
    const double w = box.width(), h = box.height();
    p.save();
    p.translate(box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(0, -1);
    body.lineTo(w / 2, h);
    body.lineTo(w, -1);
    body.closeSubpath();
    p.fillPath(body, fill);
    // Left open, so stroking it draws no line across the base; in an 18 by 9 box the tip is at (9,
    // 9).
    QPainterPath edge;
    edge.moveTo(0, 0);
    edge.lineTo(w / 2, h);
    edge.lineTo(w, 0);
    p.strokePath(edge, QPen(stroke, 1));
    p.restore();
}

} // namespace

// The card and its arrow; the row lies inside the card.
class HintBubble::Frame : public QWidget {
public:
    explicit Frame(QWidget *parent) : QWidget(parent) {}

    QColor fill, border;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card(0, 0, width(), height() - HintBubble::arrowHeight);
        // The edge's centre line half a pixel in, so the whole pixel shows.
        const QRectF edge = card.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(border, kBorder));
        p.setBrush(fill);
        // The radius shrinks by the same half pixel as the rectangle, so with half the pen's width
        // added the outer rim keeps the full 14.
        p.drawRoundedRect(edge, HintBubble::cardRadius - 0.5, HintBubble::cardRadius - 0.5);
        paintHintArrow(p, QRectF(HintBubble::arrowLeft, card.bottom(), HintBubble::arrowWidth, HintBubble::arrowHeight),
                       fill, border);
    }
};

// A store passed in is not owned and has to outlive the bubble. resolve() runs while constructing_
// is still set, so a hint already known to be open appears at once instead of fading in.
HintBubble::HintBubble(QString hintId, QString message, int maxWidth, QWidget *parent, HintBubbleStore *store)
    : View(parent), hintId_(std::move(hintId)), message_(std::move(message)), maxWidth_(maxWidth),
      store_(store ? store : &HintBubbleStore::instance())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(QStringLiteral("hidden"));
    placeholder_->setFixedSize(0, 0);

    frame_ = new Frame(this);
    auto *row = new QHBoxLayout(frame_);
    // The bottom margin also takes in the arrow's height, because the frame spans card and arrow
    // but the row belongs in the card.
    row->setContentsMargins(kBorder + kPadLeft, kBorder + kPadTop, kBorder + kPadRight,
                            kBorder + kPadBottom + arrowHeight);
    row->setSpacing(0);
    icon_ = new BulbIcon(frame_);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addSpacing(kIconGap);
    text_ = new ElidedLabel(message_, kMessageLines, frame_);
    text_->setObjectName(QStringLiteral("hint-bubble-message"));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setLineHeight(kTextLineHeight);
    row->addWidget(text_, 1, Qt::AlignTop);
    row->addSpacing(kCloseGap);
    close_ = new IconButton(Glyph::clear, viewStrings(this).t(QStringLiteral("common.close")), kCloseGlyph, frame_);
    close_->setFixedSize(kCloseSide, kCloseSide);
    row->addWidget(close_, 0, Qt::AlignTop);
    connect(close_, &QAbstractButton::clicked, this, [this] { close(); });

    effect_ = ui::PaintTransformEffect::on(frame_);
    effect_->setAnchor(Qt::AlignLeft | Qt::AlignBottom);
    switch_.setOnChanged([this] { applySwitch(); });
    // Fading in ends here too, so visible_ is checked: only a finished fade-out hides the frame
    // and gives up its room.
    switch_.setOnFinished([this] {
        if (!visible_) {
            frame_->hide();
            updateGeometry();
            update();
        }
    });

    frame_->hide();
    resolve();
    constructing_ = false;
    markNeedsRebuild();
    rebuildIfNeeded();
}

HintBubble::~HintBubble() = default;

// A new text under the same id leaves the shown state alone; only another id asks the store again.
void HintBubble::setHint(QString hintId, QString message)
{
    const bool otherHint = hintId != hintId_;
    hintId_ = std::move(hintId);
    if (message != message_) {
        message_ = std::move(message);
        text_->setText(message_);
        updateGeometry();
    }
    if (otherHint)
        resolve();
}

QWidget *HintBubble::bubble() const { return takesRoom() ? frame_ : nullptr; }

QColor HintBubble::cardColor(bool dark) { return ui::roleColor(ui::tokens::hintCard.of(dark)); }

QColor HintBubble::borderColor(const QColor &outlineVariant, bool dark)
{
    QColor c = outlineVariant;
    c.setAlphaF(dark ? 0.5f : 0.7f);
    return c;
}

void HintBubble::resolve()
{
    frame_->setObjectName(QStringLiteral("hint-bubble-") + hintId_);
    close_->setObjectName(QStringLiteral("hint-bubble-close-") + hintId_);
    // The answer has three states: true for dismissed, false for open, none for not yet known. The
    // comparison with false below holds only for the second.
    const std::optional<bool> answer = store_->cached(hintId_);
    // Not known yet: hidden until the store answers.
    const bool visible = answer == false;
    if (visible != visible_)
        showBubble(visible, !constructing_);
    if (answer)
        return;
    // The values go in as parameters, which the coroutine keeps in its own frame; captures would
    // be lost with the temporary lambda. After the wait the bubble may be gone or hold another id,
    // so the guard is tested first, before self is touched.
    runDetached([](HintBubble *self, HintBubbleStore *store, QString id) -> Task<> {
        ui::ViewGuard guard(self);
        auto asking = store->isDismissed(id);
        const bool closed = co_await std::move(asking);
        if (!guard || self->hintId_ != id || closed)
            co_return;
        self->showBubble(true, true);
    }(this, store_, hintId_));
}

void HintBubble::close()
{
    // The fade-out starts without waiting for the store to record the dismissal.
    showBubble(false, true);
    runDetached(store_->dismiss(hintId_));
}

void HintBubble::showBubble(bool visible, bool animate)
{
    visible_ = visible;
    placeholder_->setVisible(!visible);
    if (visible) {
        frame_->show();
        placeChildren();
    }
    if (!animate)
        switch_.setProgress(visible ? 1.0 : 0.0);
    else if (visible)
        switch_.forward();
    else
        switch_.reverse();
    // With the progress already at 0 nothing is left to fade, so the frame goes now; otherwise it
    // stays until the finished callback hides it.
    if (!visible && switch_.progress() == 0)
        frame_->hide();
    updateGeometry();
    update();
}

bool HintBubble::takesRoom() const { return visible_ || switch_.progress() > 0; }

void HintBubble::applySwitch()
{
    // At 0 the scale is 0.96, at 0.5 it is 0.98 and at 1 the card has its full size. The bubble is
    // repainted as well because its shadow follows the same value.
    const double value = switch_.value();
    effect_->set(value, scaleFrom + (1 - scaleFrom) * value);
    update();
}

// With the default maximum, a width of 400 gives 320, as 368 would be free; 300 gives 268, and
// below 32 the result is 0 rather than negative.
int HintBubble::bubbleWidth(int width) const { return qMax(0, qMin(maxWidth_, width - 2 * sideInset)); }

// The widths taken off must match the row built in the constructor, or the text would wrap
// differently from what is measured here. A bubble of 320 leaves 226 for the text; a single line
// of 19 pixels is lower than the 32 pixel close button, so the card is 2 + 12 + 32 + 12 = 58 high.
int HintBubble::cardHeight(int bubbleWidth) const
{
    const int textWidth = bubbleWidth - 2 * kBorder - kPadLeft - kPadRight - kIconDisc - kIconGap - kCloseGap - kCloseSide;
    const int text = text_->heightForWidth(qMax(1, textWidth));
    const int row = std::max({kIconDisc + kIconDrop, text, kCloseSide});
    return 2 * kBorder + kPadTop + row + kPadBottom;
}

QSize HintBubble::sizeHint() const
{
    if (!takesRoom())
        return QSize(0, 0);
    const int width = maxWidth_ + 2 * sideInset;
    return QSize(width, heightForWidth(width));
}

QSize HintBubble::minimumSizeHint() const { return QSize(0, 0); }

int HintBubble::heightForWidth(int width) const
{
    if (!takesRoom())
        return 0;
    return cardHeight(bubbleWidth(width)) + arrowHeight + bottomInset;
}

void HintBubble::placeChildren()
{
    const int w = bubbleWidth(width());
    frame_->setGeometry(sideInset, 0, w, cardHeight(w) + arrowHeight);
}

void HintBubble::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    placeChildren();
}

void HintBubble::rebuild()
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    const bool dark = isDark(theme);
    frame_->fill = cardColor(dark);
    frame_->border = borderColor(ui::roleColor(theme.scheme().outlineVariant), dark);
    text_->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, kTextSize, QFont::Medium));
    text_->setColor(ui::roleColor(theme.scheme().onSurface));
    applySwitch();
    placeChildren();
    updateGeometry();
    // The frame and the icon paint themselves, so each needs its own update to show new colours.
    frame_->update();
    icon_->update();
}

void HintBubble::paintEvent(QPaintEvent *)
{
    if (!takesRoom() || frame_->isHidden())
        return;
    // The card's shadow, outside the card where the insets leave room for it.
    QPainter p(this);
    const bool dark = isDark(ui::Theme::read(this));
    const QRectF card(frame_->geometry().adjusted(0, 0, 0, -arrowHeight));
    QPainterPath shape;
    shape.addRoundedRect(card, cardRadius, cardRadius);
    // Fades the shadow along with the card, since the frame's effect does not reach what the
    // bubble paints itself.
    p.setOpacity(switch_.value());
    paintSurfaceShadows(p, shape, {SurfaceShadow{ui::shade(dark ? 0.32 : 0.16), QPointF(0, 8), 18}});
}
