/*
 * Builds tool pages that hand their object name and title key to the base page and do no work of
 * their own; arguments are merely stored.
 */
#include "shared/presentation/tools/tool_screens.h"

// An absent query and an empty one stay distinct, as initialQuery() returns the optional just as
// it was given.
SearchScreen::SearchScreen(std::optional<CivilDate> initialDate, std::optional<QString> initialQuery, QWidget *parent)
    : SettingsUnavailablePage(QStringLiteral("search-screen"), QStringLiteral("toolbar.search"), parent),
      initialDate_(initialDate), initialQuery_(std::move(initialQuery))
{
}

// Both callbacks are stored without being called here; textAction() hands the second one out.
MemoScreen::MemoScreen(CivilDate date, OpenFeature openFeature, TextAction onTextAction, QWidget *parent)
    : SettingsUnavailablePage(QStringLiteral("memo-screen"), QStringLiteral("toolbar.memo"), parent), date_(date),
      openFeature_(std::move(openFeature)), onTextAction_(std::move(onTextAction))
{
}

AllEventImagesScreen::AllEventImagesScreen(QWidget *parent)
    : SettingsUnavailablePage(QStringLiteral("all-event-images-screen"), QStringLiteral("toolbar.image.gallery"), parent)
{
}

DuplicateCleanupScreen::DuplicateCleanupScreen(QWidget *parent)
    : SettingsUnavailablePage(QStringLiteral("duplicate-cleanup-screen"), QStringLiteral("duplicate.cleanup.title"),
                              parent)
{
}

DateCalculatorScreen::DateCalculatorScreen(QWidget *parent)
    : SettingsUnavailablePage(QStringLiteral("date-calculator-screen"), QStringLiteral("date.calculator.title"), parent)
{
}
