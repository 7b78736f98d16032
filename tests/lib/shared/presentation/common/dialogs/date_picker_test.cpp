/*
 * Drives the date picker with clicks and key presses and checks the date it answers, or that it
 * answers nothing. The fixture puts a home page in a navigator; open() starts a coroutine on that
 * page which awaits the picker and stores the outcome in answer and answered. The two are separate
 * because a cancelled picker finishes with an empty answer, while an unfinished one leaves
 * answered false. Results arrive through the event loop, so events are drained between an action
 * and the check of its outcome. The last test builds a window of its own without the fixture.
 */
#include "lib/app/gates/gate_fixture.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/services/text/localized_messages.h"

#include <QTest>
#include <cstdlib>
#include <ctime>

using testing_support::drainEvents;

namespace {

// The process runs in a zone of its own while it lives.
class ProcessZone {
public:
    // The old value is read in the initialisers, before the body overwrites it. had_ is kept apart
    // because qgetenv gives an empty array both for an unset variable and for an empty one.
    explicit ProcessZone(const char *zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; otherwise it may go on using the zone it has cached.
        tzset();
    }
    // Runs on an early return from a failed ASSERT too, so later tests in the process get their
    // zone back.
    ~ProcessZone()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

} // namespace

class DatePickerTest : public GateFixture {
public:
    void SetUp() override
    {
        GateFixture::SetUp();
        nav = makeNavigator();
        place(nav);
        home = nav->routes().first()->content();
    }

    // Opens the picker from the home page; its answer lands in `answer`.
    AppDatePickerDialog *open(CivilDate first, CivilDate initial, CivilDate last, AppDatePickerOptions options = {})
    {
        answered = false;
        answer.reset();
        // Captures nothing on purpose: the coroutine's frame keeps its parameters but not the
        // closure, which dies with open(). out and done refer to fixture members, so they are
        // still there when the picker finishes after open() has returned.
        auto run = [](QWidget *from, CivilDate f, CivilDate i, CivilDate l, AppDatePickerOptions o,
                      std::optional<CivilDate> &out, bool &done) -> Task<> {
            auto picked = showAppDatePicker(from, f, i, l, std::move(o));
            out = co_await std::move(picked);
            done = true;
        };
        runDetached(run(home, first, initial, last, std::move(options), answer, answered));
        // Lets the route be built, so that the lookup by name can find the dialog. Callers check
        // the result for null.
        drainEvents();
        return find<AppDatePickerDialog>(QStringLiteral("date-picker"));
    }
    void clickDay(AppDatePickerDialog *dialog, CivilDate day)
    {
        const QRect cell = dialog->monthGrid()->dayRect(day);
        // A failed ASSERT leaves only this helper; the test itself runs on to its next check.
        ASSERT_FALSE(cell.isEmpty());
        QTest::mouseClick(dialog->monthGrid(), Qt::LeftButton, {}, cell.center());
        drainEvents();
    }

    ui::Navigator *nav = nullptr;
    QWidget *home = nullptr;
    std::optional<CivilDate> answer;
    bool answered = false;
};

TEST_F(DatePickerTest, TodayIsTheSettingsZonesDateNotTheMachines)
{
    ProcessZone honolulu("Pacific/Honolulu");
    // 15:30 UTC: still the 1st in Honolulu and in UTC, already the 2nd in Tokyo.
    clock.setNow(Instant::fromMillis(1767281400000));
    // At this instant it is 05:30 on the 1st in Honolulu and 00:30 on the 2nd in Tokyo. The
    // initial date is the 1st as well, so an answer of the 2nd can come from neither the machine's
    // zone nor the initial date.
    AppDatePickerDialog *dialog = open({2025, 1, 1}, {2026, 1, 1}, {2027, 12, 31});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->width(), AppDatePickerDialog::dialogWidth);
    EXPECT_EQ(dialog->todayButton()->text(), QStringLiteral("Today"));
    dialog->todayButton()->click();
    drainEvents();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer, (CivilDate{2026, 1, 2}));
}

TEST_F(DatePickerTest, TodayOutsideTheRangeIsDisabled)
{
    const CivilDate today{2026, 1, 1}; // the fake clock's day in Tokyo
    const struct {
        const char *name;
        // The three ranges are 2 to 31 January 2026, 2 to 31 December 2025 and 1 to 31 January
        // 2026. The last one shows that the first date itself counts as inside.
        CivilDate first, last;
        bool enabled;
    } rows[] = {
        {"first date tomorrow", today.addDays(1), today.addDays(30), false},
        {"last date yesterday", today.addDays(-30), today.addDays(-1), false},
        {"today is the first date", today, today.addDays(30), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Opens on the row's first date, which is in range in each row; today would not be in the
        // first two.
        AppDatePickerDialog *dialog = open(row.first, row.first, row.last);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->todayButton()->isEnabled(), row.enabled);
        dialog->cancelButton()->click();
        drainEvents();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(answer) << "Cancel answers nothing";
    }
}

TEST_F(DatePickerTest, TwoQuickDayClicksAnswerTheFirst)
{
    // The clicks are sent by hand because clickDay() drains events after its click, which would
    // let the dialog finish closing between the two.
    AppDatePickerDialog *dialog = open({2026, 1, 1}, {2026, 3, 10}, {2026, 12, 31});
    ASSERT_TRUE(dialog);
    // The second click lands on the closing dialog before it has gone.
    QTest::mouseClick(dialog->monthGrid(), Qt::LeftButton, {}, dialog->monthGrid()->dayRect({2026, 3, 12}).center());
    QTest::mouseClick(dialog->monthGrid(), Qt::LeftButton, {}, dialog->monthGrid()->dayRect({2026, 3, 13}).center());
    drainEvents();
    EXPECT_EQ(answer, (CivilDate{2026, 3, 12}));
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
}

TEST_F(DatePickerTest, AYearPickKeepsItOpenAndTheNextDayClickAnswers)
{
    AppDatePickerDialog *dialog = open({2020, 1, 1}, {2026, 3, 10}, {2030, 12, 31});
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isYearGridShown());
    dialog->yearGridToggle()->click();
    ASSERT_TRUE(dialog->isYearGridShown());
    EXPECT_EQ(dialog->yearButton(2019), nullptr);
    ASSERT_TRUE(dialog->yearButton(2028));
    dialog->yearButton(2028)->click();
    drainEvents();
    EXPECT_FALSE(answered) << "still open after a year pick";
    EXPECT_FALSE(dialog->isYearGridShown());
    // Just the year moves: 10 March 2026 becomes 10 March 2028, and the grid follows to that
    // month, given as its first day.
    EXPECT_EQ(dialog->selected(), (CivilDate{2028, 3, 10}));
    EXPECT_EQ(dialog->monthGrid()->month(), (CivilDate{2028, 3, 1}));
    clickDay(dialog, {2028, 3, 20});
    EXPECT_EQ(answer, (CivilDate{2028, 3, 20}));
}

TEST_F(DatePickerTest, ATypedDateIsCheckedBeforeItAnswers)
{
    AppDatePickerDialog *dialog = open({2026, 1, 1}, {2026, 3, 10}, {2026, 12, 31});
    ASSERT_TRUE(dialog);
    dialog->entryModeButton()->click();
    ASSERT_EQ(dialog->entryMode(), AppDatePickerDialog::EntryMode::input);
    TextField *field = dialog->dateField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("03/10/2026"));

    const struct {
        const char *typed;
        // The first has no valid month or day and cannot be parsed; the second is a real date but
        // lies past the last one allowed, 2026-12-31.
        const char *error;
    } wrong[] = {{"13/40/2026", "core.date_picker.invalid_format"}, {"3/10/2027", "core.date_picker.out_of_range"}};
    for (const auto &row : wrong) {
        SCOPED_TRACE(row.typed);
        field->setText(QString::fromLatin1(row.typed));
        QTest::keyClick(field, Qt::Key_Return);
        drainEvents();
        EXPECT_FALSE(answered);
        EXPECT_EQ(dialog->fieldError()->text(), LocalizedMessages::text(u"en", QString::fromLatin1(row.error)));
    }
    // Back to the calendar with a wrong date: the selection stays.
    dialog->entryModeButton()->click();
    EXPECT_EQ(dialog->selected(), (CivilDate{2026, 3, 10}));
    dialog->entryModeButton()->click();
    // The old pointer is only compared here; from now on the field is fetched through dateField()
    // each time.
    ASSERT_NE(dialog->dateField(), field) << "a fresh field on every switch";
    // Month first, so this is 1 April. Read day first it would be 4 January, which is in range
    // too, so the answer tells the two orders apart.
    dialog->dateField()->setText(QStringLiteral("4/1/2026"));
    QTest::keyClick(dialog->dateField(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(answer, (CivilDate{2026, 4, 1}));
}

// With no settings in reach the day falls back to UTC, and the label's language comes from the
// window's locale.
TEST(DatePickerWithoutScope, TodayIsUtcsAndLabelledByTheBuiltInMessage)
{
    FakeClock clock(Instant::fromMillis(1767281400000)); // 2026-01-01T15:30Z
    Clock::setInstance(&clock);
    QWidget window;
    window.setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    auto *nav = new ui::Navigator(&window);
    nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QWidget(parent); }));
    window.resize(480, 640);
    nav->resize(480, 640);
    window.show();
    std::optional<CivilDate> answer;
    auto run = [](QWidget *from, std::optional<CivilDate> &out) -> Task<> {
        auto picked = showAppDatePicker(from, {2025, 1, 1}, {2026, 1, 1}, {2027, 1, 1});
        out = co_await std::move(picked);
    };
    runDetached(run(nav->routes().first()->content(), answer));
    drainEvents();
    auto *dialog = window.findChild<AppDatePickerDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->todayButton()->text(), LocalizedMessages::text(u"ja", "core.date_picker.back_to_today"));
    // In Tokyo it is already the 2nd, so the 1st shows that the Japanese locale decides the label
    // but not the zone.
    EXPECT_EQ(dialog->config().currentDate, (CivilDate{2026, 1, 1}));
    dialog->todayButton()->click();
    drainEvents();
    EXPECT_EQ(answer, (CivilDate{2026, 1, 1}));
    Clock::setInstance(nullptr);
}
