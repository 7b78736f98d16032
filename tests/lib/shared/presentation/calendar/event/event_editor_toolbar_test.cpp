/*
 * Checks the event editor's toolbar: the commands it shows, the status strip and analysing ring
 * that follow the voice state, and the row that replaces the page row while the keyboard is up.
 * The fixture puts the bar below a text field on the home page and lends it a voice button that
 * the test owns. Tests change the Fields from base(), pass them through show() and read the
 * widgets back by object name. In the hold test the button's status callback feeds the bar new
 * Fields, which closes the loop from gesture to strip.
 */
#include "event_page_fixture.h"
#include "shared/presentation/calendar/event/event_creation_voice_button.h"
#include "shared/presentation/calendar/event/event_editor_toolbar.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/utils/completion.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>

using event_page_testing::EventPageFixture;

namespace {

// A microphone that is up at once and hands back a one-second recording.
class HoldRecorder final : public EventVoiceRecorder {
public:
    // The count lives outside the recorder, so the test can read it although the recorder itself
    // is made inside a factory and out of its reach.
    explicit HoldRecorder(int *discards) : discards_(discards) {}
    Task<> start() override { co_return; }
    Task<std::optional<EventVoiceSample>> stop() override
    {
        co_return EventVoiceSample{QStringLiteral("hold.m4a"), 1'000'000, 100};
    }
    Task<> discard(QString) override
    {
        // The hold test expects one call for each recording, whether it was recognised or
        // cancelled.
        ++*discards_;
        co_return;
    }

private:
    int *discards_;
};

// Recognition the test answers.
class HoldInput final : public EventCreationInputService {
public:
    std::shared_ptr<Completion<QString>> pending;
    int asked = 0;
    Task<QString> transcribe(EventVoiceSample, QString) override
    {
        ++asked;
        // Each request gets its own completion, and pending shows the test the latest one. The
        // local copy keeps the completion alive while the coroutine waits, even if a later request
        // replaces pending.
        auto waiting = pending = std::make_shared<Completion<QString>>();
        co_return co_await waiting->wait();
    }
};

// Its widgets have two owners: host, field and toolbar sit in the home page's tree and go with the
// window, while voice starts without a parent and is deleted by the test.
class EventEditorToolbarTest : public EventPageFixture {
public:
    void SetUp() override
    {
        EventPageFixture::SetUp();
        host = new QWidget(nav->routes().first()->content());
        host->setGeometry(0, 0, 420, 600);
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(host);
        layout->addWidget(field);
        // The stretch takes up the free height, which keeps the field at the top and pushes the
        // bar to the bottom edge.
        layout->addStretch(1);
        toolbar = new EventEditorToolbar(host);
        layout->addWidget(toolbar);
        voice = new EventCreationVoiceButton({});
        host->show();
    }

    void TearDown() override
    {
        // The base TearDown destroys the window and the bar with it. If the bar deleted the button
        // too, this pointer would turn null and the assertion would stop before the second delete.
        QPointer<EventCreationVoiceButton> lent(voice);
        EventPageFixture::TearDown();
        // The bar gives the lent button back rather than taking it along.
        ASSERT_TRUE(lent);
        EXPECT_EQ(lent->parentWidget(), nullptr);
        delete lent;
    }

    // Reads voice at the time of the call, so a test that has replaced the button lends the new
    // one. Fields not set here keep the toolbar's own defaults.
    EventEditorToolbar::Fields base()
    {
        EventEditorToolbar::Fields f;
        f.voiceButton = voice;
        f.backgroundColor = ui::roleColor(theme->value().scheme().surface);
        f.onCancel = [this] { ++cancels; };
        return f;
    }

    // Settling also runs deferred deletions, so that findChild does not come back with widgets of
    // the previous state that were only marked for deletion.
    void show(EventEditorToolbar::Fields f)
    {
        toolbar->setFields(std::move(f));
        settle();
    }

    // The commands shown, left to right, with the voice box as "voice".
    QStringList shownItems() const
    {
        QList<std::pair<int, QString>> items;
        // isVisibleTo asks whether the widget would show if the toolbar did, so the answer does
        // not depend on the window being on screen.
        for (const char *name : {"event-share", "delete-event", "duplicate-event", "event-discard"})
            if (auto *w = toolbar->findChild<QWidget *>(QString::fromLatin1(name)); w && w->isVisibleTo(toolbar))
                items.append({w->mapTo(toolbar, QPoint(0, 0)).x(), QString::fromLatin1(name)});
        if (toolbar->voiceBox()->isVisibleTo(toolbar))
            items.append({toolbar->voiceBox()->mapTo(toolbar, QPoint(0, 0)).x(), QStringLiteral("voice")});
        // Pairs compare by x first, which turns the fixed search order into the order on screen:
        // voice at 200 and event-share at 40 come out as event-share, voice.
        std::sort(items.begin(), items.end());
        QStringList names;
        for (const auto &item : items)
            names.append(item.second);
        return names;
    }

    QString stripText() const
    {
        // A missing label and a hidden one both read as empty, so callers need not know whether
        // the bar removes its strip or hides it.
        auto *label = toolbar->findChild<ElidedLabel *>(QStringLiteral("event-voice-status-text"));
        return label && label->isVisibleTo(toolbar) ? label->text() : QString();
    }

    QString t(const char *key) { return viewStrings(window.get()).t(QString::fromLatin1(key)); }

    QWidget *host = nullptr;
    QLineEdit *field = nullptr;
    EventEditorToolbar *toolbar = nullptr;
    EventCreationVoiceButton *voice = nullptr;
    int cancels = 0;
};

} // namespace

TEST_F(EventEditorToolbarTest, PageModeShowsTheCommandsTheEventAllows)
{
    struct Case {
        const char *name;
        bool editing, editable, deletable;
        QStringList items;
    };
    // Items stand in screen order, as shownItems returns them. The first case shows that a new
    // event offers no share button although onShare is set, the second that a deletable event
    // still offers no delete button when it is not editable.
    const QList<Case> cases = {
        {"a new event", false, true, false, {"voice", "event-discard"}},
        {"a read-only event", true, false, true, {"event-discard"}},
        {"editable, not deletable", true, true, false, {"event-share", "voice", "duplicate-event", "event-discard"}},
        {"editable and deletable", true, true, true,
         {"event-share", "delete-event", "voice", "duplicate-event", "event-discard"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventEditorToolbar::Fields f = base();
        f.editing = c.editing;
        f.editable = c.editable;
        f.deletable = c.deletable;
        // Set in every case, while onDelete and onDuplicate stay unset; the checks on enabled and
        // disabled buttons after the loop rest on this difference.
        f.onShare = [] {};
        show(f);
        EXPECT_EQ(shownItems(), c.items);
        // The button stays the screen's one widget, offstage or not.
        EXPECT_EQ(voice->parentWidget(), toolbar->voiceBox());
        auto *row = toolbar->findChild<QWidget *>(QStringLiteral("event-page-toolbar"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->height(), EventEditorToolbar::pageRowHeight);
    }
    // An absent action disables its button (a save is running).
    EXPECT_TRUE(toolbar->findChild<QWidget *>(QStringLiteral("event-share"))->isEnabled());
    // The bar is still the one of the last case, which shows the duplicate button but has no
    // action for it.
    EXPECT_FALSE(toolbar->findChild<QWidget *>(QStringLiteral("duplicate-event"))->isEnabled());
    toolbar->findChild<QAbstractButton *>(QStringLiteral("event-discard"))->click();
    EXPECT_EQ(cancels, 1);
}

TEST_F(EventEditorToolbarTest, TheStatusStripFollowsTheVoiceButtonAndTheRingCoversItWhileAnalysing)
{
    struct Case {
        const char *name;
        EventVoiceStatus status;
        bool analysing;
        const char *text; // none: no strip
        bool errorColours;
    };
    // Recognizing appears twice to show that analysing takes away the strip which the same status
    // brings otherwise.
    const QList<Case> cases = {
        {"idle", EventVoiceStatus::idle, false, nullptr, false},
        {"preparing", EventVoiceStatus::preparing, false, "ui.event.editor.toolbar.release_to_recognize_slide_up_to_cancel", false},
        {"recording", EventVoiceStatus::recording, false, "ui.event.editor.toolbar.release_to_recognize_slide_up_to_cancel", false},
        {"cancel gesture", EventVoiceStatus::cancelling, false, "ui.event.editor.toolbar.release_to_cancel", true},
        {"recognizing", EventVoiceStatus::recognizing, false, "ui.event.editor.toolbar.recognizing_speech", false},
        {"recognizing while analysing", EventVoiceStatus::recognizing, true, nullptr, false},
    };
    const ColorScheme &s = theme->value().scheme();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventEditorToolbar::Fields f = base();
        f.voiceStatus = c.status;
        f.voiceAnalyzing = c.analysing;
        show(f);
        EXPECT_EQ(stripText(), c.text ? t(c.text) : QString());
        // The strip is tested for null again because a failed EXPECT above does not end the test,
        // and the lines below dereference it.
        if (auto *strip = toolbar->findChild<QWidget *>(QStringLiteral("event-voice-status")); strip && c.text) {
            EXPECT_EQ(strip->palette().color(QPalette::Window),
                      ui::roleColor(c.errorColours ? s.errorContainer : s.surfaceContainerLow));
            auto *icon = toolbar->findChild<GlyphView *>(QStringLiteral("event-voice-status-icon"));
            EXPECT_EQ(icon->glyph(), c.errorColours ? Glyph::trash : Glyph::soundWave);
            EXPECT_EQ(icon->color(), ui::roleColor(c.errorColours ? s.onErrorContainer : s.primary));
        }
        auto *ring = toolbar->findChild<QWidget *>(QStringLiteral("event-toolbar-analyzing"));
        EXPECT_EQ(ring->isVisibleTo(toolbar), c.analysing);
        // Invisible and deaf while analysing, itself again afterwards.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(voice->graphicsEffect());
        // A button without an effect counts as visible: the left side is then false, which matches
        // the cases that are not analysing.
        EXPECT_EQ(effect && effect->opacity() == 0, c.analysing);
        EXPECT_EQ(voice->testAttribute(Qt::WA_TransparentForMouseEvents), c.analysing);
        // The button is faded out through its opacity and not hidden, so Qt still counts it as
        // visible in every case.
        EXPECT_TRUE(voice->isVisibleTo(toolbar));
    }
    EventEditorToolbar::Fields f = base();
    f.voiceAnalyzing = true;
    show(f);
    EXPECT_EQ(toolbar->findChild<QWidget *>(QStringLiteral("event-toolbar-analyzing"))->accessibleName(),
              t("event.creation.ai.analyzing"));
}

TEST_F(EventEditorToolbarTest, KeyboardModeShowsVoiceAndDoneWhichDropsTheFocusWithoutLeaving)
{
    EventEditorToolbar::Fields f = base();
    f.editing = true;
    f.deletable = true;
    // With each action present and the event deletable, a command missing below can only be due to
    // the keyboard mode.
    f.onShare = f.onDelete = f.onDuplicate = [] {};
    f.keyboardVisible = true;
    // The room below the row is the bar's height less the row's bottom edge. With a row 48 high at
    // the very top, the bar would have to be at least 308 high to leave these 260.
    f.bottomInset = 260;
    show(f);
    EXPECT_EQ(shownItems(), QStringList({"voice"}));
    auto *row = toolbar->findChild<QWidget *>(QStringLiteral("event-keyboard-toolbar"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(), EventEditorToolbar::keyboardRowHeight);
    EXPECT_EQ(toolbar->findChild<QWidget *>(QStringLiteral("event-page-toolbar")), nullptr);
    // It rides on the keyboard: the inset lies below the row.
    EXPECT_GE(toolbar->height() - (row->mapTo(toolbar, QPoint(0, 0)).y() + row->height()), 260);
    auto *done = toolbar->findChild<QAbstractButton *>(QStringLiteral("event-keyboard-done"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), t("event.creation.done"));
    // Lower bounds and not exact sizes, since the width of the caption depends on language and
    // font.
    EXPECT_GE(done->width(), 64);
    EXPECT_GE(done->height(), 40);

    // A field gets keyboard focus only in an active window. The assertion that follows makes sure
    // the focus was there, so that its loss can be put down to the Done button.
    window->activateWindow();
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());
    done->click();
    settle();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(cancels, 0);
    // The one route is the home page, so Done has popped nothing.
    EXPECT_EQ(nav->routes().size(), 1);

    // While analysing the text takes the free room; the same button is lent again.
    f.voiceAnalyzing = true;
    show(f);
    auto *label = toolbar->findChild<ElidedLabel *>(QStringLiteral("event-keyboard-analyzing"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), t("event.creation.ai.analyzing"));
    EXPECT_EQ(voice->parentWidget(), toolbar->voiceBox());
    // voiceAnalyzing is still true here: an event that is not editable loses the analysing text
    // together with the voice box.
    f.editable = false;
    show(f);
    EXPECT_EQ(toolbar->findChild<ElidedLabel *>(QStringLiteral("event-keyboard-analyzing")), nullptr);
    EXPECT_FALSE(toolbar->voiceBox()->isVisibleTo(toolbar));
}

// Compares the row heights with plain numbers where the other tests use the toolbar's constants,
// so a change of a constant shows up here.
TEST_F(EventEditorToolbarTest, BothModesRender)
{
    EventEditorToolbar::Fields f = base();
    f.editing = true;
    f.deletable = true;
    f.onShare = f.onDelete = f.onDuplicate = [] {};
    f.voiceStatus = EventVoiceStatus::recording;
    show(f);
    EXPECT_EQ(toolbar->findChild<QWidget *>(QStringLiteral("event-page-toolbar"))->height(), 56);
    saveRender(QStringLiteral("event_editor_toolbar_page"));
    f.keyboardVisible = true;
    f.voiceStatus = EventVoiceStatus::cancelling;
    show(f);
    EXPECT_EQ(toolbar->findChild<QWidget *>(QStringLiteral("event-keyboard-toolbar"))->height(), 48);
    saveRender(QStringLiteral("event_editor_toolbar_keyboard"));
}

TEST_F(EventEditorToolbarTest, HoldingTheVoiceButtonShowsTheStripsAndSlidingUpCancelsTheRecording)
{
    account.signIn(7);
    int discards = 0;
    // Has to be set before the button is built, because the factory is cleared again right after
    // the construction and the button must have its recorder by then.
    EventVoiceRecorder::setFactory([&discards] { return std::make_unique<HoldRecorder>(&discards); });
    HoldInput input;
    QStringList texts;
    // The bar has not been given this button yet, since SetUp never calls setFields, so it can be
    // deleted without leaving the bar a dangling pointer.
    delete voice;
    EventCreationVoiceButton::Config config;
    config.input = &input;
    config.onText = [&texts](QString text) { texts.append(text); };
    // As the screen does: every status change rebuilds the bar.
    config.onStatus = [this](EventVoiceStatus status) {
        EventEditorToolbar::Fields f = base();
        f.voiceStatus = status;
        // No settle here: the callback runs in the course of the button's own work, and press,
        // moveBy and release settle once their event has been delivered.
        toolbar->setFields(std::move(f));
    };
    voice = new EventCreationVoiceButton(std::move(config));
    // The factory refers to the local counter, so it must not stay installed after the test.
    EventVoiceRecorder::setFactory({});
    show(base());
    ASSERT_TRUE(voice->isVisibleTo(toolbar));
    // Taken once and used for both holds. Events go to the window at this point and not to the
    // button, so Qt itself has to find the button there while the bar is rebuilt around it.
    const QPoint at = voice->mapTo(window.get(), voice->rect().center());
    const auto press = [&] {
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
        settle();
    };
    // dy counts from the point of the press and not from the last position, and negative is up.
    // After a long slide, moveBy(-10) therefore brings the pointer back to 10 pixels above the
    // start.
    const auto moveBy = [&](int dy) {
        QTest::mouseMove(window->windowHandle(), at + QPoint(0, dy));
        settle();
    };
    const auto release = [&](int dy) {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at + QPoint(0, dy));
        settle();
    };
    const auto errorStrip = [this] {
        auto *strip = toolbar->findChild<QWidget *>(QStringLiteral("event-voice-status"));
        return strip && strip->palette().color(QPalette::Window) == ui::roleColor(theme->value().scheme().errorContainer);
    };

    // Hold, slide up into the cancel gesture, back, and release: recognised and handed on.
    press();
    EXPECT_EQ(voice->status(), EventVoiceStatus::recording);
    EXPECT_EQ(stripText(), t("ui.event.editor.toolbar.release_to_recognize_slide_up_to_cancel"));
    EXPECT_FALSE(errorStrip());
    // Six pixels beyond the threshold, so the test does not hang on how the exact limit is
    // treated.
    moveBy(-(EventCreationVoiceButton::cancelDistance + 6));
    EXPECT_EQ(voice->status(), EventVoiceStatus::cancelling);
    EXPECT_EQ(stripText(), t("ui.event.editor.toolbar.release_to_cancel"));
    EXPECT_TRUE(errorStrip());
    moveBy(-10);
    EXPECT_EQ(stripText(), t("ui.event.editor.toolbar.release_to_recognize_slide_up_to_cancel"));
    release(-10);
    EXPECT_EQ(stripText(), t("ui.event.editor.toolbar.recognizing_speech"));
    // HoldInput answers only when the test completes the request, which keeps the button in
    // recognizing long enough to check the strip.
    ASSERT_TRUE(input.pending);
    input.pending->complete(QStringLiteral("lunch at noon"));
    settle();
    EXPECT_EQ(texts, QStringList({"lunch at noon"}));
    EXPECT_EQ(voice->status(), EventVoiceStatus::idle);
    EXPECT_EQ(stripText(), QString());
    EXPECT_FALSE(voice->isBusy());
    // The recording is discarded after a successful recognition too; the cancelled hold below then
    // brings the count to 2.
    EXPECT_EQ(discards, 1);

    // Released inside the cancel gesture: the recording is thrown away, nothing recognised.
    press();
    moveBy(-(EventCreationVoiceButton::cancelDistance + 6));
    EXPECT_TRUE(errorStrip());
    release(-(EventCreationVoiceButton::cancelDistance + 6));
    EXPECT_EQ(voice->status(), EventVoiceStatus::idle);
    EXPECT_EQ(stripText(), QString());
    // Both counts still stem from the first hold, so the second recording never reached
    // recognition.
    EXPECT_EQ(input.asked, 1);
    EXPECT_EQ(texts.size(), 1);
    EXPECT_EQ(discards, 2);
}
