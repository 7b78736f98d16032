/*
 * Runs the page on which date colours are reordered and renamed, below the opacity controls. Rows
 * are kept by colour in rowByColor_, so a reorder moves existing widgets. A released drag calls
 * reorder and typing calls rename_; both change palette_ at once and give persist_ a transform for
 * the store. When the last pending write ends, or the store changes while none is pending, adopt_
 * takes over the store's palette and rebuild shows it. scope_ is the store generation the page
 * works under, and edits are refused while it does not match.
 */
#include "shared/presentation/calendar/decorations/month_date_color_settings.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/decorations/month_date_color_labels.h"
#include "shared/presentation/calendar/decorations/month_date_opacity_controls.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/utils/async.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace month_date_color_settings {

namespace {

// Also the unit in which a drag position is turned into a palette index, so the rows must all have
// this height.
constexpr int kRowHeight = 56;
constexpr int kPreviewSize = 24;
constexpr int kHandleSize = 48;

QString keyed(const char *prefix, quint32 color) { return QLatin1String(prefix) + QString::number(color); }

// `color` drawn at its own alpha times `opacity` over `under`, as one opaque colour.
QColor compositeOver(quint32 color, double opacity, const QColor &under)
{
    // The colour's own alpha and the opacity multiply. An opaque colour at 0.35 gives a = 0.35, so
    // a channel of 200 over 100 becomes 200 * 0.35 + 100 * 0.65 = 135.
    const double a = qAlpha(color) / 255.0 * opacity;
    const auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(qRed(color), under.red()), mix(qGreen(color), under.green()), mix(qBlue(color), under.blue()));
}

} // namespace

// The colour as dates show it, over the page's surface.
class ColorPreview : public ui::Themed<QWidget> {
public:
    ColorPreview(quint32 color, QWidget *parent) : Themed(parent), color_(color)
    {
        setObjectName(keyed("month-date-color-preview-", color));
        setFixedSize(kPreviewSize, kPreviewSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        // The page's rebuild sets the opacity on all its rows, so an unchanged value must not cost
        // a repaint.
        if (opacity_ == opacity)
            return;
        opacity_ = opacity;
        update();
    }
    QColor fill() const { return compositeOver(color_, opacity_, ui::roleColor(ui::Theme::read(this).scheme().surface)); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::roleColor(ui::Theme::read(this).scheme().outlineVariant), 1));
        p.setBrush(fill());
        // The half pixel inset keeps the outline inside the widget: the path runs from 0.5 to
        // 23.5, and a pen of width 1 then covers 0 to 24.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    quint32 color_;
    double opacity_ = 0.35;
};

// The handle a row is dragged by.
class DragHandle : public ui::Themed<QWidget> {
public:
    DragHandle(quint32 color, QWidget *parent) : Themed(parent)
    {
        setObjectName(keyed("month-date-color-drag-", color));
        setFixedSize(kHandleSize, kHandleSize);
        setCursor(Qt::OpenHandCursor);
        // The recognizer starts without callbacks here; RowColumn::add fills them in.
        detector = new ui::GestureDetector(this);
        drag = detector->add(std::make_unique<ui::DragRecognizer>());
    }
    ui::GestureDetector *detector;
    ui::DragRecognizer *drag;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor color = ui::roleColor(ui::Theme::read(this).scheme().onSurfaceVariant);
        // Faded while the page has the handle disabled, which it does when the store is switching.
        if (!isEnabled())
            color.setAlphaF(0.38f);
        paintGlyph(p, Glyph::dragHandle, QRectF(12, 12, 24, 24), color);
    }
};

// One colour's line: preview, name field and handle. It fills its background with the surface
// colour, so a row raised during a drag covers the rows it passes over.
class ColorRow : public ui::Themed<QWidget> {
public:
    ColorRow(quint32 color, QWidget *parent) : Themed(parent), color(color)
    {
        setObjectName(keyed("month-date-color-row-", color));
        setAutoFillBackground(true);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(20, 0, 4, 0);
        line->setSpacing(16);
        preview = new ColorPreview(color, this);
        name = new TextField(this);
        name->setObjectName(keyed("month-date-color-name-", color));
        name->setBorderless(true);
        handle = new DragHandle(color, this);
        line->addWidget(preview);
        line->addWidget(name, 1);
        line->addWidget(handle);
        applyTheme(ui::Theme::read(this));
    }
    // The row's identity and its key in rowByColor_. It stays fixed while the row's place in the
    // palette changes.
    const quint32 color;
    ColorPreview *preview;
    TextField *name;
    DragHandle *handle;

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, ui::roleColor(theme.scheme().surface));
        setPalette(p);
    }
};

// The rows, one under the other in the page's order. A row dragged by its
// handle follows the pointer while the others make room where it would land.
class RowColumn : public QWidget {
public:
    RowColumn(MonthDateColorSettings *page, QWidget *parent) : QWidget(parent), page_(page) {}

    void add(ColorRow *row)
    {
        ColorRow *raw = row;
        // Starting needs to know which row was grabbed; the other callbacks work on `dragged_`,
        // which begin sets.
        row->handle->drag->onStart = [this, raw](const ui::DragDetails &d) { begin(raw, d.position); };
        row->handle->drag->onUpdate = [this](const ui::DragDetails &d) { move(d.position); };
        row->handle->drag->onEnd = [this](const ui::DragDetails &) { end(); };
        row->handle->drag->onCancel = [this] { cancel(); };
    }

    // Lays the rows out in the page's order (the dragged one where the pointer holds it).
    void place()
    {
        const MonthDateColorSettings::Palette &palette = page_->colors();
        setFixedHeight(int(palette.size()) * kRowHeight);
        // The order shown is the palette without the dragged row, which is then put in at the
        // target. With A B C D and A held over slot 2 this gives B C A D, while the palette itself
        // stays untouched until release.
        QList<quint32> order;
        for (const MonthDateColor &entry : palette)
            if (!dragged_ || entry.color() != dragged_->color)
                order.append(entry.color());
        if (dragged_)
            order.insert(std::clamp(target_, 0, int(order.size())), dragged_->color);
        for (int i = 0; i < order.size(); ++i) {
            ColorRow *row = page_->rowByColor_.value(order[i]);
            // A palette colour whose row has not been made yet leaves its slot empty.
            if (!row)
                continue;
            // The dragged row sits at the pointer's height, the others in whole slots.
            const int y = dragged_ && row == dragged_ ? dragY_ : i * kRowHeight;
            row->setGeometry(0, y, width(), kRowHeight);
            row->show();
        }
        if (dragged_)
            dragged_->raise();
    }

    // Drops the drag without a write. The palette was not changed during the drag, so placing the
    // rows again restores the former order.
    void cancel()
    {
        dragged_ = nullptr;
        place();
    }
    bool dragging() const { return dragged_ != nullptr; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // Maps a position in the window to this column. The column does not move with the dragged row,
    // so the measure stays steady during the drag.
    int localY(QPointF viewPosition) const { return mapFrom(window(), viewPosition.toPoint()).y(); }

    void begin(ColorRow *row, QPointF position)
    {
        if (!page_->currentScope_())
            return;
        const MonthDateColorSettings::Palette &palette = page_->colors();
        from_ = -1;
        for (int i = 0; i < palette.size(); ++i)
            if (palette[i].color() == row->color)
                from_ = i;
        if (from_ < 0)
            return;
        dragged_ = row;
        // The distance from the row's top to the pointer, kept so the row does not jump on
        // pick-up. A pointer at 130 on row 2, whose top is 112, gives 18.
        grab_ = localY(position) - from_ * kRowHeight;
        dragY_ = from_ * kRowHeight;
        target_ = from_;
        place();
    }

    void move(QPointF position)
    {
        if (!dragged_)
            return;
        const int last = int(page_->colors().size()) - 1;
        // The row's top is held within the column and rounded to the nearest slot. With a grab of
        // 18 and the pointer at 108 the top is 90, and 90 / 56 = 1.6 rounds to slot 2.
        dragY_ = std::clamp(localY(position) - grab_, 0, last * kRowHeight);
        target_ = std::clamp(int(std::lround(double(dragY_) / kRowHeight)), 0, last);
        place();
    }

    void end()
    {
        if (!dragged_)
            return;
        // Cleared before the reorder, so that the next place() puts this row in a slot like the
        // others.
        dragged_ = nullptr;
        const int from = from_;
        const int to = target_;
        // An unmoved row, or one released after the store switched, snaps back. Otherwise the
        // rebuild that reorder asks for places the rows.
        if (from != to && page_->currentScope_())
            page_->reorder(from, to);
        else
            place();
    }

    MonthDateColorSettings *page_;
    ColorRow *dragged_ = nullptr;
    int from_ = -1;
    int target_ = -1;
    int grab_ = 0;
    int dragY_ = 0;
};

// The failure of the latest write, over the page's full width.
class ErrorBanner : public ui::Themed<QWidget> {
public:
    explicit ErrorBanner(QWidget *parent) : Themed(parent)
    {
        setObjectName(QStringLiteral("month-date-color-error"));
        setAccessibleName(QStringLiteral("month-date-color-error"));
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(20, 12, 20, 12);
        text = new PlainLabel(this);
        text->setWordWrap(true);
        text->setTextStyle(ui::TextTheme::bodyMedium);
        line->addWidget(text);
        applyTheme(ui::Theme::read(this));
    }
    PlainLabel *text;

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, ui::roleColor(theme.scheme().onErrorContainer));
        text->setPalette(p);
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().errorContainer));
    }
};

} // namespace month_date_color_settings

using namespace month_date_color_settings;

namespace {

using Store = MonthCalendarDecorationStore;
using Palette = MonthDateColorSettings::Palette;

// A free coroutine, so it does not depend on the page while it waits. The page is held by a
// QPointer, and `finish` is skipped if it was destroyed meanwhile. `noted` is the store the write
// went to, which lets `finish` see whether the page has since moved to another.
Task<> runPaletteWrite(QPointer<MonthDateColorSettings> page, Store *noted, MonthDateColorSettings::Transform transform,
                       quint64 number, std::function<void(MonthDateColorSettings *, bool, quint64, Store *)> finish)
{
    bool failed = false;
    try {
        auto writing = noted->updateDisplayPalette(std::move(transform));
        co_await std::move(writing);
    } catch (...) {
        failed = true;
    }
    if (MonthDateColorSettings *self = page.data())
        finish(self, failed, number, noted);
}

} // namespace

MonthDateColorSettings::MonthDateColorSettings(MonthCalendarDecorationStore *store, QWidget *parent)
    : View(parent), store_(store)
{
    setObjectName(QStringLiteral("month-date-colors-settings"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(this);
    banner_ = new ErrorBanner(this);
    banner_->hide();
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("month-date-color-list"));
    auto *listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 8, 0, 16);
    listColumn->setSpacing(0);
    opacity_ = new MonthDateOpacityControls(store_, list_);
    opacity_->setObjectName(QStringLiteral("month-date-color-opacity"));
    auto *opacityBox = new QVBoxLayout;
    opacityBox->setContentsMargins(20, 4, 16, 8);
    opacityBox->addWidget(opacity_);
    listColumn->addLayout(opacityBox);
    listColumn->addWidget(new Divider(list_));
    help_ = new PlainLabel(list_);
    help_->setObjectName(QStringLiteral("month-date-color-help"));
    help_->setWordWrap(true);
    help_->setTextStyle(ui::TextTheme::bodyMedium);
    help_->setContentsMargins(20, 12, 20, 8);
    listColumn->addWidget(help_);
    rows_ = new RowColumn(this, list_);
    listColumn->addWidget(rows_);
    listColumn->addStretch(1);
    scroll_->setWidget(list_);
    column->addWidget(header_);
    column->addWidget(banner_);
    column->addWidget(scroll_, 1);
    // Must come after rows_ exists: adopting the palette creates rows as children of rows_.
    follow_();
    rebuild();
}

// Ends the subscription before the members and the base class are torn down, so that a store
// change cannot call storeChanged_ on a half destroyed page.
MonthDateColorSettings::~MonthDateColorSettings() { storeListener_.reset(); }

// Binds the page to store_: notes its generation, listens to it and takes over its palette. Used
// for the first store and for a replacement.
void MonthDateColorSettings::follow_()
{
    scope_ = store_->switchGeneration();
    storeListener_ = store_->listen([this] { storeChanged_(); });
    adopt_(store_->displayPalette());
}

void MonthDateColorSettings::setStore(MonthCalendarDecorationStore *store)
{
    // A null store is ignored, so store_ keeps the one it has.
    if (!store || store == store_)
        return;
    store_ = store;
    opacity_->setStore(store);
    // A drag in progress holds indices into the former palette, so it is dropped before the new
    // one is adopted.
    rows_->cancel();
    follow_();
    markNeedsRebuild();
}

// False during a switch as well, even if the generation has not moved on yet.
bool MonthDateColorSettings::currentScope_() const
{
    return store_->switchGeneration() == scope_ && !store_->isSwitching();
}

TextField *MonthDateColorSettings::nameField(quint32 color) const
{
    ColorRow *r = rowByColor_.value(color);
    return r ? r->name : nullptr;
}

QWidget *MonthDateColorSettings::dragHandle(quint32 color) const
{
    ColorRow *r = rowByColor_.value(color);
    return r ? r->handle : nullptr;
}

QWidget *MonthDateColorSettings::row(quint32 color) const { return rowByColor_.value(color); }

// Returns the colour's row, making it on first request. Rows stay in the hash when their colour
// leaves the palette, so a colour that comes back finds its old row.
ColorRow *MonthDateColorSettings::rowFor_(quint32 color)
{
    if (ColorRow *existing = rowByColor_.value(color))
        return existing;
    auto *row = new ColorRow(color, rows_);
    rowByColor_.insert(color, row);
    rows_->add(row);
    // textEdited fires for the user's typing but not for setText, so filling the field in adopt_
    // starts no write. The handler captures the colour, not an index, and so still fits after a
    // reorder.
    connect(row->name, &QLineEdit::textEdited, this, [this, color](const QString &text) { rename_(color, text); });
    connect(row->name, &QLineEdit::returnPressed, row->name, [field = row->name] { field->clearFocus(); });
    return row;
}

void MonthDateColorSettings::reorder(int from, int to)
{
    if (!currentScope_() || from < 0 || from >= palette_.size() || to < 0 || to >= palette_.size())
        return;
    // `to` counts positions after the removal. Moving 0 to 2 in A B C D gives B C A D, and the
    // colour noted as `next` is D; a move to the last place notes none.
    const MonthDateColor moved = palette_.takeAt(from);
    palette_.insert(to, moved);
    const quint32 m = moved.color();
    const std::optional<quint32> next =
        to + 1 < palette_.size() ? std::optional<quint32>(palette_[to + 1].color()) : std::nullopt;
    markNeedsRebuild();
    // Runs on the store's palette, which may differ from this page's. If the store holds C B A E
    // D, A is taken out and put before D, giving C B E A D.
    persist_([m, next](Palette palette) {
        const auto at = std::find_if(palette.begin(), palette.end(), [m](const MonthDateColor &e) { return e.color() == m; });
        // The store no longer has the moved colour, so its palette goes back unchanged.
        if (at == palette.end())
            return palette;
        const MonthDateColor entry = *at;
        palette.erase(at);
        // Searched after the erase, since that invalidates earlier iterators. If `next` is none or
        // no longer present, the result is end() and the entry goes last.
        const auto before = next ? std::find_if(palette.begin(), palette.end(),
                                                [n = *next](const MonthDateColor &e) { return e.color() == n; })
                                 : palette.end();
        palette.insert(before, entry);
        return palette;
    });
}

void MonthDateColorSettings::rename_(quint32 color, const QString &text)
{
    if (!currentScope_())
        return;
    // One transform serves both the page's copy and the store's. It finds the entry by colour, so
    // it keeps whatever order each of them has, and changes nothing where the colour is missing.
    const Transform rename = [color, text](Palette palette) {
        for (MonthDateColor &entry : palette)
            if (entry.color() == color)
                entry = MonthDateColor(text, color, text);
        return palette;
    };
    palette_ = rename(palette_);
    persist_(rename);
}

// Starts one write for a change already made to palette_. The serial tells the latest write from
// older ones, and the counter tells when none is left running.
void MonthDateColorSettings::persist_(Transform transform)
{
    const quint64 number = ++saveSerial_;
    ++pendingSaves_;
    // A new attempt takes down the banner of an earlier failure.
    if (errorText_)
        setError_(std::nullopt);
    runDetached(runPaletteWrite(
        QPointer<MonthDateColorSettings>(this), store_, std::move(transform), number,
        [](MonthDateColorSettings *self, bool failed, quint64 number, Store *noted) {
            // An unmounted page shows nothing, but its counter must still go down below.
            const bool shown = ui::isMounted(self);
            // Just the newest write may report. If writes 4 and 5 are running and 4 fails, 4
            // differs from the serial 5 and no banner appears.
            if (failed && shown && number == self->saveSerial_)
                self->setError_(viewStrings(self).saveError());
            --self->pendingSaves_;
            // Waiting for the last write protects typing: after "Wo" is saved while "Wor" is still
            // pending, adopting the store's palette would set the field back to "Wo". A result
            // from a store the page has left is not adopted either.
            if (shown && self->pendingSaves_ == 0 && self->store_ == noted) {
                self->adopt_(noted->displayPalette());
                self->markNeedsRebuild();
            }
        }));
}

// Makes `palette` the page's copy and brings the name fields in line with it. Rows of colours it
// lacks are left alone here and hidden by rebuild.
void MonthDateColorSettings::adopt_(const Palette &palette)
{
    palette_ = palette;
    for (const MonthDateColor &entry : palette_) {
        const QString label = entry.displayName().value_or(QString());
        const bool fresh = !rowByColor_.contains(entry.color());
        TextField *field = rowFor_(entry.color())->name;
        // Text that already matches is not set again, because that would move the cursor to the
        // end while the user is editing.
        if (fresh || field->text() != label) {
            field->setText(label);
            field->setCursorPosition(int(label.size()));
        }
    }
}

void MonthDateColorSettings::storeChanged_()
{
    if (!ui::isMounted(this))
        return;
    // The store has moved to another generation, so its palette replaces the page's at once, even
    // with writes pending.
    if (store_->switchGeneration() != scope_) {
        scope_ = store_->switchGeneration();
        // No running write carries the new serial, so a late failure from before the switch raises
        // no banner. The pending counter is left to those writes to bring down.
        ++saveSerial_;
        errorText_.reset();
        rows_->cancel();
        adopt_(store_->displayPalette());
        markNeedsRebuild();
        return;
    }
    // The page's own copy is ahead of the store here; persist_ adopts the store's palette when the
    // last write ends.
    if (pendingSaves_ > 0)
        return;
    adopt_(store_->displayPalette());
    markNeedsRebuild();
}

void MonthDateColorSettings::setError_(std::optional<QString> text)
{
    errorText_ = std::move(text);
    markNeedsRebuild();
}

void MonthDateColorSettings::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    QPalette p = palette();
    p.setColor(QPalette::Window, ui::roleColor(theme.scheme().surface));
    setPalette(p);
    header_->setTitle(strings.t(QStringLiteral("settings.date.background.color.manage")));
    help_->setText(strings.t(QStringLiteral("settings.date.background.color.help")));

    // Read before the visibility changes, to tell a banner that appears from one already up.
    // isVisibleTo ignores whether the page itself is on screen; isVisible below does not, so a
    // hidden page announces nothing.
    const bool wasShown = banner_->isVisibleTo(this);
    banner_->setVisible(errorText_.has_value());
    if (errorText_) {
        banner_->text->setText(*errorText_);
        banner_->setAccessibleDescription(*errorText_);
        if (!wasShown && banner_->isVisible()) {
            // Announced as it appears, like a live region.
            QAccessibleEvent announce(banner_, QAccessible::Alert);
            QAccessible::updateAccessibility(&announce);
        }
    }

    // While the store is switching, names become read-only and handles are disabled, matching the
    // edits that rename_ and begin refuse.
    const bool current = currentScope_();
    const double opacity = MonthDateOpacityControls::clampOpacity(store_->opacity());
    for (const MonthDateColor &entry : palette_) {
        ColorRow *row = rowFor_(entry.color());
        row->preview->setOpacity(opacity);
        // Seen while the field is empty, so a colour without a name of its own still shows its
        // default label.
        row->name->setPlaceholderText(monthDateColorDefaultLabel(entry, strings));
        row->name->setAccessibleName(monthDateColorLabel(entry, strings));
        row->name->setReadOnly(!current);
        row->handle->setEnabled(current);
    }
    // Colours the palette no longer shows (none while it holds the 14) stay hidden.
    for (ColorRow *row : std::as_const(rowByColor_)) {
        const bool listed = std::any_of(palette_.begin(), palette_.end(),
                                        [row](const MonthDateColor &e) { return e.color() == row->color; });
        row->setVisible(listed);
    }
    // Comes last, when the listed colours have their rows. It also fits the column's height to the
    // number of entries.
    rows_->place();
}
