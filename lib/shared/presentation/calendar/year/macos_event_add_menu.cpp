/*
 * Loads the event templates and their colours, shows the add menu and turns the chosen row back
 * into a typed answer. Two parallel lists are filled in step, one with the entries to show and one
 * with the answers they stand for, so the index the menu returns selects the answer. The function
 * suspends during the loads and again while the menu is open, so the colour service, held by
 * reference, must outlive the loads and the building of the entries.
 */
#include "shared/presentation/calendar/year/macos_event_add_menu.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/storage/workspace_repository.h"

#include <QPointer>

namespace {

// The load of the templates and colours, its failure ignored.
Task<bool> loadQuietly(Task<> loading)
{
    try {
        // An exception derived from std::exception becomes false, so a failed load does not keep
        // the menu from opening; any other exception still reaches the caller.
        co_await std::move(loading);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

} // namespace

Task<std::optional<MacOSEventAddChoice>> showMacOSEventAddMenu(QWidget *context,
                                                               std::function<std::optional<QRectF>()> anchor,
                                                               EventCreationColorService &colors, CivilDate)
{
    if (!context)
        co_return std::nullopt;
    const ui::ViewGuard guard(context);
    EventCreationStore &store = EventCreationStore::instance();
    auto templatesLoad = loadQuietly(store.initialize());
    auto colorsLoad = loadQuietly(colors.load());
    const bool templatesLoaded = co_await std::move(templatesLoad);
    // The result is dropped because a missing colour has a fallback below, whereas templates that
    // failed to load are left out.
    co_await std::move(colorsLoad);
    // The context may have gone during the loads, so this check comes before its strings and
    // repository are read.
    if (!guard)
        co_return std::nullopt;

    const AppStrings strings = viewStrings(context);
    const auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };
    using Action = MacOSEventAddChoice::Action;
    // Each entry needs its choice pushed at the same position, or the menu's index would pick the
    // wrong answer.
    std::vector<MacOSEventAddChoice> choices;
    std::vector<calendar_menu::Entry> entries;
    choices.push_back({Action::addEvent, std::nullopt});
    entries.push_back({t("toolbar.add.event"), glyphIcon(Glyph::plus), QStringLiteral("macos-add-menu-event")});
    choices.push_back({Action::uploadImage, std::nullopt});
    entries.push_back(
        {t("macos.add_menu.upload_image"), glyphIcon(Glyph::photoLibrary), QStringLiteral("macos-add-menu-image")});
    const QList<EventCreationTemplate> templates =
        templatesLoaded && !store.switchingTemplates() ? store.templates() : QList<EventCreationTemplate>();
    const qint64 seed = MirvoContext::repo(context).workspace().settings().seedColor();
    for (const EventCreationTemplate &tpl : templates) {
        choices.push_back({Action::addEvent, tpl});
        // A template without a colour of its own gets a dot in the workspace's seed colour.
        const qint64 color = eventTemplateCustomColor(tpl, colors).value_or(seed);
        // The size is read before this entry is added, so the last field is true just for the
        // first template, which follows the two fixed entries; another fixed entry above would
        // change that number.
        entries.push_back({tpl.title, glyphIcon(Glyph::dot), QStringLiteral("macos-add-menu-template-") + tpl.id,
                           QColor::fromRgba(quint32(color)), entries.size() == 2});
    }
    choices.push_back({Action::manageTemplates, std::nullopt});
    entries.push_back({t("macos.add_menu.manage_templates"), glyphIcon(Glyph::settings),
                       QStringLiteral("macos-add-menu-manage"), std::nullopt, true});

    CalendarMenuOptions options;
    options.anchor = std::move(anchor);
    auto showing = calendar_menu::show(context, std::move(entries), std::move(options));
    const std::optional<int> chosen = co_await std::move(showing);
    // A dismissed menu or an index outside the list gives no answer, which keeps the lookup below
    // within bounds.
    if (!chosen || *chosen < 0 || size_t(*chosen) >= choices.size())
        co_return std::nullopt;
    co_return choices[size_t(*chosen)];
}
