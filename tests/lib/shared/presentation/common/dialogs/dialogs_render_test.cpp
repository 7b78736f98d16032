// Draws the confirmation and the date picker in English and Japanese, light and
// dark, to PNGs under the build folder (renders/), for a look by eye; checks the
// picker's width and that they draw.
#include "app/theme.h"
#include "lib/app/gates/gate_fixture.h"
#include "shared/app/toolkit_translation.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/dialogs/app_messages.h"

#include <QDir>
#include <QPixmap>

using testing_support::drainEvents;

// The fixture is joined with WithParamInterface so that TEST_P can hand the language tag to a test
// that also has the window, repository and navigator helpers.
class DialogsRenderTest : public GateFixture, public ::testing::WithParamInterface<const char *> {
public:
    void SetUp() override
    {
        GateFixture::SetUp();
        QDir().mkpath(folder());
    }
    static QString folder() { return QStringLiteral(MIRVO_BINARY_DIR "/renders"); }
    // Drains events first so that pending layout and updates are in the picture. A null grab fails
    // and leaves only this helper, so the remaining pictures are still attempted.
    void save(const QString &name)
    {
        drainEvents();
        const QPixmap shot = window->grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

TEST_P(DialogsRenderTest, ConfirmationAndDatePicker)
{
    const QString language = QString::fromLatin1(GetParam());
    testing_support::await(repository->updateSettings(Json{{"language", language.toStdString()}}));
    ui::ToolkitTranslation qtTexts;
    qtTexts.use(QLocale(language));
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        // Keeps the passes from overwriting each other: Japanese in dark gives "ja-dark", hence
        // confirmation-ja-dark.png, while light adds nothing to the tag.
        const QString suffix = language + (brightness == Brightness::dark ? QStringLiteral("-dark") : QString());
        app::AppThemeInputs inputs;
        inputs.locale = ui::TextLocale::fromTag(language);
        inputs.hasWindowsAppearance = true;
        inputs.windowsAccent = 0xFF3F6FD8u;
        auto *theme = new ui::Theme(window.get(), ui::ThemeData{app::appTheme(brightness, inputs)});
        ui::Navigator *nav = makeNavigator();
        place(nav);
        QWidget *home = nav->routes().first()->content();
        // A plain child QWidget paints no background by default, so the page is told to fill its
        // own.
        home->setAutoFillBackground(true);

        const bool ja = language == QStringLiteral("ja");
        // The closure is a temporary that is gone after this statement while the coroutine still
        // waits for the dialog, so the page and the language go in as parameters and not as
        // captures.
        runDetached([](QWidget *from, bool japanese) -> Task<> {
            auto asked = confirmAction(from,
                                       japanese ? QStringLiteral("カレンダーを削除しますか？")
                                                : QStringLiteral("Delete the calendar?"),
                                       japanese ? QStringLiteral("「仕事」とそのすべての予定がゴミ箱に移動します。")
                                                : QStringLiteral("“Work” and all its events move to the trash."),
                                       japanese ? QStringLiteral("削除") : QStringLiteral("Delete"));
            co_await std::move(asked);
        }(home, ja));
        pump();
        save(QStringLiteral("confirmation-") + suffix);
        // Closes the confirmation without pressing a button, so the picker opens over the bare
        // home page.
        nav->pop();
        pump();

        runDetached([](QWidget *from) -> Task<> {
            auto picked = showAppDatePicker(from, {2024, 1, 1}, {2026, 1, 14}, {2028, 12, 31});
            co_await std::move(picked);
        }(home));
        pump();
        auto *picker = find<AppDatePickerDialog>(QStringLiteral("date-picker"));
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->width(), AppDatePickerDialog::dialogWidth);
        // Read from inside the picker, to show that the dialog's route takes its colours from this
        // pass's theme.
        EXPECT_EQ(ui::Theme::read(picker).scheme().primary, theme->value().scheme().primary);
        save(QStringLiteral("date-picker-") + suffix);
        picker->yearGridToggle()->click();
        pump();
        save(QStringLiteral("date-picker-years-") + suffix);
        // Leaves the year grid before switching to typed entry, so the next picture starts from
        // the day view.
        picker->yearGridToggle()->click();
        picker->entryModeButton()->click();
        pump();
        save(QStringLiteral("date-picker-input-") + suffix);
        nav->pop();
        pump();
        // The window outlives the loop, so both are deleted by hand before the next brightness
        // adds its own. The navigator goes first, as its pages read the theme.
        delete nav;
        delete theme;
        drainEvents();
    }
}

// Each language runs both brightnesses with four pictures apiece: eight files per language,
// sixteen in all.
INSTANTIATE_TEST_SUITE_P(Languages, DialogsRenderTest, ::testing::Values("en", "ja"));
