/*
 * Builds one settings page for either the general or the calendar section and keeps it in step
 * with the live settings. The constructor creates the rows without texts; rebuild fills in titles,
 * switch states and values, and runs again whenever the live controller reports a change. User
 * input does not set the widgets directly: it becomes a JSON change of settings keys that goes
 * through change(), and the result comes back by the listener. The settings key ties it together,
 * as it names the row, the switch, the title and the JSON member. Reset uses the same key list to
 * pick which defaults to write.
 */
#include "shared/presentation/settings/preferences_screen.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/common/kit/switch.h"
#include "shared/presentation/settings/timezone_settings_screen.h"
#include "shared/presentation/timezone/timezone_label.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/json.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The row title of each key the pages show.
QString preferenceTitleKey(const QString &key)
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("language"), QStringLiteral("settings.language")},
        {QStringLiteral("timezone"), QStringLiteral("settings.timezone")},
        {QStringLiteral("use24Hour"), QStringLiteral("settings.use24hour")},
        {QStringLiteral("showHolidays"), QStringLiteral("settings.show.holidays")},
        {QStringLiteral("showLunar"), QStringLiteral("settings.show.lunar")},
        {QStringLiteral("showWeekNumbers"), QStringLiteral("settings.show.week.numbers")},
        {QStringLiteral("useEventsAsTodos"), QStringLiteral("settings.events.as.todos")},
    };
    // A key without an entry gives an empty title, so a new row needs its entry here too.
    return titles.value(key);
}

// Maps a key to its typed getter. A bool key missing here reads as false, so its switch would stay
// off and each click would ask for true.
bool preferenceFlag(const AppSettings &settings, const QString &key)
{
    if (key == u"use24Hour")
        return settings.use24Hour();
    if (key == u"showHolidays")
        return settings.showHolidays();
    if (key == u"showLunar")
        return settings.showLunar();
    if (key == u"showWeekNumbers")
        return settings.showWeekNumbers();
    if (key == u"useEventsAsTodos")
        return settings.useEventsAsTodos();
    return false;
}

// A language setting named in the language shown ("System" in it, the others in themselves).
QString languageName(const QString &code, const QString &shownLanguage)
{
    // "system" is the one code translated into the shown language. Other codes give the language's
    // own name, whatever language is shown, and a code not in the selectable list is shown as it
    // is.
    if (code == u"system")
        return LocalizedMessages::raw(shownLanguage, QStringLiteral("core.language.system"));
    for (const LanguageService::Language &language : LanguageService::selectableLanguages())
        if (language.code == code)
            return language.name;
    return code;
}

} // namespace

PreferencesScreen::PreferencesScreen(SettingsSection section, bool option, AppSettings defaults, QWidget *parent)
    : SettingsPage(section == SettingsSection::general ? QStringLiteral("preferences-general")
                                                       : QStringLiteral("preferences-calendar"),
                   parent),
      section_(section), option_(option), defaults_(std::move(defaults)),
      live_(std::make_unique<LiveSettingsController>(*AppScope::read(this).repository))
{
    liveListener_ = live_->listen([this] { markNeedsRebuild(); });
    // The general rows are written out because language and time zone open a chooser. The calendar
    // keys are all flags, so the key list alone makes their switches; a key of another kind added
    // there would get a switch as well.
    if (section_ == SettingsSection::general) {
        addRow(QStringLiteral("language"), nullptr, [this] { runDetached(chooseLanguage()); });
        zone_ = new TimezoneLabel(QString(), ui::TextTheme::bodyMedium, 1, false, Qt::AlignRight);
        addRow(QStringLiteral("timezone"), zone_, [this] { runDetached(chooseTimezone()); });
        addSwitch(QStringLiteral("use24Hour"));
    } else {
        for (const QString &key : keysOf(section_))
            addSwitch(key);
    }
    auto *resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(0, 24, 0, 0);
    auto *reset = new TextButton(QString(), this);
    reset->setObjectName(
        QStringLiteral("settings-reset-")
        + (section_ == SettingsSection::general ? QStringLiteral("general") : QStringLiteral("calendar")));
    connect(reset, &QAbstractButton::clicked, this, [this] { runDetached(this->reset()); });
    reset_ = reset;
    resetRow->addStretch(1);
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    column()->addLayout(resetRow);
    column()->addStretch(1);
    // Comes last, since it writes to the header, the tiles and the reset button made above. Called
    // from the constructor, it runs this class's version.
    rebuild();
}

PreferencesScreen::~PreferencesScreen()
{
    // The listener goes first, so that disposing of the controller cannot call back into a page
    // that is being destroyed.
    liveListener_.reset();
    live_->dispose();
}

const QStringList &PreferencesScreen::keysOf(SettingsSection section)
{
    static const QStringList general{QStringLiteral("language"), QStringLiteral("timezone"),
                                     QStringLiteral("use24Hour")};
    static const QStringList calendar{QStringLiteral("showHolidays"), QStringLiteral("showLunar"),
                                      QStringLiteral("showWeekNumbers"), QStringLiteral("useEventsAsTodos")};
    return section == SettingsSection::general ? general : calendar;
}

// Copies the section's members out of the full defaults. For the calendar section the result holds
// at most showHolidays, showLunar, showWeekNumbers and useEventsAsTodos; the language and other
// settings are not in it and so stay as they are.
Json PreferencesScreen::resetChange(SettingsSection section, const AppSettings &defaults)
{
    const Json all = defaults.toJson();
    Json change = Json::object();
    for (const QString &key : keysOf(section)) {
        const std::string name = key.toStdString();
        // A key the defaults do not write out is skipped rather than set to null, so its stored
        // value is left alone.
        if (auto it = all.find(name); it != all.end())
            change[name] = *it;
    }
    return change;
}

void PreferencesScreen::addRow(const QString &key, QWidget *valueView, std::function<void()> onTap)
{
    SettingsValueTile::Config config;
    config.valueView = valueView;
    config.onTap = std::move(onTap);
    auto *tile = new SettingsValueTile(config, this);
    tile->setObjectName(QStringLiteral("settings-row-") + key);
    // Registered under its key, so that rebuild can find the tile and give it its title.
    tiles_.insert(key, tile);
    column()->addWidget(tile);
}

void PreferencesScreen::addSwitch(const QString &key)
{
    auto *toggle = new Switch;
    toggle->setObjectName(QStringLiteral("settings-switch-") + key);
    // The switch shows the live value; a click asks for the other one.
    connect(toggle, &QAbstractButton::clicked, this, [this, key] {
        // Worked out from the stored value, not from the switch's own state. With showLunar stored
        // as false, a click sends {"showLunar": true}.
        const bool next = !preferenceFlag(live_->settings(), key);
        runDetached(change(Json{{key.toStdString(), next}}));
    });
    switches_.insert(key, toggle);
    // The tile gets an empty tap handler; the change is made by the switch.
    addRow(key, toggle, {});
}

void PreferencesScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    // One copy of the settings serves the whole pass, so the rows agree with each other.
    const AppSettings settings = live_->settings();
    header()->setTitle(strings.t(section_ == SettingsSection::general ? QStringLiteral("settings.general")
                                                                      : QStringLiteral("settings.monthview")));
    for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it)
        it.value()->setTitle(strings.t(preferenceTitleKey(it.key())));
    for (auto it = switches_.cbegin(); it != switches_.cend(); ++it) {
        it.value()->setChecked(preferenceFlag(settings, it.key()));
        it.value()->setAccessibleName(strings.t(preferenceTitleKey(it.key())));
    }
    // The calendar page has no such tile and the lookup gives null; zone_ below is null there for
    // the same reason.
    if (SettingsValueTile *language = tiles_.value(QStringLiteral("language")))
        language->setValue(languageName(settings.language(), strings.languageCode()));
    if (zone_)
        zone_->setZoneId(settings.timezone());
    reset_->setText(strings.t(QStringLiteral("settings.reset")));
}

// Switches, the language choice and the reset all write through here, so they share one way of
// handling a failed write.
Task<> PreferencesScreen::change(Json changes)
{
    auto writing = writeSettings(this, *live_, std::move(changes));
    co_await std::move(writing);
}

Task<> PreferencesScreen::reset(bool confirm)
{
    ui::ViewGuard guard(this);
    if (confirm) {
        const AppStrings strings = MirvoContext::strings(this);
        auto asking = confirmAction(this, strings.t(QStringLiteral("settings.reset")),
                                    strings.t(QStringLiteral("settings.reset.message")),
                                    strings.t(QStringLiteral("settings.reset.confirm")));
        const bool confirmed = co_await std::move(asking);
        // The page may be closed while the question is open. The guard is tested before section_
        // and defaults_ are read below.
        if (!confirmed || !guard)
            co_return;
    }
    auto writing = change(resetChange(section_, defaults_));
    co_await std::move(writing);
}

Task<> PreferencesScreen::chooseLanguage()
{
    ui::ViewGuard guard(this);
    const AppStrings strings = MirvoContext::strings(this);
    QList<std::pair<QString, QString>> options;
    // The names are made with the same function as the row's value, so the list and the row show a
    // language alike.
    for (const LanguageService::Language &language : LanguageService::languages())
        options.append({language.code, languageName(language.code, strings.languageCode())});
    auto choosing = chooseValue<QString>(this, strings.t(QStringLiteral("settings.language")),
                                         live_->settings().language(), std::move(options));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // The order matters: the guard is tested before live_ is touched, because the page may be gone
    // by then. Choosing the current language again writes nothing.
    if (!chosen || !guard || *chosen == live_->settings().language())
        co_return;
    auto writing = change(Json{{"language", chosen->toStdString()}});
    co_await std::move(writing);
}

// Nothing is written here; the row shows whatever zone the live settings hold at the next rebuild.
Task<> PreferencesScreen::chooseTimezone()
{
    auto choosing = pushTimezoneSettings(this);
    co_await std::move(choosing);
}
