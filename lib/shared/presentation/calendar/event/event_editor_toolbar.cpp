/*
 * Draws the event editor's bottom bar and rebuilds its buttons from a set of fields. Each
 * setFields call stores the fields, starts a background fade if the colour changed, and runs
 * build_, which replaces the content widget with an optional status strip above either the page
 * row or the keyboard row. The voice box, its busy ring and the lent button outlive these
 * rebuilds, so build_ must move the box out of the old content before that content is deleted. The
 * row builders then take the box in again and decide whether it shows. Painting is separate: the
 * fade only repaints the background and does not touch the widgets.
 */
#include "shared/presentation/calendar/event/event_editor_toolbar.h"

#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A role value of 0 counts as not set, so the second colour is used; with surfaceContainerLow at 0
// the result is surface.
QColor orFallback(quint32 argb, quint32 fallback) { return ui::roleColor(argb ? argb : fallback); }

// Done on the keyboard bar: a stadium on the low surface container.
class KeyboardDoneButton final : public KitButton {
public:
    KeyboardDoneButton(const QString &text, QWidget *parent) : KitButton(Emphasis::text, text, parent)
    {
        setObjectName(QStringLiteral("event-keyboard-done"));
        // Pressing it must not take the focus it is there to drop.
        setFocusPolicy(Qt::NoFocus);
    }
    // Grows the hint per dimension and never shrinks it: 50x36 becomes 64x40, while 90x36 becomes
    // 90x40.
    QSize sizeHint() const override { return KitButton::sizeHint().expandedTo(QSize(64, 40)); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before the base class paints, since a widget can
            // have one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            const ColorScheme &s = ui::Theme::read(this).scheme();
            p.setBrush(orFallback(s.surfaceContainerLow, s.surface));
            // The half pixel inset keeps the antialiased edge inside the widget. At 40 high the
            // shape is 39 high, and a radius of 19.5 makes the ends full half circles.
            const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        KitButton::paintEvent(event);
    }
};

// An empty action still gives a button, but a disabled one, so the row keeps its spacing. The
// action is copied into the click handler, so the button does not depend on the fields it was
// built from, which the next setFields replaces.
IconButton *commandButton(Glyph glyph, const QString &name, const QString &tooltip,
                          const std::function<void()> &action, QWidget *parent)
{
    auto *button = new IconButton(glyph, tooltip, parent);
    button->setObjectName(name);
    button->setColorRole(&ColorScheme::primary);
    button->setEnabled(bool(action));
    if (action)
        QObject::connect(button, &QAbstractButton::clicked, button, [action] { action(); });
    return button;
}

} // namespace

// Creates just the parts that live as long as the bar. The column stays empty and content_ null
// until the first setFields.
EventEditorToolbar::EventEditorToolbar(QWidget *parent) : Themed(parent)
{
    setObjectName(QStringLiteral("event-toolbar"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    voiceBox_ = new QWidget(this);
    voiceBox_->setObjectName(QStringLiteral("event-voice-box"));
    voiceBox_->setFixedSize(48, 48);
    // The ring and the lent button share cell 0,0 of this grid, so they overlap and swapping one
    // for the other moves nothing.
    auto *stack = new QGridLayout(voiceBox_);
    stack->setContentsMargins(0, 0, 0, 0);
    ring_ = new BusyIndicator(20, voiceBox_);
    ring_->setObjectName(QStringLiteral("event-toolbar-analyzing"));
    stack->addWidget(ring_, 0, 0, Qt::AlignCenter);
    ring_->hide();

    colorAnimation_.setOnChanged([this] { update(); });
    applyTheme(ui::Theme::read(this));
}

// Runs before QWidget deletes its children, which would otherwise take the button along. The
// parent check leaves a button alone that has since been moved elsewhere, and the QPointer is null
// if it was destroyed first.
EventEditorToolbar::~EventEditorToolbar()
{
    // The lent button goes back to no one rather than with the bar.
    if (lentButton_ && lentButton_->parentWidget() == voiceBox_)
        lentButton_->setParent(nullptr);
}

void EventEditorToolbar::applyTheme(const ui::ThemeData &) { update(); }

// Mixes each channel linearly while the fade runs: red from 0.2 to 0.6 at t = 0.5 gives 0.4. At
// rest it returns the target, which is invalid if no background was given; paintEvent handles that
// case.
QColor EventEditorToolbar::shownBackground_() const
{
    if (!colorAnimation_.isRunning() || !fromColor_.isValid())
        return toColor_;
    const double t = colorAnimation_.value();
    return QColor::fromRgbF(float(fromColor_.redF() + (toColor_.redF() - fromColor_.redF()) * t),
                            float(fromColor_.greenF() + (toColor_.greenF() - fromColor_.greenF()) * t),
                            float(fromColor_.blueF() + (toColor_.blueF() - fromColor_.blueF()) * t),
                            float(fromColor_.alphaF() + (toColor_.alphaF() - fromColor_.alphaF()) * t));
}

void EventEditorToolbar::setFields(Fields fields)
{
    const QColor colour = fields.backgroundColor;
    if (colour != toColor_) {
        // Must be read before toColor_ changes and the animation rewinds: a change in mid-fade
        // then starts from the colour on screen, without a jump. The first colour starts from
        // itself, so it shows at once.
        fromColor_ = toColor_.isValid() ? shownBackground_() : colour;
        toColor_ = colour;
        colorAnimation_.setProgress(0);
        colorAnimation_.forward();
    }
    fields_ = std::move(fields);
    build_();
}

void EventEditorToolbar::build_()
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const AppStrings strings = viewStrings(this);

    // The voice box moves from the old content to the new one; the button in it stays.
    voiceBox_->setParent(this);
    voiceBox_->hide();
    // Deletion is deferred because the rebuild may be triggered by a click on a button inside this
    // very content, whose handler is still running.
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // A button that stays the same is not reparented here, so it keeps its place in the box across
    // rebuilds. A replaced one is released first, if the box still holds it.
    if (lentButton_ != fields_.voiceButton) {
        if (lentButton_ && lentButton_->parentWidget() == voiceBox_)
            lentButton_->setParent(nullptr);
        lentButton_ = fields_.voiceButton;
        if (lentButton_) {
            auto *stack = static_cast<QGridLayout *>(voiceBox_->layout());
            lentButton_->setParent(voiceBox_);
            stack->addWidget(lentButton_, 0, 0, Qt::AlignCenter);
            // setParent hides a widget, so it has to be shown again.
            lentButton_->show();
        }
    }
    if (lentButton_) {
        // Analysing: invisible and deaf, the ring in its place.
        const bool analysing = fields_.voiceAnalyzing;
        // The cast finds the effect set by an earlier build, so repeated builds while analysing do
        // not stack up new ones.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(lentButton_->graphicsEffect());
        if (analysing && !effect) {
            effect = new QGraphicsOpacityEffect(lentButton_);
            effect->setOpacity(0);
            lentButton_->setGraphicsEffect(effect);
        } else if (!analysing && effect) {
            // Clearing the effect also deletes it, and the button paints normally again.
            lentButton_->setGraphicsEffect(nullptr);
        }
        // The mouse attribute does not stop keys, so the focus policy has to change too. Outside
        // analysing each build sets StrongFocus, overriding any other policy given to the button.
        lentButton_->setAttribute(Qt::WA_TransparentForMouseEvents, analysing);
        lentButton_->setFocusPolicy(analysing ? Qt::NoFocus : Qt::StrongFocus);
    }
    ring_->setAccessibleName(strings.t(QStringLiteral("event.creation.ai.analyzing")));
    ring_->setVisible(fields_.voiceAnalyzing);
    // A newly lent button is added above the ring in the shared cell, so the ring is lifted back
    // on top.
    ring_->raise();

    // The inset becomes empty space under the buttons: 300 lifts them by 300, and a negative value
    // counts as 0. The background still fills that space.
    column_->setContentsMargins(0, 0, 0, std::max(0, fields_.bottomInset));
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("event-toolbar-content"));
    content_->setMaximumWidth(maxContentWidth);
    auto *inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    if (QWidget *strip = buildStrip_())
        inner->addWidget(strip);
    inner->addWidget(fields_.keyboardVisible ? buildKeyboardRow_() : buildPageRow_());
    // Removes the previous centring layout. Deleting layout items leaves their widgets alone; the
    // old content goes through deleteLater.
    while (column_->count() > 0)
        delete column_->takeAt(0);
    auto *centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    // The content takes the full width up to maxContentWidth, and the zero stretches share what is
    // left: a bar 1000 wide leaves 180 on each side.
    centred->addStretch(0);
    centred->addWidget(content_, 1);
    centred->addStretch(0);
    column_->addLayout(centred);
    // A child added to a parent that is already visible stays hidden until shown.
    content_->show();
    (void)theme;
    // The strip, the row height and the inset can all change the bar's height, so the parent
    // layout must ask again.
    updateGeometry();
    update();
}

// Returns null when there is nothing to say, and build_ then adds no strip. Recognizing shows a
// strip only while voiceAnalyzing is off, as the ring already marks the wait; preparing, recording
// and cancelling show it either way.
QWidget *EventEditorToolbar::buildStrip_()
{
    const EventVoiceStatus status = fields_.voiceStatus;
    const bool cancelling = status == EventVoiceStatus::cancelling;
    const bool holding = status == EventVoiceStatus::preparing || status == EventVoiceStatus::recording || cancelling;
    const bool recognizing = status == EventVoiceStatus::recognizing;
    if (!holding && !(recognizing && !fields_.voiceAnalyzing))
        return nullptr;
    const ColorScheme &s = ui::Theme::read(this).scheme();
    const AppStrings strings = viewStrings(this);
    QColor background, icon, text;
    QString key;
    if (cancelling) {
        background = orFallback(s.errorContainer, s.error);
        icon = text = orFallback(s.onErrorContainer, s.onError);
        key = QStringLiteral("ui.event.editor.toolbar.release_to_cancel");
    } else {
        background = orFallback(s.surfaceContainerLow, s.surface);
        icon = ui::roleColor(s.primary);
        text = ui::roleColor(s.onSurface);
        key = recognizing ? QStringLiteral("ui.event.editor.toolbar.recognizing_speech")
                          : QStringLiteral("ui.event.editor.toolbar.release_to_recognize_slide_up_to_cancel");
    }
    auto *strip = new QWidget(content_);
    strip->setObjectName(QStringLiteral("event-voice-status"));
    // Auto fill paints the palette's Window colour, so both this flag and the palette below are
    // needed.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, background);
    strip->setPalette(palette);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto *glyph = new GlyphView(cancelling ? Glyph::trash : Glyph::soundWave, 20, strip);
    glyph->setObjectName(QStringLiteral("event-voice-status-icon"));
    glyph->setColor(icon);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    auto *label = new ElidedLabel(strings.t(key), 2, strip);
    label->setObjectName(QStringLiteral("event-voice-status-text"));
    label->setTextStyle(ui::TextTheme::bodyMedium);
    label->setColor(text);
    row->addWidget(label, 1, Qt::AlignVCenter);
    return strip;
}

// One stretch comes first and one follows each visible item, so the gaps stay equal whatever is
// left out. All five items give six gaps; a new event shows the voice box and cancel with three.
QWidget *EventEditorToolbar::buildPageRow_()
{
    const AppStrings strings = viewStrings(this);
    auto *row = new QWidget(content_);
    row->setObjectName(QStringLiteral("event-page-toolbar"));
    row->setFixedHeight(pageRowHeight);
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    items->addStretch(1);
    // Share, delete and duplicate need an event that is being edited and is not read-only. Delete
    // needs deletable as well.
    const bool commands = fields_.editing && fields_.editable;
    if (commands) {
        items->addWidget(commandButton(Glyph::share, QStringLiteral("event-share"),
                                       strings.t(QStringLiteral("sharing.event.title")), fields_.onShare, row));
        items->addStretch(1);
    }
    if (commands && fields_.deletable) {
        items->addWidget(commandButton(Glyph::trash, QStringLiteral("delete-event"),
                                       strings.t(QStringLiteral("common.delete")), fields_.onDelete, row));
        items->addStretch(1);
    }
    // Reparenting hides the box, so its visibility is set again below.
    voiceBox_->setParent(row);
    items->addWidget(voiceBox_, 0, Qt::AlignCenter);
    // Offstage when read-only: no room, not shown, its state kept.
    voiceBox_->setVisible(fields_.editable);
    // A hidden box must not leave its gap behind: read-only, cancel sits between two equal
    // stretches and so in the centre, while a third would push it to the right.
    if (fields_.editable)
        items->addStretch(1);
    if (commands) {
        items->addWidget(commandButton(Glyph::copy, QStringLiteral("duplicate-event"),
                                       strings.t(QStringLiteral("event.duplicate")), fields_.onDuplicate, row));
        items->addStretch(1);
    }
    items->addWidget(commandButton(Glyph::clear, QStringLiteral("event-discard"),
                                   strings.t(QStringLiteral("common.cancel")), fields_.onCancel, row));
    items->addStretch(1);
    return row;
}

// Either the analysing label or a plain stretch takes the free width, so Done stays at the right
// end in both cases.
QWidget *EventEditorToolbar::buildKeyboardRow_()
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const AppStrings strings = viewStrings(this);
    auto *row = new QWidget(content_);
    row->setObjectName(QStringLiteral("event-keyboard-toolbar"));
    row->setFixedHeight(keyboardRowHeight);
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    items->addSpacing(12);
    voiceBox_->setParent(row);
    items->addWidget(voiceBox_, 0, Qt::AlignCenter);
    voiceBox_->setVisible(fields_.editable);
    if (fields_.editable && fields_.voiceAnalyzing) {
        auto *label = new ElidedLabel(strings.t(QStringLiteral("event.creation.ai.analyzing")), 1, row);
        label->setObjectName(QStringLiteral("event-keyboard-analyzing"));
        label->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 13));
        label->setColor(ui::roleColor(theme.scheme().onSurfaceVariant));
        items->addWidget(label, 1, Qt::AlignVCenter);
    } else {
        items->addStretch(1);
    }
    items->addSpacing(8);
    auto *done = new KeyboardDoneButton(strings.t(QStringLiteral("event.creation.done")), row);
    // Done takes no focus itself, so the application's focus widget is still the one being typed
    // in. It is null when nothing has the focus, and the click then does nothing.
    connect(done, &QAbstractButton::clicked, done, [] {
        // Dropping the focus is what hides the keyboard; the editor stays.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
    });
    items->addWidget(done, 0, Qt::AlignVCenter);
    items->addSpacing(20);
    return row;
}

void EventEditorToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ColorScheme &s = ui::Theme::read(this).scheme();
    // Without a valid background colour the bar uses the theme's surface.
    const QColor background = shownBackground_().isValid() ? shownBackground_() : ui::roleColor(s.surface);
    p.fillRect(rect(), background);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 0.5 wide centred on y = 0.25 covers 0 to 0.5, so the whole hairline lies inside the
    // top edge.
    p.setPen(QPen(ui::roleColor(s.outlineVariant), 0.5));
    p.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
}
