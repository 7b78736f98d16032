/*
 * Lets the user search for and pick a time zone, and returns the pick as the result of the page's
 * route. The catalogue builder supplies names and a clock; updateContent joins them with the
 * settings and the search text, the model turns that into one flat list of rows, and the delegate
 * paints it. A press goes through activate to select, which first stores the recent zones and only
 * then closes the page. While it stores, the model is busy and its zone rows are disabled.
 */
#include "shared/presentation/timezone/timezone_picker.h"

#include "shared/app/app_scope.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/timezone/timezone_catalog_builder.h"
#include "shared/presentation/timezone/timezone_row.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

using Kind = TimezoneListModel::Kind;

// Used by both sizeHint and paint; the two must agree, or the message would be cut off or wrap
// differently from how it was measured.
constexpr int kEmptyMargin = 24;

// The search field: a search mark in front of the text and room for the clear button after it.
class TimezoneSearchField : public TextField {
public:
    TimezoneSearchField(const QString &keyPrefix, QWidget *parent) : TextField(parent)
    {
        mark_ = new GlyphView(Glyph::search, 20, &ColorScheme::onSurfaceVariant, this);
        clear = new IconButton(Glyph::clear, {}, 18, this);
        clear->setObjectName(keyPrefix + QStringLiteral("-search-clear"));
        // The button takes no focus, so pressing it leaves the cursor in the field.
        clear->setFocusPolicy(Qt::NoFocus);
        clear->hide();
        // A base constructor cannot reach this class's override, so the theme is applied here,
        // once the mark exists.
        applyTheme(ui::Theme::read(this));
    }
    IconButton *clear = nullptr;
    static constexpr int kMarkRoom = 36;

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        TextField::applyTheme(theme);
        const ui::FieldStyle &style = theme.theme.components.field;
        const int h = qRound(style.horizontalPadding);
        const int v = qRound(style.verticalPadding);
        // The text starts after the mark and ends before the button. With a horizontal padding of
        // 12, each side gets 12 + 36 - 8 = 40 pixels, while the 20-pixel mark, placed at 12, ends
        // at 32.
        setTextMargins(h + (mark_ ? kMarkRoom - 8 : 0), v, h + kMarkRoom - 8, v);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        // The mark and the button are in no layout, so they are centred by hand on each resize.
        // The null checks cover a resize that comes before they are made.
        TextField::resizeEvent(event);
        if (mark_)
            mark_->move(12, (height() - mark_->height()) / 2);
        if (clear)
            clear->move(width() - clear->width() - 4, (height() - clear->height()) / 2);
    }

private:
    GlyphView *mark_ = nullptr;
};

// The page's top bar: back, and the title.
class PickerHeader : public ui::Themed<QWidget> {
public:
    PickerHeader(QWidget *parent) : Themed(parent)
    {
        setAutoFillBackground(true);
        setFixedHeight(56);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 16, 0);
        row->setSpacing(4);
        back = new IconButton(Glyph::arrowBack, {}, 24, this);
        back->setObjectName(QStringLiteral("page-back"));
        title = new Heading(ui::TextTheme::titleLarge, {}, this);
        row->addWidget(back);
        row->addWidget(title, 1);
        // Called again here because the override cannot run from the base class's constructor.
        applyTheme(ui::Theme::read(this));
    }
    IconButton *back;
    Heading *title;

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        QPalette p = palette();
        // The theme's own app bar colours win; the scheme's surface colours are used where it sets
        // none.
        p.setColor(QPalette::Window,
                   ui::roleColor(theme.theme.appBarBackground ? theme.theme.appBarBackground : theme.scheme().surface));
        p.setColor(QPalette::WindowText,
                   ui::roleColor(theme.theme.components.appBarForeground.value_or(theme.scheme().onSurface)));
        setPalette(p);
        if (title)
            title->setTextStyle(theme.theme.components.appBarTitleText);
    }
};

// Paints the rows of the list from the model, in the list's theme.
class TimezoneListDelegate : public QStyledItemDelegate {
public:
    explicit TimezoneListDelegate(TimezoneListModel *model, QObject *parent)
        : QStyledItemDelegate(parent), model_(model)
    {
    }

    // A row's height depends on where its text wraps, so it is measured against the viewport's
    // width. The option's rectangle serves only when there is no item view.
    static int viewWidth(const QStyleOptionViewItem &option)
    {
        if (auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            return view->viewport()->width();
        return option.rect.width();
    }

    timezone_rows::TileContent tileOf(const TimezoneListModel::Item &item, bool enabled) const
    {
        const auto &content = model_->content();
        if (item.kind == Kind::reset) {
            // The reset row has the action as its title and the app's zone, by name, below it.
            timezone_rows::TileContent tile;
            tile.leading = Glyph::restore;
            tile.title = item.text;
            tile.subtitle = model_->entryOf(item).displayName();
            tile.enabled = enabled;
            return tile;
        }
        // Until there is a clock, a default value stands in, so the row can already show its
        // names.
        const TimezoneClockValue value = content.clock ? content.clock->value(item.zoneId) : TimezoneClockValue{};
        return timezone_rows::zoneContent(model_->entryOf(item), value, item.zoneId == content.currentZone, enabled);
    }

    // The width kept free at the end of a zone's row, which depends on the locale and the hour
    // cycle. Other rows need none. sizeHint and paint both take it from here, so the text wraps
    // the same way in both.
    int trailing(const ui::ThemeData &theme, const TimezoneListModel::Item &item) const
    {
        if (item.kind != Kind::zone)
            return 0;
        const auto &clock = model_->content().clock;
        return timezone_rows::trailingWidth(theme, clock ? clock->locale() : QStringLiteral("en"),
                                            clock && clock->use24Hour());
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ui::ThemeData &theme = ui::Theme::read(option.widget);
        const int width = viewWidth(option);
        const auto &item = model_->item(index.row());
        switch (item.kind) {
        case Kind::heading: return {width, timezone_rows::headingHeight(theme)};
        case Kind::empty: {
            const QFontMetrics metrics(theme.font(ui::TextTheme::bodyMedium));
            // In a view 360 wide the message wraps within 360 - 2 * 24 = 312 pixels; if it comes
            // out 40 high, the row is 88 high. qMax keeps the width positive in a view narrower
            // than the two margins.
            const QRect box = metrics.boundingRect(QRect(0, 0, qMax(1, width - 2 * kEmptyMargin), 10000),
                                                   Qt::TextWordWrap, item.text);
            return {width, box.height() + 2 * kEmptyMargin};
        }
        case Kind::reset:
        case Kind::zone:
            // Measured as enabled in each case, so becoming busy does not enter into a row's
            // height.
            return {width, timezone_rows::tileHeight(theme, tileOf(item, true), width, trailing(theme, item))};
        }
        return {width, 0};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ui::ThemeData &theme = ui::Theme::read(option.widget);
        const auto &item = model_->item(index.row());
        switch (item.kind) {
        case Kind::heading: timezone_rows::paintHeading(*painter, option.rect, theme, item.text); return;
        case Kind::empty: {
            // The view uses one painter for its rows, so the font and pen set here must not leak
            // into the next one.
            painter->save();
            painter->setFont(theme.font(ui::TextTheme::bodyMedium));
            painter->setPen(ui::roleColor(theme.scheme().onSurfaceVariant));
            painter->drawText(option.rect.adjusted(kEmptyMargin, kEmptyMargin, -kEmptyMargin, -kEmptyMargin),
                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, item.text);
            painter->restore();
            return;
        }
        case Kind::reset:
        case Kind::zone: {
            // Taken from the model's flags, so rows are drawn disabled exactly while they cannot
            // be picked.
            const bool enabled = index.flags() & Qt::ItemIsEnabled;
            timezone_rows::TileState state;
            state.hovered = option.state & QStyle::State_MouseOver;
            // The current row is marked only while the list itself has the keyboard focus, not
            // while the user types in the search field.
            state.focused = (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
            timezone_rows::paintTile(*painter, option.rect, theme, tileOf(item, enabled), trailing(theme, item), state);
            return;
        }
        }
    }

private:
    TimezoneListModel *model_;
};

} // namespace

// ---- TimezoneListModel -------------------------------------------------------

TimezoneListModel::TimezoneListModel(QObject *parent) : QAbstractListModel(parent) {}

// Lays out the rows in a fixed order: reset, current zone, recent zones, all matches. One zone can
// appear in three places, so the key tells them apart: with the prefix "tz", Asia/Tokyo has
// "tz-current-Asia/Tokyo", "tz-recent-Asia/Tokyo" and "tz-Asia/Tokyo".
QList<TimezoneListModel::Item> TimezoneListModel::build() const
{
    QList<Item> out;
    const Content &c = content_;
    // Without a catalogue no zone can be checked or named, so the list stays empty.
    if (!c.catalog)
        return out;
    const QString &prefix = c.keyPrefix;
    if (c.offersAppZone)
        out.append({Kind::reset, prefix + QStringLiteral("-reset"), c.appZone, c.resetTitle});
    out.append({Kind::heading, {}, {}, c.currentHeading});
    // A current zone the catalogue doesn't know gets no row; its heading stays. The search does
    // not affect this section.
    if (c.catalog->contains(c.currentZone))
        out.append({Kind::zone, prefix + QStringLiteral("-current-") + c.currentZone, c.currentZone, {}});
    // A query of spaces matches like no query, but hides the recent zones.
    const QString query = c.query.trimmed();
    if (query.isEmpty()) {
        // Collected apart from the other rows, so the heading is added only if at least one recent
        // zone is known to the catalogue.
        QList<Item> recents;
        for (const QString &zone : c.recents)
            if (c.catalog->contains(zone))
                recents.append({Kind::zone, prefix + QStringLiteral("-recent-") + zone, zone, {}});
        if (!recents.isEmpty()) {
            out.append({Kind::heading, {}, {}, c.recentHeading});
            out.append(recents);
        }
    }
    out.append({Kind::heading, {}, {}, c.allHeading});
    const QList<TimezoneEntry> matches = c.catalog->filter(query);
    // The message takes the place of the matches, below the heading for all zones.
    if (matches.isEmpty())
        out.append({Kind::empty, prefix + QStringLiteral("-empty"), {}, c.emptyText});
    out.reserve(out.size() + matches.size());
    for (const TimezoneEntry &e : matches)
        out.append({Kind::zone, prefix + u'-' + e.identifier(), e.identifier(), {}});
    return out;
}

void TimezoneListModel::setContent(Content content)
{
    // Stored before build, which reads the rows' source from content_.
    content_ = std::move(content);
    QList<Item> next = build();
    // A model reset makes the view drop its current row and lay itself out anew. The clock's
    // renewal each minute leaves the rows equal, so it only repaints them.
    if (next == items_) {
        // Same rows: new times or names only.
        if (!items_.isEmpty())
            emit dataChanged(index(0), index(int(items_.size()) - 1));
        return;
    }
    beginResetModel();
    items_ = std::move(next);
    endResetModel();
}

// Being busy changes the rows' flags, not the rows, so telling the view that their data changed is
// enough.
void TimezoneListModel::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    if (!items_.isEmpty())
        emit dataChanged(index(0), index(int(items_.size()) - 1));
}

// Searches from the top and returns the first row with the key, or -1 if there is none.
int TimezoneListModel::rowOfKey(const QString &key) const
{
    for (qsizetype i = 0; i < items_.size(); ++i)
        if (items_[i].key == key)
            return int(i);
    return -1;
}

// Without a catalogue the entry is made from the bare id, so callers get a usable entry in either
// case.
TimezoneEntry TimezoneListModel::entryOf(const Item &item) const
{
    return content_.catalog ? content_.catalog->entry(item.zoneId) : TimezoneEntry(item.zoneId);
}

// The list is flat: a valid parent is one of its rows, and rows have no children.
int TimezoneListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant TimezoneListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const Item &item = items_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return item.kind == Kind::zone ? entryOf(item).displayName() : item.text;
    case Qt::AccessibleDescriptionRole:
        if (item.kind == Kind::zone && content_.clock) {
            const TimezoneClockValue &v = content_.clock->value(item.zoneId);
            // For a screen reader, the id with its underscores turned into spaces, then time and
            // offset: America/New_York is read as "America/New York" followed by both.
            return QString(item.zoneId).replace(u'_', u' ') + u' ' + v.time + u' ' + v.offset;
        }
        return item.kind == Kind::reset ? entryOf(item).displayName() : QString();
    case KeyRole: return item.key;
    case KindRole: return int(item.kind);
    case ZoneRole: return item.zoneId;
    // The current zone counts as selected wherever it appears, also among the recent zones and the
    // matches. The view's own selection is switched off.
    case SelectedRole: return item.kind == Kind::zone && item.zoneId == content_.currentZone;
    default: return {};
    }
}

// Decides what can be pressed: zone and reset rows unless busy, headings never. The empty message
// is enabled, but activate ignores it because of its kind.
Qt::ItemFlags TimezoneListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return Qt::NoItemFlags;
    switch (items_[index.row()].kind) {
    case Kind::reset:
    case Kind::zone: return busy_ ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Kind::empty: return Qt::ItemIsEnabled;
    case Kind::heading: return Qt::NoItemFlags;
    }
    return Qt::NoItemFlags;
}

// ---- TimezonePicker ----------------------------------------------------------

TimezonePicker::TimezonePicker(QString currentZone, QWidget *parent)
    : TimezonePicker(std::move(currentZone), Options{}, parent)
{
}

TimezonePicker::TimezonePicker(QString currentZone, Options options, QWidget *parent)
    : QWidget(parent), currentZone_(std::move(currentZone)), options_(std::move(options))
{
    setObjectName(options_.keyPrefix + QStringLiteral("-picker"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The callback reaches the title, the search field and the model, which are created further
    // down, so the builder must not build before this constructor is done.
    builder_ = new TimezoneCatalogBuilder(
        [this](const TimezoneCatalog::Catalog &catalog, const std::shared_ptr<const TimezoneClock> &clock) {
            catalog_ = catalog;
            clock_ = clock;
            updateContent();
        },
        this);
    outer->addWidget(builder_);

    // Made without a parent; setBody hands it to the builder at the end.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PickerHeader(body);
    connect(header->back, &QAbstractButton::clicked, this, [this] { ui::popRouteOf(this); });
    column->addWidget(header);

    auto *field = new TimezoneSearchField(options_.keyPrefix, body);
    search_ = field;
    search_->setObjectName(options_.keyPrefix + QStringLiteral("-search"));
    search_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    IconButton *clear = field->clear;
    clear_ = clear;
    auto *fieldBox = new QVBoxLayout;
    fieldBox->setContentsMargins(16, 16, 16, 16);
    fieldBox->addWidget(search_);
    column->addLayout(fieldBox);
    // Clearing the text fires textChanged below, which hides the button and brings back the full
    // list.
    connect(clear, &QAbstractButton::clicked, search_, [this] { search_->clear(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        clear_->setVisible(!text.isEmpty());
        updateContent();
    });

    progress_ = new LinearBusyIndicator(body);
    progress_->setObjectName(options_.keyPrefix + QStringLiteral("-progress"));
    progress_->hide();
    column->addWidget(progress_);

    model_ = new TimezoneListModel(this);
    list_ = new QListView(body);
    list_->setObjectName(options_.keyPrefix + QStringLiteral("-list"));
    list_->setModel(model_);
    // The delegate keeps a plain pointer to the model. The model belongs to the picker, the
    // delegate to the list.
    list_->setItemDelegate(new TimezoneListDelegate(model_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    // A press acts at once, so the view keeps no selection.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    // Headings, zones and the wrapped message differ in height, so each row has to be measured.
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    column->addWidget(list_, 1);
    connect(list_, &QAbstractItemView::clicked, this, &TimezonePicker::activate);
    // Needed for the keyboard. One mouse press can raise both signals on some platforms; the busy
    // check in select lets only the first through.
    connect(list_, &QAbstractItemView::activated, this, &TimezonePicker::activate);

    title_ = header->title;
    builder_->setBody(body);
}

// Runs after each build of the catalogue builder and on each change of the search text. It gathers
// the whole content anew and leaves it to the model to find out whether the rows differ.
void TimezonePicker::updateContent()
{
    if (!catalog_)
        return; // before the builder's first build
    // Looked up from builder_, the view whose rebuild leads here, since the picker itself is a
    // plain widget.
    const AppStrings strings = viewStrings(builder_);
    const AppSettings &settings = viewSettings(builder_);
    title_->setText(strings.t(QStringLiteral("settings.timezone")));
    search_->setPlaceholderText(strings.t(QStringLiteral("timezone.search.placeholder")));
    clear_->setToolTip(strings.t(QStringLiteral("ui.regional.settings.clear_search")));
    TimezoneListModel::Content content;
    content.keyPrefix = options_.keyPrefix;
    content.offersAppZone = options_.offersAppZone;
    content.catalog = catalog_;
    content.clock = clock_;
    content.query = search_->text();
    content.currentZone = currentZone_;
    content.appZone = settings.timezone();
    content.recents = settings.japan().recentTimeZones();
    content.currentHeading = strings.t(QStringLiteral("timezone.current"));
    content.recentHeading = strings.t(QStringLiteral("timezone.recent"));
    content.allHeading = strings.t(QStringLiteral("timezone.all"));
    content.resetTitle = strings.t(QStringLiteral("ui.event.timezone.picker.use_app_default_timezone"));
    content.emptyText = strings.t(QStringLiteral("ui.event.timezone.picker.no_matching_timezones"));
    model_->setContent(std::move(content));
}

// The flag check turns away headings, and the other rows while a pick is being stored.
void TimezonePicker::activate(const QModelIndex &index)
{
    if (!index.isValid() || !(index.flags() & Qt::ItemIsEnabled))
        return;
    const TimezoneListModel::Item &item = model_->item(index.row());
    // The app's zone is returned like any other pick, but is not added to the recent zones. select
    // takes the id by value, so it keeps its own copy even if the model replaces its rows
    // meanwhile.
    if (item.kind == TimezoneListModel::Kind::reset)
        runDetached(select(item.zoneId, false));
    else if (item.kind == TimezoneListModel::Kind::zone)
        runDetached(select(item.zoneId, true));
}

// Puts the new pick first, then the stored zones in their order, without duplicates or unknown
// ids, up to kMaxRecents. Picking Asia/Tokyo with Europe/Paris, Asia/Tokyo and an unknown id
// stored gives Asia/Tokyo, Europe/Paris.
QStringList TimezonePicker::nextRecents(const QString &zoneId, const QStringList &stored, const QStringList &known)
{
    QStringList out;
    QSet<QString> seen;
    const QSet<QString> valid(known.begin(), known.end());
    for (const QString &zone : QStringList{zoneId} + stored) {
        if (seen.contains(zone))
            continue;
        seen.insert(zone);
        // Checked before appending, so an unknown id takes up none of the kMaxRecents places. This
        // holds for the picked zone too.
        if (!valid.contains(zone))
            continue;
        out.append(zone);
        if (out.size() == kMaxRecents)
            break;
    }
    return out;
}

// Builds the settings change for a pick, holding nothing but the new list of recent zones under
// "japan". The stored list is read at the time of the call, not taken from the model's content.
Json TimezonePicker::recentsChange(const QString &zoneId)
{
    const QStringList next = nextRecents(zoneId,
                                         MirvoContext::repo(this).workspace().settings().japan().recentTimeZones(),
                                         TimezoneCatalog::instance().identifiers());
    Json zones = Json::array();
    for (const QString &zone : next)
        zones.push_back(zone.toStdString());
    return Json{{"japan", Json{{"recentTimeZones", std::move(zones)}}}};
}

// Without remember there is nothing to write, and the task ends at once.
Task<> TimezonePicker::store(QString zoneId, bool remember)
{
    if (!remember)
        co_return;
    auto stored = MirvoContext::repo(this).updateSettings(recentsChange(zoneId));
    co_await std::move(stored);
}

// Stores the pick, then closes the page with the zone id as its result. If storing fails, the page
// stays open with its rows enabled again, so the user can retry.
Task<> TimezonePicker::select(QString zoneId, bool remember)
{
    // A second press while the first is being stored is dropped; otherwise the route could be
    // popped twice.
    if (model_->busy())
        co_return;
    model_->setBusy(true);
    progress_->show();
    // Made before the wait, because the page can be destroyed during it. After the wait no member
    // may be touched until the guard has been checked, on the failure path as well.
    ui::ViewGuard guard(this);
    try {
        auto storing = store(zoneId, remember);
        co_await std::move(storing);
    } catch (...) {
        if (!guard)
            co_return;
        model_->setBusy(false);
        progress_->hide();
        reportStoreFailure();
        co_return;
    }
    if (!guard)
        co_return;
    // Busy stays set: the page is on its way out.
    ui::popRouteOf(this, zoneId);
}

void TimezonePicker::reportStoreFailure()
{
    // Straight into the screen's message host, for its usual time.
    ui::MessageHost *host = ui::MessageHost::maybeOf(this);
    // Where no message host is found, the failure goes unreported, but the rows are usable again
    // by then.
    if (!host)
        return;
    const QString text = viewStrings(this).t(options_.storeFailedKey);
    const QString key = options_.keyPrefix + QStringLiteral("-store-failed");
    // The bar's builder captures copies of the text and key, not the picker, so it does not depend
    // on this page still being there.
    host->show([text, key](QWidget *parent, std::function<void()>) -> QWidget * {
        auto *bar = new MessageBar(parent);
        bar->setObjectName(key);
        bar->setText(text);
        return bar;
    });
}

// Opens the picker with its default options. A pick closes the route with the zone id, the back
// button without a value.
Task<std::optional<QString>> pushTimezonePicker(QWidget *context, QString currentZone)
{
    auto answer = pushAdaptivePage<QString>(
        context,
        [zone = std::move(currentZone)](QWidget *parent) -> QWidget * { return new TimezonePicker(zone, parent); },
        event_routes::timezonePicker);
    co_return co_await std::move(answer);
}
