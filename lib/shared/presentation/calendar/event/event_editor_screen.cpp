// The event editor's screen: the title bar, the rows of fields and the
// bottom bar, made once and brought up to date on every rebuild.
#include "shared/presentation/calendar/event/event_editor_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/models/event_limits.h"
#include "shared/presentation/calendar/event/event_collaboration_banner.h"
#include "shared/presentation/calendar/event/event_creation_views.h"
#include "shared/presentation/calendar/event/event_creation_voice_button.h"
#include "shared/presentation/calendar/event/event_editor_controller.h"
#include "shared/presentation/calendar/event/event_editor_screen_p.h"
#include "shared/presentation/calendar/event/event_editor_toolbar.h"
#include "shared/presentation/calendar/event/event_image_attachment_strip.h"
#include "shared/presentation/calendar/event/event_recurrence_text.h"
#include "shared/presentation/calendar/event/event_smart_input_views.h"
#include "shared/presentation/calendar/event/event_time_section.h"
#include "shared/presentation/calendar/event/event_timezone_summary.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/flow_layout.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/creation/event_creation_fields.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/recurrence/recurrence_rule_view.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"
#include "shared/utils/text.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace event_editor_presets;

// ---- Small parts ---------------------------------------------------------------------------

EventInputActions::EventInputActions(QWidget *textActions, QWidget *historyAction, QWidget *parent)
    : QWidget(parent), textActions_(textActions), historyAction_(historyAction)
{
    // The size is fixed because the two groups inside are placed by hand in place(); no layout
    // reserves room for them.
    setFixedSize(kSize, kSize);
    // Reparenting makes this widget the owner of both groups and makes the coordinates used in
    // place() relative to it.
    textActions_->setParent(this);
    historyAction_->setParent(this);
    // Each change of the animation's value runs place() again, so the positions are derived from
    // that value and not stored anywhere.
    animation_.setOnChanged([this] { place(); });
    place();
}

void EventInputActions::setHasText(bool hasText)
{
    // The sections call this on every rebuild, so an unchanged answer must return here or the
    // slide would be started again each time.
    if (hasText == hasText_)
        return;
    hasText_ = hasText;
    if (hasText)
        animation_.forward();
    else
        animation_.reverse();
    // Placed at once as well, so that the pointer flags, which follow hasText_ and not the
    // animation, switch before the first step of the slide.
    place();
}

void EventInputActions::resizeEvent(QResizeEvent *) { place(); }

// Derives both positions from the animation value. At 0 the text actions are at y = -32 and the
// history action at y = 8; at 0.5 they are at -16 and 20; at 1 they are at 0 and 32. Both groups
// keep their own size and sit against the right edge, so width() must be set before this runs.
void EventInputActions::place()
{
    const double value = animation_.value();
    const QSize textSize = textActions_->sizeHint();
    const QSize historySize = historyAction_->sizeHint();
    // At value 0 the text actions are truly hidden and not merely moved out of the way, which also
    // keeps their buttons out of the tab order.
    textActions_->setVisible(value > 0);
    textActions_->setGeometry(width() - textSize.width(), int(std::lround((value - 1) * 32)), textSize.width(),
                              textSize.height());
    // Only the actions for text that is there take the pointer and are announced.
    textActions_->setAttribute(Qt::WA_TransparentForMouseEvents, !hasText_);
    // The search goes through all descendants on each call, so a button added to the group later
    // gets the flag at the next placement.
    for (QWidget *child : textActions_->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents, !hasText_);
    textActions_->setAccessibleName(hasText_ ? QString() : QStringLiteral(" "));
    historyAction_->setGeometry(width() - historySize.width(), int(std::lround(value * 24 + 8)), historySize.width(),
                                historySize.height());
}

// Draws from (0, 0) of the painter's current coordinates; the caller moves the origin first.
// EmojiButton translates to its square before calling this.
void paintEmojiPlaceholderBorder(QPainter &painter, const QSizeF &size, const QColor &color)
{
    QPainterPath outline;
    // The inset of half a unit puts the centre of the 1-wide pen inside the edge, so the stroke
    // stays within the size. For 22 x 22 the outline runs from 0.5 to 21.5.
    outline.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // Dashes of 3 every 5 units along the outline, from its start (a 1-wide
    // pen counts its pattern in units).
    QPen pen(color, 1, Qt::CustomDashLine, Qt::FlatCap);
    pen.setDashPattern({3, 2});
    // The state is saved and restored because the caller goes on painting with the same painter,
    // and the dashed pen must not leak into what it draws next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

EventEditorDivider::EventEditorDivider(QWidget *parent) : Themed(parent)
{
    // One unit high but painted with a thinner line, so the divider takes a whole unit in the
    // column whatever the stroke is.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EventEditorDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::roleColor(ui::Theme::read(this).scheme().outlineVariant), 0.5));
    // Inset by 20 on both sides, the side margin that most of the rows use. In a form 400 wide the
    // line runs from 20 to 380.
    p.drawLine(QPointF(20, 0.5), QPointF(width() - 20, 0.5));
}

namespace {

// The tap area of a menu choice: the label and the chevron side by side.
class ChoiceButton : public QAbstractButton {
public:
    // The button holds its label and chevron as child widgets in a layout that EventMenuChoice
    // installs afterwards; the class itself paints no text.
    explicit ChoiceButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // Follows the layout once there is one, so a long label makes the button larger. Until then it
    // asks for a 44 x 44 tap area.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(44, 44); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At rest nothing is painted, and the children show on the form's own background. The
        // highlight appears on keyboard focus or while pressed.
        if (!hasFocus() && !isDown())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = ui::roleColor(ui::Theme::read(this).scheme().onSurface, isDown() ? 0.10 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The highlight is 6 shorter at the top and at the bottom than the tap area, so a 44-high
        // choice shows a band 32 high.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 6, 0, -6), 8, 8);
    }
};

// The title's emoji, or the dashed placeholder with a plus.
class EmojiButton : public ui::Themed<QAbstractButton> {
public:
    // The button's text() is the emoji itself. TitleSection::update sets it, and an empty text
    // selects the placeholder in paintEvent.
    explicit EmojiButton(QWidget *parent) : Themed(parent)
    {
        setObjectName(QStringLiteral("event-emoji"));
        setFixedSize(24, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The colours are read from the theme while painting, so a theme change needs no more than a
    // repaint.
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        const ui::ThemeData &theme = ui::Theme::read(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A chosen emoji is drawn alone and the method returns before the placeholder's border and
        // plus.
        if (!text().isEmpty()) {
            p.setFont(styledFont(theme, ui::TextTheme::titleLarge, 22));
            p.setPen(ui::roleColor(theme.scheme().onSurface));
            // The text rectangle is widened from 24 x 28 to 36 x 36 around the same centre, so
            // that a glyph set at size 22 is not cut by a rectangle narrower than it is.
            p.drawText(rect().adjusted(-6, -4, 6, 4), Qt::AlignCenter, text());
            return;
        }
        // In the 24 x 28 button the 22 x 22 square starts at (1, 3), which leaves equal space on
        // opposite sides.
        const QRectF square((width() - 22) / 2.0, (height() - 22) / 2.0, 22, 22);
        const QColor color = ui::roleColor(theme.scheme().outlineVariant, isEnabled() ? 1.0 : 0.5);
        p.translate(square.topLeft());
        paintEmojiPlaceholderBorder(p, square.size(), color);
        // The origin is now the corner of the square, so the 16-unit plus at (3, 3) is centred: 3
        // + 16 + 3 = 22.
        paintGlyph(p, Glyph::plus, QRectF(3, 3, 16, 16),
                   ui::roleColor(theme.scheme().onSurfaceVariant, isEnabled() ? 1.0 : 0.38));
    }
};

// A 32 x 32 icon button with a 16-unit icon (copy, history, map).
IconButton *tinyAction(const QString &key, Glyph glyph, const QString &tooltip, QWidget *parent)
{
    // The button belongs to the parent given here. Callers connect its click themselves and place
    // it in a layout or in an EventInputActions.
    auto *button = new IconButton(glyph, tooltip, 16, parent);
    button->setObjectName(key);
    button->setFixedSize(32, 32);
    return button;
}

// A plain row holding widgets side by side.
QHBoxLayout *rowOf(QWidget *row, QMargins margins, int spacing = 12)
{
    // Installs the layout on the row, so the row must not have one yet; Qt keeps a single layout
    // per widget. The caller adds the items to the returned layout.
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// A 16-unit icon in a 16 x 44 cell.
QWidget *iconCell(Glyph glyph, const QString &key, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    // As high as one 44-unit line of choices. Aligned to the top of a row, the cell keeps its icon
    // beside the first line when the items wrap onto more lines.
    cell->setFixedSize(16, 44);
    auto *icon = new GlyphView(glyph, 16, &ColorScheme::onSurfaceVariant, cell);
    if (!key.isEmpty())
        icon->setObjectName(key);
    // Centres the icon by hand: (44 - 16) / 2 = 14.
    icon->setGeometry(0, 14, 16, 16);
    return cell;
}

// A dot of a colour.
class Dot : public QWidget {
public:
    explicit Dot(int size, QWidget *parent) : QWidget(parent) { setFixedSize(size, size); }
    void setColor(QColor color)
    {
        // The colour is set on every rebuild, so the dot repaints just when it really differs.
        if (color != color_) {
            color_ = color;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// A button that lays out a dot and a name (the calendar and colour halves).
class DotChoice : public QAbstractButton {
public:
    // The constructor sets no layout. CalendarSection::build adds one holding the dot and the
    // name, and sizeHint() follows it from then on.
    DotChoice(const QString &key, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(key);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(44);
    }
    // The fallback of 80 x 44 applies while no layout is installed.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(80, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus() && !isDown())
            return;
        QPainter p(this);
        // The highlight fills the whole half without rounding, unlike the inset band of
        // ChoiceButton.
        p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().onSurface, isDown() ? 0.10 : 0.06));
    }
};

// The title bar: the leading corner, the centred title and the save button.
class TitleBar : public QWidget {
public:
    // The three parts are kept as plain pointers and are not reparented here. The caller must make
    // them children of the bar, or the geometry set in relayout() would be relative to another
    // widget.
    TitleBar(QWidget *corner, QWidget *title, QWidget *trailing, QWidget *parent)
        : QWidget(parent), corner_(corner), title_(title), trailing_(trailing)
    {
        setObjectName(QStringLiteral("event-editor-title-bar"));
        setFixedHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setBackground(QColor color)
    {
        if (color != background_) {
            background_ = color;
            update();
        }
    }
    // Places the parts by hand. It runs when the bar is resized, and TitleBarSection::update calls
    // it after changing the corner's width, since that change does not resize the bar.
    void relayout()
    {
        const int cornerWidth = corner_->width();
        corner_->setGeometry(0, 0, cornerWidth, height());
        const QSize trailing = trailing_->sizeHint();
        trailing_->setGeometry(width() - trailing.width() - 8, (height() - trailing.height()) / 2, trailing.width(),
                               trailing.height());
        // The same space is kept free on both sides so that the title is centred in the bar and
        // not in the gap between unequal neighbours. With a bar 400 wide, a corner of 96 and a
        // save button of 60, side is max(96, 68) + 8 = 104 and the title gets 400 - 208 = 192.
        const int side = std::max(cornerWidth, trailing.width() + 8) + 8;
        // In a bar narrower than twice the side space the width would be negative, so it stops at
        // 0.
        title_->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
    }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), background_);
    }

private:
    QWidget *corner_;
    QWidget *title_;
    QWidget *trailing_;
    QColor background_;
};

// The body: the form column, centred and at most 640 wide, and the overlay over all of it.
class Body : public QWidget {
public:
    // Takes over both widgets as its children. The overlay is a sibling of the column and not part
    // of it, which lets it cover the margins beside the form as well.
    Body(QWidget *column, QWidget *overlay, QWidget *parent) : QWidget(parent), column_(column), overlay_(overlay)
    {
        setObjectName(QStringLiteral("event-editor-body"));
        column_->setParent(this);
        overlay_->setParent(this);
    }
    void setBackground(QColor color)
    {
        if (color != background_) {
            background_ = color;
            update();
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // A body 1000 wide gives a column of 640 starting at x = 180; a body 400 wide gives the
        // column its full width at x = 0.
        const int width = std::min(this->width(), 640);
        column_->setGeometry((this->width() - width) / 2, 0, width, height());
        overlay_->setGeometry(rect());
        // Siblings are stacked in order, so the overlay is raised to be sure that it lies above
        // the form and receives the pointer first.
        overlay_->raise();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), background_);
    }

private:
    QWidget *column_;
    QWidget *overlay_;
    QColor background_;
};

// The layer over the body while a photo or a text is analysed.
class AnalysisOverlay : public QWidget {
public:
    // Starts without content. OverlaySection::build puts the card with the indicator, the text and
    // the cancel button inside it.
    explicit AnalysisOverlay(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("event-analysis-overlay"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::shade(0.26));
    }
    // Accepting ends the press here. An ignored press would be passed on by Qt to the parent
    // widget.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// A flow row: the icon cell, then the wrapping items at the end of the line,
// then an optional trailing part.
QWidget *flowRow(const QString &key, const QString &flowKey, const QString &iconKey, Glyph glyph, QWidget *trailing,
                 QWidget *parent, QWidget **flowOut)
{
    // Builds the frame of the row and leaves the flow empty. The caller receives the flow through
    // flowOut and fills it on later updates, so the row itself stays in place while its items
    // change.
    auto *row = new QWidget(parent);
    row->setObjectName(key);
    // With a trailing part the right margin shrinks from 20 to 8, because that part is a button
    // cell with space of its own around the icon.
    QHBoxLayout *layout = rowOf(row, QMargins(20, 0, trailing ? 8 : 20, 0));
    layout->addWidget(iconCell(glyph, iconKey, row), 0, Qt::AlignTop);
    auto *flow = new QWidget(row);
    flow->setObjectName(flowKey);
    auto *flowLayout = new FlowLayout(flow, 12, 0);
    flowLayout->setTrailingAligned(true);
    flowLayout->setCentreRuns(true);
    flow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch gives the flow the width that the icon and the trailing part leave over; the
    // items wrap within that width.
    layout->addWidget(flow, 1);
    // The trailing part may be null, as it is for the recurrence row.
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing, 0, Qt::AlignTop);
    }
    *flowOut = flow;
    return row;
}

// A button's handler that runs one of the editor's commands while the editor lives.
template <typename Member> std::function<void()> run(QPointer<EventEditor> self, Member member)
{
    // The handler keeps a guarded pointer, so a click that arrives after the editor is gone does
    // nothing. The member has to be an editor method without arguments whose result runDetached
    // accepts.
    return [self, member] {
        if (self)
            runDetached((self.data()->*member)());
    };
}

// Empties a flow before its items are made anew. The flow widget and its layout stay.
void clearFlow(QWidget *flow)
{
    QLayout *layout = flow->layout();
    // takeAt() hands the item over to this loop, and the remaining ones move up, so index 0 is
    // taken until the layout returns null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once because the widget lives on until the event loop runs; otherwise the
            // old item could still be seen among the new ones.
            w->hide();
            // Deletion is deferred because the widget may be the one whose click is being handled.
            // The plus and minus of the repeat count lead to a change that rebuilds the row they
            // stand in.
            w->deleteLater();
        }
        // Deleting the layout item does not delete the widget it stood for, which is why the two
        // are dealt with separately.
        delete item;
    }
}

} // namespace

// One button carries the label and the chevron as children. The key names the button itself, while
// the outer row and the label get it with a suffix: the key "event-recurrence" also yields
// "event-recurrence-row" and "event-recurrence-label".
EventMenuChoice::EventMenuChoice(const QString &key, QWidget *parent)
    : QWidget(parent), button_(new ChoiceButton(this)), label_(new PlainLabel(button_)),
      chevron_(new GlyphView(Glyph::unfoldMore, 16, &ColorScheme::onSurfaceVariant, button_))
{
    setObjectName(key + QStringLiteral("-row"));
    button_->setObjectName(key);
    label_->setObjectName(key + QStringLiteral("-label"));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long rule's description wraps inside the row rather than widening the form.
    label_->setWordWrap(true);
    label_->setFont(styledFont(ui::Theme::read(this), ui::TextTheme::bodyLarge, 15));
    // The label and the chevron cover the button, so both let the pointer through and a press
    // anywhere on them reaches the button.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QHBoxLayout *inner = rowOf(button_, QMargins(6, 0, 2, 0), 4);
    inner->addWidget(label_);
    inner->addWidget(chevron_);
    setMinimumHeight(44);
    button_->setMinimumHeight(44);
    QHBoxLayout *outer = rowOf(this, QMargins(0, 0, 0, 0), 0);
    outer->addWidget(button_);
    // Connected once, and the handler is looked up at the time of the click. set() can therefore
    // exchange it without connecting again, which would make one click run several handlers.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
}

// An empty onTap makes the choice read-only: the button is disabled and the label dimmed. The
// semantic label replaces the visible one for assistive technology and may be left empty.
void EventMenuChoice::set(const QString &label, std::function<void()> onTap, const QString &semanticLabel)
{
    label_->setText(label);
    // ChoiceButton does not paint its text; what the user sees is label_.
    button_->setText(semanticLabel.isEmpty() ? label : semanticLabel);
    button_->setAccessibleName(semanticLabel.isEmpty() ? label : semanticLabel);
    onTap_ = std::move(onTap);
    // This and the colour below must test the member, not the parameter, which has been moved
    // from.
    button_->setEnabled(bool(onTap_));
    ui::setTextColor(label_, ui::roleColor(ui::Theme::read(this).scheme().onSurface, onTap_ ? 1.0 : 0.38));
}

// ---- The screen ---------------------------------------------------------------------------

void EventEditor::buildScreen_()
{
    // Meant to run once for each editor, since it installs the editor's own layout. The object is
    // created first because the sections, and handlers connected while building, refer to screen_.
    screen_ = std::make_unique<EventEditorScreen>();
    EventEditorScreen &w = *screen_;
    const AppStrings strings = viewStrings(this);
    const ui::ThemeData &theme = ui::Theme::read(this);
    // Handlers capture this guarded pointer instead of the plain one, so that they can check
    // whether the editor still lives.
    QPointer<EventEditor> self(this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The form and its rows do not exist yet and are filled in further down. The title bar's build
    // runs before that and may use just the page.
    EventEditorScreen::Build b{strings, theme, self, page};

    // The title bar goes into the page first and therefore stands above the body; the page's order
    // follows from the order of the calls in this method.
    w.top.build(*this, w, b);
    // The list.
    auto *column = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    w.list = new QScrollArea(column);
    w.list->setObjectName(QStringLiteral("event-editor-list"));
    w.list->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so labels wrap and rows stretch instead of scrolling
    // sideways; the horizontal scroll bar is off for the same reason.
    w.list->setWidgetResizable(true);
    w.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background, so the page colour filled in by Body shows through the
    // list.
    w.list->viewport()->setAutoFillBackground(false);
    columnLayout->addWidget(w.list);
    // Made inside the list so that what it holds sees the editor's scopes from the start.
    w.content = new QWidget(w.list);
    w.content->setObjectName(QStringLiteral("event-editor-form"));
    w.content->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(w.content);
    rows->setContentsMargins(0, 6, 0, 16);
    rows->setSpacing(0);
    QWidget *form = w.content;
    // From here on the sections can use the rows and the form; the builds below need both.
    b.rows = rows;
    b.form = form;

    // Each section appends its rows to the same layout, so the order of these calls is the order
    // from top to bottom on the screen.
    w.status.build(*this, w, b);
    w.titleRow.build(*this, w, b);
    w.place.build(*this, w, b);
    w.calendars.build(*this, w, b);
    w.times.build(*this, w, b);
    w.images.build(*this, w, b);
    w.reminders.build(*this, w, b);
    w.repeat.build(*this, w, b);
    w.notes.build(*this, w, b);
    // The stretch takes the spare height when the rows are shorter than the list, which keeps them
    // together at the top.
    rows->addStretch(1);

    // The overlay is not added to the rows. It is built before Body because Body takes it as a
    // child, over the column.
    w.analysis.build(*this, w, b);
    // Has to exist before the first updateScreen_() below, since TitleBarSection::update sets the
    // body's background.
    w.body = new Body(column, w.analysis.overlay, this);
    page->addWidget(w.body, 1);

    // The toolbar is added to the page after the body and so stays at the bottom, outside the part
    // that scrolls.
    w.bottom.build(*this, w, b);

    // The rows show their state before the list takes them: its first layout
    // (the size it gives them) is of what they show, and is not made again.
    updateScreen_();
    w.list->setWidget(w.content);
    // setWidget turns the content's fill on; the page colour lies under it.
    w.content->setAutoFillBackground(false);
}

// Works out the facts that several sections share once and hands the same set to each, so that
// within one pass no two sections judge the editor's rights or its busy state differently.
void EventEditor::updateScreen_()
{
    // State may change before the screen is built; buildScreen_ calls this itself once the widgets
    // exist.
    if (!screen_)
        return;
    EventEditorScreen &w = *screen_;
    const State &s = state_;
    const AppStrings strings = viewStrings(this);
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &scheme = theme.scheme();
    // Held here for the whole pass, because the facts carry just the raw pointer. A handler that
    // runs later must not keep that pointer; the handlers capture self instead.
    const std::unique_ptr<MirvoEventService> events = events_();
    const AppSettings &settings = settings_();
    const bool editing = this->editing();
    // A new event can always be edited. While editing, the stored event must be present and the
    // service must allow the change, so a missing stored event makes the form read-only.
    const bool editable = !editing || (s.stored && events->canEdit(*s.stored));
    // When a single occurrence is saved, the fields that go with the series stay locked: the
    // all-day switch, the time zone, images, reminders and the recurrence. Title, place, times and
    // colour follow the wider flag.
    const bool seriesEditable = editable && s.saveScope != EventEditScope::single;
    const bool deletable = s.stored && events->canDelete(*s.stored);
    // Moving to another calendar asks for a right of its own on top of editing. An event may thus
    // be editable while its calendar choice is disabled.
    const bool calendarChangeable = editable && (!editing || (s.stored && events->canMove(*s.stored)));
    const bool busy = this->busy();
    const bool failed = imagesFailed();
    const bool keyboard = keyboardVisible();
    const QColor pageColor = ui::roleColor(ui::tokens::editorSurface.of(theme.theme.brightness == Brightness::dark));
    const EventCreationFields fields = EventCreationFields::fromSettings(settings);
    QPointer<EventEditor> self(this);
    // The facts are given by position, so a new one has to be added at the same place in the
    // struct and in this list.
    const EventEditorScreen::Facts f{strings, theme,    scheme,         events.get(), settings,
                                     editing, editable, seriesEditable, deletable,    calendarChangeable,
                                     busy,    failed,   keyboard,       pageColor,    fields,
                                     self};

    w.top.update(*this, w, s, f);
    w.status.update(*this, w, s, f);
    w.titleRow.update(*this, w, s, f);
    w.place.update(*this, w, s, f);
    w.calendars.update(*this, w, s, f);
    w.times.update(*this, w, s, f);
    w.images.update(*this, w, s, f);
    w.reminders.update(*this, w, s, f);
    w.repeat.update(*this, w, s, f);
    w.notes.update(*this, w, s, f);
    w.analysis.update(*this, w, s, f);
    w.bottom.update(*this, w, s, f);
}

// ---- The sections, top to bottom: each makes its widgets once and updates them in place -----------

void EventEditorScreen::TitleBarSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &theme = b.theme;
    const auto &self = b.self;
    const auto &page = b.page;
    corner = new QWidget(&e);
    corner->setObjectName(QStringLiteral("event-editor-corner"));
    back = new IconButton(Glyph::arrowBack, strings.t(QStringLiteral("common.back")), corner);
    back->setObjectName(QStringLiteral("event-back"));
    // Back goes through the controller's leave(), the same path as Escape and the toolbar's
    // cancel.
    QObject::connect(back, &QAbstractButton::clicked, &e, [self] {
        if (self)
            runDetached(self->controller().leave());
    });
    vision = new IconButton(Glyph::camera, strings.t(QStringLiteral("ui.event.editor.recognize_events_from_an_image")),
                            22, corner);
    vision->setObjectName(QStringLiteral("event-vision-import"));
    QObject::connect(vision, &QAbstractButton::clicked, &e, run(self, &EventEditor::importVision));
    title = new Heading(ui::TextTheme::titleLarge, QString(), &e);
    title->setObjectName(QStringLiteral("event-editor-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(styledFont(theme, ui::TextTheme::titleLarge, 18, QFont::DemiBold));
    save = new TextButton(strings.t(QStringLiteral("common.save")), &e);
    save->setObjectName(QStringLiteral("save-event"));
    QObject::connect(save, &QAbstractButton::clicked, &e, [self] {
        if (self)
            runDetached(self->controller().save());
    });
    // The corner, the title and the button were made as children of the editor, since the bar did
    // not exist yet; the next lines move them into it.
    auto *bar = new TitleBar(corner, title, save, &e);
    corner->setParent(bar);
    title->setParent(bar);
    save->setParent(bar);
    titleBar = bar;
    page->addWidget(bar);
}

// Rebuilds the corner when the editor changes between a desktop panel and a page of its own, then
// applies the state that can change on any update.
void EventEditorScreen::TitleBarSection::update(EventEditor &e, EventEditorScreen &w, const State &, const Facts &f)
{
    const auto &strings = f.strings;
    const auto &editing = f.editing;
    const auto &editable = f.editable;
    const auto &busy = f.busy;
    const auto &failed = f.failed;
    const auto &pageColor = f.pageColor;
    const bool inPanel = DesktopPanelRoute::isEventEditor(&e);
    // The missing layout marks the first run. After that the corner is laid out again just when
    // the panel state or the expected width has changed.
    if (this->corner->width() != (inPanel ? 56 : 96) || this->inPanel != inPanel || !this->corner->layout()) {
        this->inPanel = inPanel;
        // The old layout must go before the new one is installed, since a widget accepts no second
        // layout. Deleting it leaves the two buttons alive, because they belong to the corner
        // widget.
        delete this->corner->layout();
        auto *corner = new QHBoxLayout(this->corner);
        corner->setContentsMargins(inPanel ? 0 : 4, 0, 0, 0);
        corner->setSpacing(0);
        // In a panel the back button is hidden and left out of the layout, so the corner needs 56
        // instead of 96 for the remaining image button.
        back->setVisible(!inPanel);
        if (!inPanel)
            corner->addWidget(back);
        corner->addWidget(vision);
        if (!inPanel)
            corner->addStretch(1);
        corner->setAlignment(vision, inPanel ? Qt::AlignCenter : Qt::AlignVCenter);
        this->corner->setFixedWidth(inPanel ? 56 : 96);
        // The title's side space depends on the corner's width, which has just been fixed to a new
        // value.
        static_cast<TitleBar *>(titleBar)->relayout();
    }
    // The casts here and below hold because build stores a TitleBar in titleBar and buildScreen_
    // stores a Body in w.body.
    static_cast<TitleBar *>(titleBar)->setBackground(pageColor);
    static_cast<Body *>(w.body)->setBackground(pageColor);
    vision->setEnabled(editable && !busy);
    // Editing is tested first, so the copy title appears just for an event that is not an edit but
    // was copied from a stored one.
    title->setText(strings.t(editing                          ? QStringLiteral("event.edit")
                                 : e.state_.copiesStoredEvent ? QStringLiteral("event.duplicate")
                                                              : QStringLiteral("event.new")));
    // A failed image blocks saving but not the image import above. The condition is the same as in
    // saveEnabled(), so the two have to be changed together.
    save->setEnabled(editable && !busy && !failed);
}

void EventEditorScreen::StatusSection::build(EventEditor &, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &rows = b.rows;
    const auto &form = b.form;
    progress = new LinearBusyIndicator(form);
    progress->setObjectName(QStringLiteral("event-saving-progress"));
    rows->addWidget(progress);
    // An empty holder that keeps the banner's place among the rows, so the banner can be deleted
    // and made again without touching their order.
    bannerSlot = new QWidget(form);
    auto *bannerLayout = new QVBoxLayout(bannerSlot);
    bannerLayout->setContentsMargins(16, 8, 16, 4);
    rows->addWidget(bannerSlot);
    // Its text is fixed when built; update decides just whether it shows.
    readOnlyNote = new QWidget(form);
    readOnlyNote->setObjectName(QStringLiteral("event-readonly-note"));
    {
        QHBoxLayout *note = rowOf(readOnlyNote, QMargins(20, 8, 20, 4), 8);
        note->addWidget(new GlyphView(Glyph::lock, 16, &ColorScheme::onSurfaceVariant, readOnlyNote));
        auto *text = new PlainLabel(strings.t(QStringLiteral("event.creation.calendar.readonly")), readOnlyNote);
        text->setTextStyle(ui::TextTheme::bodyMedium);
        text->setWordWrap(true);
        note->addWidget(text, 1);
    }
    rows->addWidget(readOnlyNote);
    error = new PlainLabel(form);
    error->setObjectName(QStringLiteral("event-error"));
    error->setTextStyle(ui::TextTheme::bodyMedium);
    error->setWordWrap(true);
    error->setContentsMargins(20, 6, 20, 6);
    rows->addWidget(error);
}

void EventEditorScreen::StatusSection::update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f)
{
    const auto &scheme = f.scheme;
    const auto &events = f.events;
    const auto &settings = f.settings;
    const auto &editing = f.editing;
    const auto &editable = f.editable;
    const auto &deletable = f.deletable;
    // The form takes no pointer input while saving or analysing.
    w.content->setAttribute(Qt::WA_TransparentForMouseEvents, s.saving || s.analyzing);
    progress->setVisible(s.saving);

    // Banner or lock note.
    std::optional<EventCollaborationSummary> summary;
    // A new event has no stored version and so no summary; it never gets a banner.
    if (editing && s.stored) {
        CivilDate day = s.start.date;
        if (!s.allDay) {
            // A timed event's start is first turned into an instant and then into a date in the
            // zone from the settings, which may be the day before or after s.start.date. An
            // all-day event has no instant to convert and keeps its date.
            const Instant start = e.instantForCivil(s.start, true);
            day = ZonedDateTime(start, CalendarDates::zone(settings.timezone())).date();
        }
        summary = events->collaboration(*s.stored, day);
    }
    // An event that is neither shared with the user nor has other people counted on it gets no
    // banner.
    const bool showBanner = summary && (summary->sharedWithMe || summary->peopleCount > 0);
    if (!showBanner) {
        if (banner)
            delete banner.data();
        // Cleared together with the banner, so that the stored summary does not outlive the widget
        // it describes.
        bannerSummary.reset();
    } else {
        // Compares the summary field by field. A field added to the summary that the banner shows
        // must be added here too, or a change in it would leave the old banner standing.
        const auto same = [](const EventCollaborationSummary &a, const EventCollaborationSummary &b) {
            return a.owner == b.owner && a.createdBy == b.createdBy && a.updatedBy == b.updatedBy
                && a.operatedBy == b.operatedBy && a.sharedWithMe == b.sharedWithMe && a.peopleCount == b.peopleCount;
        };
        // The banner receives its values in the constructor, so any difference means making a new
        // one. Unchanged values keep the existing widget through the rebuild.
        if (!banner || !bannerSummary || !same(*bannerSummary, *summary) || bannerEditable != editable
            || bannerDeletable != deletable) {
            // Deleting a null pointer does nothing, so the first banner takes this path as well.
            delete banner.data();
            banner = new EventCollaborationBanner(*summary, editable, deletable, bannerSlot);
            banner->setObjectName(QStringLiteral("event-collaboration-banner"));
            bannerSlot->layout()->addWidget(banner);
            bannerSummary = summary;
            bannerEditable = editable;
            bannerDeletable = deletable;
        }
    }
    bannerSlot->setVisible(showBanner);
    // The lock note gives way to the banner, which is told itself whether the event is editable.
    // One of the two at most is visible.
    readOnlyNote->setVisible(!showBanner && !editable);
    error->setVisible(s.error.has_value());
    if (s.error) {
        error->setText(*s.error);
        ui::setTextColor(error, ui::roleColor(scheme.error));
    }
}

void EventEditorScreen::TitleSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &theme = b.theme;
    const auto &self = b.self;
    const auto &rows = b.rows;
    const auto &form = b.form;
    {
        auto *row = new QWidget(form);
        row->setObjectName(QStringLiteral("event-title-row"));
        QHBoxLayout *layout = rowOf(row, QMargins(18, 8, 8, 0), 12);
        emoji = new EmojiButton(row);
        QObject::connect(emoji, &QAbstractButton::clicked, &e, run(self, &EventEditor::pickEmoji));
        layout->addWidget(emoji, 0, Qt::AlignTop);
        auto *fieldColumn = new QVBoxLayout;
        fieldColumn->setSpacing(2);
        // The title field belongs to the editor's state and exists before the screen does; here it
        // is moved into the row and styled.
        e.title_->setParent(row);
        e.title_->setFont(styledFont(theme, ui::TextTheme::titleLarge, 20, QFont::Bold));
        e.title_->setPlaceholderText(strings.t(QStringLiteral("event.title")));
        e.title_->setPlaceholderOpacity(0.38);
        e.title_->setMaxCharacters(EventLimits::maxTitle);
        fieldColumn->addWidget(e.title_);
        titleError = new PlainLabel(row);
        titleError->setObjectName(QStringLiteral("event-title-error"));
        titleError->setTextStyle(ui::TextTheme::bodySmall);
        titleError->hide();
        fieldColumn->addWidget(titleError);
        e.title_->setSingleLine(true);
        // What the limit cut off is told under the field, until an edit fits.
        QObject::connect(e.title_, &GrowingTextField::insertionCut, &e, [&e](bool cut) {
            // A report without a cut does not clear the message while the full title is still over
            // the limit. A title that was already too long, and from which one character is
            // removed, keeps its message until it fits.
            if (!e.screen_ || (!cut && text::codePointLength(e.fullTitle()) > EventLimits::maxTitle))
                return;
            e.screen_->titleRow.titleError->setText(
                cut ? viewStrings(&e).t(QStringLiteral("ui.event.editor.title_limit_200_characters")) : QString());
            e.screen_->titleRow.titleError->setVisible(cut);
        });
        layout->addLayout(fieldColumn, 1);
        // Made as a group of its own, because EventInputActions moves it as one widget when text
        // appears or disappears.
        auto *textActions = new QWidget(row);
        QHBoxLayout *textRow = rowOf(textActions, QMargins(), 0);
        copyTitle = tinyAction(QStringLiteral("event-copy-title"), Glyph::copy,
                               strings.t(QStringLiteral("ui.event.editor.copy_title")), textActions);
        QObject::connect(copyTitle, &QAbstractButton::clicked, &e, [self] {
            // The full title is read at the time of the click, not when the button is made.
            if (self)
                runDetached(self->copyText(self->fullTitle()));
        });
        textRow->addWidget(copyTitle);
        titleHistory = tinyAction(QStringLiteral("event-title-history"), Glyph::history,
                                  strings.t(QStringLiteral("ui.event.editor.title_history")), row);
        QObject::connect(titleHistory, &QAbstractButton::clicked, &e, [self] {
            if (self)
                runDetached(self->pickHistory(EventHistoryKind::title));
        });
        // From here on the group and the history button are children of titleActions, which places
        // them; they are not added to the row's layout.
        titleActions = new EventInputActions(textActions, titleHistory, row);
        titleActions->setObjectName(QStringLiteral("event-title-actions"));
        layout->addWidget(titleActions, 0, Qt::AlignTop);
        rows->addWidget(row);
        rows->addWidget(new EventEditorDivider(form));
    }
}

void EventEditorScreen::TitleSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &scheme = f.scheme;
    const auto &editable = f.editable;
    // An empty string brings back the dashed placeholder.
    emoji->setText(s.titleEmoji);
    emoji->setEnabled(editable);
    emoji->setAccessibleName(s.titleEmoji);
    e.title_->setReadOnly(!editable);
    // A title of blanks counts as empty, so the history stays offered instead of the copy button.
    titleActions->setHasText(!e.title_->text().trimmed().isEmpty());
    titleHistory->setEnabled(editable);
    // Coloured on each update and not in build, so that the message follows a change of theme.
    ui::setTextColor(titleError, ui::roleColor(scheme.error));
}

void EventEditorScreen::LocationSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &theme = b.theme;
    const auto &self = b.self;
    const auto &rows = b.rows;
    const auto &form = b.form;
    {
        // Wraps the field row, the suggestions and the divider, so that hiding the location hides
        // them together. validate() also asks this widget whether the location takes part.
        locationBlock = new QWidget(form);
        locationBlock->setObjectName(QStringLiteral("event-location-block"));
        auto *block = new QVBoxLayout(locationBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(0);
        auto *row = new QWidget(locationBlock);
        QHBoxLayout *layout = rowOf(row, QMargins(20, 4, 8, 0), 12);
        layout->addWidget(iconCell(Glyph::place, QStringLiteral("event-location-icon"), row), 0, Qt::AlignTop);
        auto *fieldColumn = new QVBoxLayout;
        // The top margin moves the field down towards the middle of the 44-high icon cell beside
        // it, as the row aligns the cell to the top.
        fieldColumn->setContentsMargins(0, 12, 0, 0);
        fieldColumn->setSpacing(2);
        e.location_->setParent(row);
        e.location_->setFont(styledFont(theme, ui::TextTheme::bodyLarge, 16));
        e.location_->setPlaceholderText(strings.t(QStringLiteral("event.location")));
        e.location_->setMaxCharacters(EventLimits::maxLocation);
        fieldColumn->addWidget(e.location_);
        locationError = new PlainLabel(row);
        locationError->setObjectName(QStringLiteral("event-location-error"));
        locationError->setTextStyle(ui::TextTheme::bodySmall);
        locationError->hide();
        fieldColumn->addWidget(locationError);
        layout->addLayout(fieldColumn, 1);
        auto *textActions = new QWidget(row);
        QHBoxLayout *textRow = rowOf(textActions, QMargins(), 0);
        map = tinyAction(QStringLiteral("event-location-map"), Glyph::map,
                         strings.t(QStringLiteral("ui.event.editor.maps")), textActions);
        QObject::connect(map, &QAbstractButton::clicked, &e, [self] {
            if (self)
                runDetached(showEventLocationActions(self, self->location_->text()));
        });
        copyLocation = tinyAction(QStringLiteral("event-copy-location"), Glyph::copy,
                                  strings.t(QStringLiteral("ui.event.editor.copy_location")), textActions);
        QObject::connect(copyLocation, &QAbstractButton::clicked, &e, [self] {
            if (self)
                runDetached(self->copyText(self->location_->text()));
        });
        textRow->addWidget(map);
        textRow->addWidget(copyLocation);
        locationHistory = tinyAction(QStringLiteral("event-location-history"), Glyph::history,
                                     strings.t(QStringLiteral("ui.event.editor.location_history")), row);
        QObject::connect(locationHistory, &QAbstractButton::clicked, &e, [self] {
            if (self)
                runDetached(self->pickHistory(EventHistoryKind::location));
        });
        // As for the title, the text actions and the history button trade places depending on
        // whether there is text.
        locationActions = new EventInputActions(textActions, locationHistory, row);
        locationActions->setObjectName(QStringLiteral("event-location-actions"));
        layout->addWidget(locationActions, 0, Qt::AlignTop);
        block->addWidget(row);
        // Holds its place between the field and the divider while the suggestion list comes and
        // goes.
        suggestionsSlot = new QWidget(locationBlock);
        auto *slot = new QVBoxLayout(suggestionsSlot);
        // Lined up with the field: the row's margin, the icon and the gap.
        slot->setContentsMargins(20 + 16 + 12, 0, 20, 4);
        block->addWidget(suggestionsSlot);
        block->addWidget(new EventEditorDivider(locationBlock));
        rows->addWidget(locationBlock);
    }
}

void EventEditorScreen::LocationSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &strings = f.strings;
    const auto &scheme = f.scheme;
    const auto &editable = f.editable;
    const auto &fields = f.fields;
    const auto &self = f.self;
    const QString location = e.location_->text();
    // A location given when the editor was opened is shown even if the settings hide the field, so
    // the user can see what will be saved. Blanks do not count as one.
    const bool showLocation = fields.showLocation || !e.config_.initialLocation.value_or(QString()).trimmed().isEmpty();
    locationBlock->setVisible(showLocation);
    e.location_->setReadOnly(!editable);
    const bool hasPlace = !location.trimmed().isEmpty();
    locationActions->setHasText(hasPlace);
    map->setEnabled(hasPlace);
    locationHistory->setEnabled(editable);
    ui::setTextColor(locationError, ui::roleColor(scheme.error));
    // Suggestions need a visible, editable and focused field with at least two characters after
    // trimming: " a " offers none, "ab" does.
    const bool suggest = showLocation && editable && e.location_->hasFocus() && location.trimmed().size() >= 2;
    if (suggest) {
        // The list is made anew when there is none or when the editor's identity has changed.
        // Otherwise it is kept and just gets the new query in the branch below.
        if (!suggestions || suggestionsIdentity != s.identity) {
            delete suggestions.data();
            suggestions = new EventLocationSuggestions(
                location,
                [self](EventLocationSuggestion suggestion) {
                    if (!self)
                        return;
                    self->change([&](State &) { self->location_->setText(suggestion.text()); });
                    // Without giving up the focus the field would still meet the conditions above,
                    // and the next update would offer suggestions for the text just chosen.
                    self->location_->clearFocus();
                },
                EventLocationOptions{}, strings.intlLocale(), suggestionsSlot);
            suggestionsSlot->layout()->addWidget(suggestions);
            suggestionsIdentity = s.identity;
        } else {
            suggestions->setQuery(location);
        }
    } else if (suggestions) {
        // Reached when the conditions no longer hold. The list is removed and not merely hidden,
        // so the next search starts with a new one.
        delete suggestions.data();
    }
    suggestionsSlot->setVisible(suggest);
}

void EventEditorScreen::CalendarSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &self = b.self;
    const auto &rows = b.rows;
    const auto &form = b.form;
    {
        auto *row = new QWidget(form);
        row->setObjectName(QStringLiteral("event-calendar-row"));
        row->setFixedHeight(44);
        QHBoxLayout *layout = rowOf(row, QMargins(0, 0, 0, 0), 0);
        // Each half is a button of its own. The calendar half stays usable or disabled
        // independently of the colour half, as their rights differ.
        auto *calendar = new DotChoice(QStringLiteral("event-calendar"), row);
        QHBoxLayout *inner = rowOf(calendar, QMargins(20, 0, 12, 0), 12);
        inner->addWidget(new GlyphView(Glyph::calendar, 16, &ColorScheme::onSurfaceVariant, calendar));
        auto *dot = new Dot(16, calendar);
        inner->addWidget(dot);
        calendarDot = dot;
        calendarName = new ElidedLabel(QString(), 1, calendar);
        calendarName->setObjectName(QStringLiteral("event-calendar-name"));
        calendarName->setTextStyle(ui::TextTheme::bodyLarge);
        // The name covers most of the button, so it lets the pointer through.
        calendarName->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(calendarName, 1);
        QObject::connect(calendar, &QAbstractButton::clicked, &e, run(self, &EventEditor::pickCalendar));
        calendarButton = calendar;
        // Both halves have a stretch of 1 and share the row alike. When the colour half is hidden,
        // the calendar takes the whole width.
        layout->addWidget(calendar, 1);
        auto *color = new DotChoice(QStringLiteral("event-color"), row);
        QHBoxLayout *colorInner = rowOf(color, QMargins(12, 0, 20, 0), 12);
        auto *colorDot = new Dot(16, color);
        colorInner->addWidget(colorDot);
        this->colorDot = colorDot;
        colorName = new ElidedLabel(strings.t(QStringLiteral("color.select.title")), 1, color);
        colorName->setTextStyle(ui::TextTheme::bodyLarge);
        colorName->setAttribute(Qt::WA_TransparentForMouseEvents);
        colorInner->addWidget(colorName, 1);
        QObject::connect(color, &QAbstractButton::clicked, &e, run(self, &EventEditor::pickColor));
        colorButton = color;
        layout->addWidget(color, 1);
        rows->addWidget(row);
        rows->addWidget(new EventEditorDivider(form));
    }
}

void EventEditorScreen::CalendarSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &strings = f.strings;
    const auto &editable = f.editable;
    const auto &calendarChangeable = f.calendarChangeable;
    const auto &fields = f.fields;
    // Empty when no available calendar has the event's id; the row then shows the default colour
    // and the general word for a calendar.
    const std::optional<MirvoCalendar> calendar = e.calendar();
    const QColor calendarColor = calendar ? QColor::fromRgba(quint32(calendar->color()))
                                          : QColor::fromRgba(defaultColor);
    static_cast<Dot *>(calendarDot)->setColor(calendarColor);
    calendarName->setText(calendar ? calendar->name() : strings.t(QStringLiteral("event.calendar")));
    // The button paints no text itself, so its accessible name is taken from the label just set.
    calendarButton->setAccessibleName(calendarName->text());
    calendarButton->setEnabled(calendarChangeable);
    colorButton->setVisible(fields.showCustomColor);
    colorButton->setEnabled(editable);
    // An event without a colour of its own shows its calendar's colour, which is why the
    // calendar's colour is worked out first.
    static_cast<Dot *>(colorDot)->setColor(s.color ? QColor::fromRgba(quint32(*s.color)) : calendarColor);
}

void EventEditorScreen::TimesSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &rows = b.rows;
    const auto &form = b.form;
    // Starts with an empty configuration; the first update, before the form is shown, supplies the
    // real one.
    timeSection = new EventTimeSection({}, form);
    timeSection->setObjectName(QStringLiteral("event-time-section"));
    // The editor is given the section so that its own methods can reach it outside the update.
    e.setTimeSection(timeSection);
    rows->addWidget(timeSection);
    zoneSlot = new QWidget(form);
    auto *zoneLayout = new QVBoxLayout(zoneSlot);
    zoneLayout->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(zoneSlot);
    rows->addWidget(new EventEditorDivider(form));
}

void EventEditorScreen::TimesSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &settings = f.settings;
    const auto &editable = f.editable;
    const auto &seriesEditable = f.seriesEditable;
    const auto &self = f.self;
    // The whole configuration is built anew on each update, handlers included. A handler left
    // unset here is therefore also gone from the section.
    EventTimeSection::Config time;
    time.start = e.displayCivil(s.start, true);
    // An all-day event stores its end as the day after the last one. An event from the 10th to the
    // 11th has the end date 12, and taking one day off shows the 11th.
    time.end = s.allDay ? LocalDateTime::atMidnight(s.end.date.addDays(-1)) : e.displayCivil(s.end, false);
    time.now = CalendarDates::now(settings.timezone());
    time.allDay = s.allDay;
    time.editable = editable;
    time.allDayEditable = seriesEditable;
    time.predicting = s.predictingTime;
    time.durationMinutes = int(e.durationMinutes());
    time.onTimeChanged = [self](bool start, const LocalDateTime &value) {
        if (self)
            self->setDisplayTime(start, value);
    };
    time.onAllDayChanged = [self](bool value) {
        if (self)
            self->toggleAllDay(value);
    };
    time.onDurationTap = [self] {
        if (self)
            runDetached(self->pickDuration());
    };
    // An all-day event or a locked series leaves the handler empty, so no change of time zone can
    // be asked for from the time section.
    if (!s.allDay && seriesEditable)
        time.onTimeZoneRequest = [self] {
            if (self)
                runDetached(self->pickTimezone());
        };
    timeSection->setConfig(std::move(time));

    const bool zones = e.zonesDiffer();
    // The summary exists just while the event's zone and the one from the settings differ.
    if (!zones) {
        delete zoneSummary.data();
    } else if (!zoneSummary || zoneTappable != seriesEditable) {
        // The tap handler is fixed in the constructor, so a change of the editing right needs a
        // new summary. New times or a new zone go through setValues() below instead.
        delete zoneSummary.data();
        std::function<void()> onTap;
        if (seriesEditable)
            onTap = [self] {
                if (self)
                    runDetached(self->pickTimezone());
            };
        zoneSummary = new EventTimezoneSummary(s.timeZone, s.start, s.end, onTap, zoneSlot);
        zoneSummary->setObjectName(QStringLiteral("event-timezone-summary"));
        zoneSlot->layout()->addWidget(zoneSummary);
        zoneTappable = seriesEditable;
    } else {
        zoneSummary->setValues(s.timeZone, s.start, s.end);
    }
    zoneSlot->setVisible(zones);
}

void EventEditorScreen::ImagesSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &self = b.self;
    const auto &rows = b.rows;
    const auto &form = b.form;
    // Its text never changes; it is shown when some legacy images could not be restored.
    legacyNote = new PlainLabel(
        strings.t(QStringLiteral("ui.event.editor.some_legacy_images_could_not_be_restored_here_their")), form);
    legacyNote->setObjectName(QStringLiteral("event-legacy-images-note"));
    legacyNote->setTextStyle(ui::TextTheme::bodySmall);
    legacyNote->setWordWrap(true);
    legacyNote->setContentsMargins(20, 6, 20, 6);
    rows->addWidget(legacyNote);
    imageRow = new QWidget(form);
    imageRow->setObjectName(QStringLiteral("event-image-row"));
    {
        QHBoxLayout *layout = rowOf(imageRow, QMargins(20, 0, 20, 0), 12);
        // Beside the thumbnails' middle, not their top.
        layout->addWidget(iconCell(Glyph::photoLibrary, QStringLiteral("event-image-icon"), imageRow), 0,
                          Qt::AlignVCenter);
        // The strip works directly on the editor's image list, so update passes it no images, just
        // whether its actions are enabled.
        imageStrip = new EventImageAttachmentStrip(
            *e.images_,
            [self] {
                if (self)
                    runDetached(self->addImages());
            },
            true, imageRow);
        e.setImageStrip(imageStrip);
        layout->addWidget(imageStrip, 1);
    }
    rows->addWidget(imageRow);
    imageDivider = new EventEditorDivider(form);
    rows->addWidget(imageDivider);
}

void EventEditorScreen::ImagesSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &seriesEditable = f.seriesEditable;
    const auto &fields = f.fields;
    legacyNote->setVisible(e.legacyImages_.failedCount() > 0);
    // The row also appears against the settings when the editor was opened with images or legacy
    // ones were restored, so that attached images are not carried along unseen.
    const bool showImages = fields.showImage || !e.config_.initialImageSelections.isEmpty()
        || e.legacyImages_.restoredCount() > 0;
    imageRow->setVisible(showImages);
    if (imageStrip)
        imageStrip->setEnabledActions(seriesEditable && !s.saving);
    // The divider is needed when either of the two rows above it is visible; with just the note
    // showing, it still closes the section.
    imageDivider->setVisible(showImages || e.legacyImages_.failedCount() > 0);
}

void EventEditorScreen::RemindersSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &self = b.self;
    const auto &rows = b.rows;
    const auto &form = b.form;
    {
        // A 44 x 44 cell around the 40 x 40 button, 2 units in on each side. It keeps the button
        // level with the first line of reminders.
        auto *box = new QWidget(form);
        box->setObjectName(QStringLiteral("event-add-reminder-row"));
        box->setFixedSize(44, 44);
        addReminder = new IconButton(Glyph::plus, strings.t(QStringLiteral("event.creation.add.alert")), 20, box);
        addReminder->setObjectName(QStringLiteral("event-add-reminder"));
        addReminder->setGeometry(2, 2, 40, 40);
        QObject::connect(addReminder, &QAbstractButton::clicked, &e, [self] {
            if (self)
                runDetached(self->pickReminder());
        });
        // The call also sets remindersFlow, which update fills with the reminders.
        rows->addWidget(flowRow(QStringLiteral("event-reminders-row"), QStringLiteral("event-reminders-flow"),
                                QStringLiteral("event-reminders-icon"), Glyph::bell, box, form, &remindersFlow));
        rows->addWidget(new EventEditorDivider(form));
    }
}

void EventEditorScreen::RemindersSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &strings = f.strings;
    const auto &theme = f.theme;
    const auto &seriesEditable = f.seriesEditable;
    const auto &self = f.self;
    // Reminders, furthest before the start first.
    QList<qint64> order = s.reminders;
    std::sort(order.begin(), order.end(), std::greater<>());
    // The signature sums up what the row shows. Reminders of 10 and 60 minutes in an editable
    // English form give "e,60,10|en". While it stays the same, the widgets are kept, so unrelated
    // updates do not rebuild them or take away the focus.
    QString signature = seriesEditable ? QStringLiteral("e") : QStringLiteral("r");
    for (const qint64 minutes : order)
        signature += QLatin1Char(',') + QString::number(minutes);
    signature += QLatin1Char('|') + strings.languageCode();
    if (signature != remindersSignature) {
        remindersSignature = signature;
        clearFlow(remindersFlow);
        // With no reminders a plain label stands in the flow, as high as a choice, so the row
        // keeps its height.
        if (order.isEmpty()) {
            auto *none = new PlainLabel(strings.t(QStringLiteral("event.creation.none")), remindersFlow);
            none->setObjectName(QStringLiteral("event-reminders-none"));
            none->setFont(styledFont(theme, ui::TextTheme::bodyLarge, 15));
            none->setFixedHeight(44);
            none->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
            remindersFlow->layout()->addWidget(none);
        }
        for (const qint64 minutes : order) {
            // The minutes are part of the object name, which tells the choices apart.
            auto *choice =
                new EventMenuChoice(QStringLiteral("event-reminder-") + QString::number(minutes), remindersFlow);
            std::function<void()> onTap;
            // For a locked series the handler stays empty, and EventMenuChoice::set turns that
            // into a disabled choice.
            if (seriesEditable)
                onTap = [self, minutes] {
                    if (self)
                        runDetached(self->pickReminder(minutes));
                };
            choice->set(e.reminderLabel(minutes), std::move(onTap));
            remindersFlow->layout()->addWidget(choice);
        }
        // The new items may wrap onto another number of lines, so the row's layout is told to ask
        // for the size again.
        remindersFlow->updateGeometry();
    }
    // Set on each pass, outside the signature check, as the button is not among the widgets that
    // are rebuilt.
    addReminder->setEnabled(seriesEditable);
}

void EventEditorScreen::RecurrenceSection::build(EventEditor &, EventEditorScreen &, const Build &b)
{
    const auto &rows = b.rows;
    const auto &form = b.form;
    // The row has no trailing part, so null is passed and the right margin stays at 20.
    rows->addWidget(flowRow(QStringLiteral("event-recurrence-section"), QStringLiteral("event-recurrence-flow"),
                            QStringLiteral("event-recurrence-icon"), Glyph::repeat, nullptr, form, &recurrenceFlow));
    recurrenceStartNote = new PlainLabel(form);
    recurrenceStartNote->setObjectName(QStringLiteral("event-recurrence-start-note"));
    recurrenceStartNote->setTextStyle(ui::TextTheme::bodySmall);
    recurrenceStartNote->setWordWrap(true);
    // 48 is the left margin, the icon and the gap of the row above (20 + 16 + 12), so the note
    // lines up with the choices.
    recurrenceStartNote->setContentsMargins(48, 0, 20, 6);
    recurrenceStartNote->hide();
    rows->addWidget(recurrenceStartNote);
    rows->addWidget(new EventEditorDivider(form));
}

void EventEditorScreen::RecurrenceSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &strings = f.strings;
    const auto &theme = f.theme;
    const auto &scheme = f.scheme;
    const auto &seriesEditable = f.seriesEditable;
    const auto &self = f.self;
    // Points into the editor's state and is valid during this pass alone, so no handler below
    // captures it. Null stands for an event that does not repeat, also when the stored value is
    // not an object.
    const Json *rule = s.recurrence && s.recurrence->is_object() ? &*s.recurrence : nullptr;
    const RecurrenceRuleView::End end = RecurrenceRuleView(rule).end();
    // A rule without an end type is treated as one that never ends.
    const QString type = end.type.value_or(QStringLiteral("NEVER"));
    const QString ruleLabel = eventRecurrenceLabel(&e, rule, true);
    const qint64 count = end.count.value_or(0);
    // Stays empty when the rule has no end date or the date cannot be parsed.
    QString untilLabel;
    if (type == QLatin1String("UNTIL") && end.untilLocal)
        if (const std::optional<LocalDateTime> until = parseCivilEnd_(*end.untilLocal))
            untilLabel = eventRecurrenceUntilLabel(&e, *until);
    // Joins the shown parts with a control character that keeps neighbouring values from running
    // together. Without a rule the type is left empty, so no recurrence differs from a rule that
    // never ends. Raising the count from 5 to 6 changes the string and so rebuilds the row.
    const QString recurrenceSignature = QStringList{seriesEditable ? QStringLiteral("e") : QStringLiteral("r"), ruleLabel,
                                                    rule ? type : QString(), untilLabel, QString::number(count),
                                                    strings.languageCode()}
                                            .join(QChar(0x1F));
    if (recurrenceSignature != this->recurrenceSignature) {
        this->recurrenceSignature = recurrenceSignature;
        clearFlow(recurrenceFlow);
        QLayout *flow = recurrenceFlow->layout();
        // Gives a handler for the editable series and an empty one otherwise, which disables the
        // choice it is passed to. The returned handler copies the guarded pointer and the member,
        // so it does not depend on the locals captured by reference here.
        const auto tapOr = [&](auto member) -> std::function<void()> {
            if (!seriesEditable)
                return {};
            return [self, member] {
                if (self)
                    runDetached((self.data()->*member)());
            };
        };
        auto *choice = new EventMenuChoice(QStringLiteral("event-recurrence"), recurrenceFlow);
        choice->set(ruleLabel, tapOr(&EventEditor::pickRecurrence));
        flow->addWidget(choice);
        // Without a rule there is nothing to end, and the row holds just the first choice.
        if (rule) {
            auto *ending = new EventMenuChoice(QStringLiteral("event-recurrence-ending"), recurrenceFlow);
            const bool until = type == QLatin1String("UNTIL");
            const bool counted = type == QLatin1String("COUNT");
            // The first text is the one shown, the last argument the one announced. Any type other
            // than UNTIL or COUNT falls to the text for no end.
            ending->set(strings.t(until         ? QStringLiteral("recurrence.end.on.date")
                                      : counted ? QStringLiteral("recurrence.end.after.occurrences")
                                                : QStringLiteral("event.recurrence.end.never")),
                        tapOr(&EventEditor::pickRecurrenceEnd),
                        strings.t(until         ? QStringLiteral("event.recurrence.end.on.date")
                                      : counted ? QStringLiteral("event.recurrence.end.after.occurrences")
                                                : QStringLiteral("event.recurrence.end.never")));
            flow->addWidget(ending);
            if (until) {
                auto *date = new EventMenuChoice(QStringLiteral("event-recurrence-until"), recurrenceFlow);
                date->set(untilLabel, tapOr(&EventEditor::pickRecurrenceUntil));
                flow->addWidget(date);
            }
            if (counted) {
                auto *counter = new QWidget(recurrenceFlow);
                counter->setObjectName(QStringLiteral("event-repeat-count-row"));
                counter->setMinimumHeight(44);
                QHBoxLayout *layout = rowOf(counter, QMargins(), 0);
                auto *minus = new IconButton(Glyph::minus, strings.t(QStringLiteral("common.decrease")), 18, counter);
                minus->setObjectName(QStringLiteral("event-repeat-count-minus"));
                minus->setFixedSize(44, 44);
                // The count does not go below 1. A rule of type COUNT without a number reads as 0,
                // which leaves minus disabled while plus leads to 1.
                minus->setEnabled(seriesEditable && count > 1);
                // The count is captured by value, which is right because it is part of the
                // signature. With 5 shown, minus writes 4; the row is then rebuilt with handlers
                // that start from 4.
                QObject::connect(minus, &QAbstractButton::clicked, &e, [self, count] {
                    if (self)
                        self->changeRecurrenceEnd(Json{{"type", "COUNT"}, {"count", count - 1}});
                });
                auto *label = new PlainLabel(QString::number(count) + QLatin1Char(' ')
                                                 + strings.t(QStringLiteral("event.recurrence.times")),
                                             counter);
                label->setObjectName(QStringLiteral("event-repeat-count-label"));
                label->setFont(styledFont(theme, ui::TextTheme::bodyLarge, 15));
                auto *plus = new IconButton(Glyph::plus, strings.t(QStringLiteral("common.increase")), 18, counter);
                plus->setObjectName(QStringLiteral("event-repeat-count-plus"));
                plus->setFixedSize(44, 44);
                // The button is disabled at the upper limit, so count + 1 cannot exceed
                // maxRepeatCount from here.
                plus->setEnabled(seriesEditable && count < maxRepeatCount);
                QObject::connect(plus, &QAbstractButton::clicked, &e, [self, count] {
                    if (self)
                        self->changeRecurrenceEnd(Json{{"type", "COUNT"}, {"count", count + 1}});
                });
                layout->addWidget(minus);
                layout->addWidget(label);
                layout->addWidget(plus);
                flow->addWidget(counter);
            }
        }
        // The number of items and lines may have changed, so the size has to be asked for again.
        recurrenceFlow->updateGeometry();
    }
    // Checked on every update and outside the signature, because the start can change while the
    // recurrence row stays the same.
    const std::optional<QString> startNote = e.recurrenceStartProblem();
    recurrenceStartNote->setText(startNote.value_or(QString()));
    ui::setTextColor(recurrenceStartNote, ui::roleColor(scheme.error));
    recurrenceStartNote->setVisible(startNote.has_value());
}

void EventEditorScreen::NotesSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &rows = b.rows;
    const auto &form = b.form;
    // The preview is given the editor's notes once and for all, so update has no text to pass on,
    // just the right to edit.
    memo = new EventMemoPreview(e.notes_, true, form);
    rows->addWidget(memo);
}

void EventEditorScreen::NotesSection::update(EventEditor &, EventEditorScreen &, const State &, const Facts &f)
{
    const auto &editable = f.editable;
    memo->setEditable(editable);
}

void EventEditorScreen::OverlaySection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &strings = b.strings;
    const auto &self = b.self;
    // A child of the editor for now; Body takes it over when it is made.
    overlay = new AnalysisOverlay(&e);
    {
        auto *centre = new QVBoxLayout(overlay);
        centre->setAlignment(Qt::AlignCenter);
        auto *card = new Card(overlay);
        card->setObjectName(QStringLiteral("event-analysis-card"));
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(24, 20, 24, 12);
        cardLayout->setSpacing(12);
        cardLayout->addWidget(new BusyIndicator(32, card), 0, Qt::AlignHCenter);
        overlayText = new PlainLabel(card);
        overlayText->setObjectName(QStringLiteral("event-analysis-text"));
        overlayText->setTextStyle(ui::TextTheme::bodyLarge);
        overlayText->setAlignment(Qt::AlignCenter);
        cardLayout->addWidget(overlayText);
        auto *cancel = new TextButton(strings.t(QStringLiteral("common.cancel")), card);
        cancel->setObjectName(QStringLiteral("event-cancel-analysis"));
        // The overlay lies over the form and not inside it, so this button still works while the
        // form itself ignores the pointer.
        QObject::connect(cancel, &QAbstractButton::clicked, &e, [self] {
            if (self)
                self->cancelAnalysis();
        });
        cardLayout->addWidget(cancel, 0, Qt::AlignHCenter);
        centre->addWidget(card);
    }
}

void EventEditorScreen::OverlaySection::update(EventEditor &, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &strings = f.strings;
    overlay->setVisible(s.analyzing);
    // Image recognition has a text of its own; any other kind of analysis shows the general one.
    // The text is also set while the overlay is hidden, which does no harm.
    overlayText->setText(strings.t(s.analysisKind == QStringLiteral("vision")
                                       ? QStringLiteral("ui.event.editor.recognizing_image")
                                       : QStringLiteral("ui.event.editor.updating_event")));
}

void EventEditorScreen::ToolbarSection::build(EventEditor &e, EventEditorScreen &, const Build &b)
{
    const auto &page = b.page;
    // Its fields are filled in by update; here it just gets its place at the bottom of the page.
    toolbar = new EventEditorToolbar(&e);
    page->addWidget(toolbar);
}

void EventEditorScreen::ToolbarSection::update(EventEditor &e, EventEditorScreen &, const State &s, const Facts &f)
{
    const auto &editing = f.editing;
    const auto &editable = f.editable;
    const auto &deletable = f.deletable;
    const auto &busy = f.busy;
    const auto &failed = f.failed;
    const auto &keyboard = f.keyboard;
    const auto &pageColor = f.pageColor;
    const auto &self = f.self;
    EventCreationVoiceButton *voice = e.voiceButton();
    const bool voiceAnalyzing = s.analyzing && s.analysisKind == QStringLiteral("voice");
    // Stricter than the service's answer alone: the event must also be an edit of something the
    // user may change.
    const bool canDelete = editing && editable && deletable;
    QString toolbarSignature;
    // One digit for each condition that the fields or their handlers depend on. An idle, editable
    // and deletable stored event without a keyboard or failed images gives "011011111". A new
    // condition used below must be added here, or the toolbar would keep its old handlers.
    for (const bool flag : {keyboard, editing, editable, voiceAnalyzing, canDelete, canDelete && !busy, !busy,
                            !busy && !failed, !s.saving})
        toolbarSignature += flag ? QLatin1Char('1') : QLatin1Char('0');
    toolbarSignature += QString::number(pageColor.rgba()) + QLatin1Char('/') + QString::number(int(s.voiceStatus));
    if (toolbarSignature != this->toolbarSignature) {
        // The handlers capture just the guarded editor, so an unchanged signature means that the
        // fields already in the toolbar are still right.
        this->toolbarSignature = toolbarSignature;
        EventEditorToolbar::Fields bar;
        bar.keyboardVisible = keyboard;
        bar.editing = editing;
        bar.editable = editable;
        bar.voiceAnalyzing = voiceAnalyzing;
        bar.deletable = canDelete;
        bar.backgroundColor = pageColor;
        bar.voiceButton = voice;
        bar.voiceStatus = s.voiceStatus;
        // While the editor is busy, deletable stays true but the handler is missing, so the
        // toolbar can tell an action that is momentarily off from one that does not apply.
        if (canDelete && !busy)
            bar.onDelete = [self] {
                if (self)
                    runDetached(self->controller().deleteEvent());
            };
        if (!busy)
            bar.onShare = [self] {
                if (self)
                    runDetached(self->controller().share());
            };
        // Duplicating also requires that no image has failed, whereas sharing and deleting do not.
        if (!busy && !failed)
            bar.onDuplicate = [self] {
                if (self)
                    runDetached(self->controller().duplicate());
            };
        // Leaving is blocked by a save alone. It stays possible while images are added or
        // something is analysed, although the editor counts as busy then.
        if (!s.saving)
            bar.onCancel = [self] {
                if (self)
                    runDetached(self->controller().leave());
            };
        toolbar->setFields(std::move(bar));
    }
}

// ---- What the screen works out ---------------------------------------------------------------

bool EventEditor::imagesFailed() const { return images_->hasFailures(); }

// Any one of these keeps saving, sharing, duplicating and deleting disabled. The images report
// their own work in addition to the editor's flag for adding them.
bool EventEditor::busy() const
{
    return state_.saving || state_.addingImages || images_->isBusy() || state_.analyzing || state_.voiceBusy;
}

// Repeats the conditions for the save button in TitleBarSection::update, for callers that do not
// go through the button.
bool EventEditor::saveEnabled() const { return editable() && !busy() && !imagesFailed(); }

qint64 EventEditor::durationMinutes() const { return state_.durationMinutes(); }

bool EventEditor::zonesDiffer() const { return state_.zonesDiffer(settings_().timezone()); }

bool EventEditor::keyboardVisible() const
{
    const QInputMethod *method = QGuiApplication::inputMethod();
    // An input method can report itself visible without covering any of the screen, so a keyboard
    // counts just when its rectangle has a height.
    return method && method->isVisible() && method->keyboardRectangle().height() > 0;
}

std::optional<MirvoCalendar> EventEditor::calendar() const
{
    for (const MirvoCalendar &calendar : events_()->calendars())
        if (calendar.id() == state_.calendarId)
            return calendar;
    // No calendar has the event's id. Callers must handle this, as the calendar row does with its
    // default colour and name.
    return std::nullopt;
}

// Checks the lengths of title and location and shows or clears the messages under the fields. Both
// are checked before returning, so two faults are shown together.
bool EventEditor::validate()
{
    // Before the screen is built there are no fields to mark, and the check passes.
    if (!screen_)
        return true;
    const AppStrings strings = viewStrings(this);
    // The length is counted in code points and not in QString's units, where many emoji take two.
    // The title is the full one, not just the text of the field.
    const bool titleOk = text::codePointLength(fullTitle()) <= EventLimits::maxTitle;
    // A hidden location takes no part in the form (the save checks it itself).
    const bool locationShown = !screen_->place.locationBlock->isHidden();
    const bool locationOk = !locationShown || text::codePointLength(location_->text()) <= EventLimits::maxLocation;
    // Set in both cases, so a message from an earlier check disappears once the text fits.
    screen_->titleRow.titleError->setText(
        titleOk ? QString() : strings.t(QStringLiteral("ui.event.editor.title_limit_200_characters")));
    screen_->titleRow.titleError->setVisible(!titleOk);
    screen_->place.locationError->setText(
        locationOk ? QString() : strings.t(QStringLiteral("ui.event.editor.location_limit_500_characters")));
    screen_->place.locationError->setVisible(!locationOk);
    return titleOk && locationOk;
}

// ---- Escape -----------------------------------------------------------------------------------

void EventEditor::escape()
{
    ui::Route *route = ui::Route::of(this);
    ui::Navigator *navigator = ui::Navigator::maybeOf(this);
    // Acts just when the editor's route is the current one. With a popover or another page on top,
    // the key is not meant for the editor.
    if (route && navigator && navigator->currentRoute() == route)
        runDetached(controller_->leave());
}

void EventEditor::keyPressEvent(QKeyEvent *event)
{
    // Escape together with a modifier is not handled here and goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepted before the tests below, so the key does not travel on to a parent even when the
        // editor does nothing with it.
        event->accept();
        // A held key sends repeats; without this return, one long press could ask to leave several
        // times.
        if (event->isAutoRepeat())
            return;
        // Escape never interrupts an input-method composition.
        bool composing = false;
        // Just the focused field can be composing, so the title and the location are asked in
        // turn. With the focus elsewhere, composing stays false and Escape leaves.
        if (title_->hasFocus())
            composing = title_->isComposing();
        else if (location_->hasFocus())
            composing = location_->isComposing();
        if (!composing)
            escape();
        return;
    }
    View::keyPressEvent(event);
}
