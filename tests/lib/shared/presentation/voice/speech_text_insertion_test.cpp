// Dictation into real line and multi-line fields while the user types, moves
// the caret and selects in them.
#include "shared/presentation/voice/speech_text_insertion.h"
#include "support/test_support.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using Edit = SpeechTextInsertion::Edit;

namespace {

// One of our fields with its adapter, the insertion over it and what the
// change callback heard.
struct DictatedField {
    // Members are destroyed in reverse order, so the insertion goes before the adapter it was
    // built on, and the adapter before the widget whose raw pointer it was given. Keep this order
    // when adding fields.
    std::unique_ptr<QWidget> widget;
    std::unique_ptr<SpeechTextField> adapter;
    std::unique_ptr<SpeechTextInsertion> insertion;
    QStringList changes;

    // The change callback captures this, so a DictatedField has to stay where it was built: a
    // moved one would still report to the old object's changes.
    DictatedField(bool multiLine, const QString &text)
    {
        if (multiLine) {
            auto *edit = new QPlainTextEdit;
            edit->setPlainText(text);
            widget.reset(edit);
            adapter = std::make_unique<PlainTextSpeechField>(edit);
        } else {
            auto *edit = new QLineEdit;
            edit->setText(text);
            widget.reset(edit);
            adapter = std::make_unique<LineEditSpeechField>(edit);
        }
        // The caret goes to the end before the insertion exists, so a test that doesn't move it
        // dictates after the starting text. Positions count UTF-16 code units, as QString does.
        caretAt(int(text.size()));
        insertion = std::make_unique<SpeechTextInsertion>(*adapter, [this](const QString &t) { changes << t; });
    }
    QString text() const { return adapter->value().text; }
    SpeechFieldValue value() const { return adapter->value(); }
    void caretAt(int position) { select(position, position); }
    // The base may lie after the extent, which makes a backwards selection such as select(9, 4).
    // Equal values give a plain caret.
    void select(int base, int extent)
    {
        // Starting from the current value keeps the text as it is, so writing it back changes just
        // the selection.
        SpeechFieldValue v = adapter->value();
        v.selectionBase = base;
        v.selectionExtent = extent;
        adapter->setValue(v);
    }
    // The user's keys, as the field gets them.
    void type(const QString &keys) { QTest::keyClicks(widget.get(), keys); }
    void backspace(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(widget.get(), Qt::Key_Backspace);
    }
};

// The parameter picks the widget: true builds a QPlainTextEdit, false a QLineEdit. The same
// expectations must hold for both.
class SpeechInsertionTest : public ::testing::TestWithParam<bool> {
protected:
    bool multiLine() const { return GetParam(); }
};

} // namespace

TEST(SpeechTextDifference, ComparesWholeClustersAndNeverCountsTheCommonBeginningTwice)
{
    // Each family is 8 code units: three surrogate pairs and two joiners. The two strings differ
    // just in the final code unit, so comparing unit by unit would start the edit at 7 and cut a
    // pair in half.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    const QString otherFamily = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F466");
    const struct {
        const char *name;
        QString from, to;
        // Read {start, fromEnd, toEnd}: from[start, fromEnd) gives way to to[start, toEnd). "milk
        // and eggs" to "mint and eggs" shares "mi" in front and " and eggs" behind, hence {2, 4,
        // 4}. For "aa" to "aaa" the front already takes both letters, so nothing is left for the
        // common end and the edit is {2, 2, 3}.
        Edit edit;
    } cases[] = {
        {"from nothing", QString(), QStringLiteral("milk"), {0, 0, 4}},
        {"unchanged", QStringLiteral("milk"), QStringLiteral("milk"), {4, 4, 4}},
        {"an append", QStringLiteral("milk"), QStringLiteral("milk and eggs"), {4, 4, 13}},
        {"a revision inside", QStringLiteral("milk and eggs"), QStringLiteral("mint and eggs"), {2, 4, 4}},
        {"a letter beside the same letter", QStringLiteral("aa"), QStringLiteral("aaa"), {2, 2, 3}},
        {"a shorter text", QStringLiteral("abcabc"), QStringLiteral("abc"), {3, 6, 3}},
        {"an emoji sequence whose last person changes", family + QStringLiteral(" ok"),
         otherFamily + QStringLiteral(" ok"), {0, 8, 8}},
        {"another combining accent", QStringLiteral("cafe\u0301"), QStringLiteral("cafe\u0300"), {3, 5, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechTextInsertion::difference(c.from, c.to), c.edit);
    }
}

TEST_P(SpeechInsertionTest, TheRecognizersRevisionReplacesOnlyTheWordsItChanged)
{
    const struct {
        const char *name;
        const char *typedBeforeMilk;
        const char *result;
    } cases[] = {
        {"nothing typed", "", "Buy mint and eggs"},
        {"\"fresh \" typed before the spoken words", "fresh ", "Buy fresh mint and eggs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictatedField f(multiLine(), QStringLiteral("Buy "));
        f.insertion->preview(QStringLiteral("milk"));
        EXPECT_EQ(f.text(), QStringLiteral("Buy milk"));
        ASSERT_EQ(f.insertion->units().size(), 4);
        // A unit holds transcript offset, field offset and length. The "m" is at 0 in the
        // transcript but at 4 in the field, behind "Buy ".
        EXPECT_EQ(f.insertion->units().first(), (SpeechTextInsertion::Unit{0, 4, 1}));
        EXPECT_EQ(f.insertion->units().last(), (SpeechTextInsertion::Unit{3, 7, 1}));
        f.insertion->preview(QStringLiteral("milk and eggs"));
        EXPECT_EQ(f.text(), QStringLiteral("Buy milk and eggs"));
        EXPECT_TRUE(f.value().isCollapsed());
        // The appended words carry the caret along: 4 for "Buy " plus 13 for "milk and eggs".
        EXPECT_EQ(f.value().selectionExtent, 17);

        const QString typed = QString::fromUtf8(c.typedBeforeMilk);
        if (!typed.isEmpty()) {
            // Position 4 touches the first spoken letter, so the typed text must push the spoken
            // units along without joining them. "milk" moves from 4 to 10, and the edit {2, 4, 4}
            // then replaces "lk" at field positions 12 to 14.
            f.caretAt(4);
            f.type(typed);
            ASSERT_EQ(f.text(), QStringLiteral("Buy fresh milk and eggs"));
        }
        f.insertion->preview(QStringLiteral("mint and eggs"));
        EXPECT_EQ(f.text(), QString::fromUtf8(c.result));
        // Every change of speech reached the callback once, with the whole text.
        EXPECT_EQ(f.changes, (QStringList{QStringLiteral("Buy milk"), QStringLiteral("Buy milk and eggs"),
                                          QString::fromUtf8(c.result)}));
        EXPECT_EQ(f.insertion->baseText(), f.text());
    }
}

TEST_P(SpeechInsertionTest, WhatTheUserDoesMeanwhileDecidesWhereSpeechGoes)
{
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    const QString otherFamily = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F466");
    const struct {
        const char *name;
        QString start;
        QStringList before;                         // partial results before the user acts
        // Left empty when the user does nothing. Calling an empty std::function throws, hence the
        // check before the call.
        std::function<void(DictatedField &)> act;   // the user
        QString revision;
        QString result;
        int caret;                                  // where the caret is at the end
    } cases[] = {
        {"an emoji sequence is one unit, revised whole", QStringLiteral("Note "),
         {family + QStringLiteral(" ok")}, {}, otherFamily + QStringLiteral(" ok"),
         QStringLiteral("Note ") + otherFamily + QStringLiteral(" ok"), 16},
        {"a letter with its accent is one unit, revised whole", QString(), {QStringLiteral("cafe\u0301")}, {},
         // The caret sat where the revision begins, so it stays before the new letters.
         QStringLiteral("cafe\u0300s"), QStringLiteral("cafe\u0300s"), 3},
        {"a selection at an append is replaced by the words", QStringLiteral("Buy bread now"), {},
         [](DictatedField &f) { f.select(4, 9); }, QStringLiteral("milk"), QStringLiteral("Buy milk now"), 8},
        {"a selection made backwards is replaced too", QStringLiteral("Buy bread now"), {},
         [](DictatedField &f) { f.select(9, 4); }, QStringLiteral("milk"), QStringLiteral("Buy milk now"), 8},
        {"appends go to the caret the user moved; revisions edit the earlier words where they are",
         QStringLiteral("Notes: "), {QStringLiteral("buy milk")},
         [](DictatedField &f) {
             // Typing leaves the caret at 6, so " then" lands there and the caret ends at 11. The
             // double space is one typed and one spoken. Field order now differs from transcript
             // order, yet "m" to "s" must still find its letter at 22.
             f.caretAt(0);
             f.type(QStringLiteral("Today "));
             f.insertion->preview(QStringLiteral("buy milk then"));
             EXPECT_EQ(f.text(), QStringLiteral("Today  thenNotes: buy milk"));
         },
         QStringLiteral("buy silk then"), QStringLiteral("Today  thenNotes: buy silk"), 11},
        {"a revision after the user deleted some spoken words replaces only the survivors",
         QStringLiteral("Buy "), {QStringLiteral("milk and eggs")},
         [](DictatedField &f) {
             // "milk" goes and the user types "bread" in its place.
             f.caretAt(8);
             // The caret ends at 9, after "bread". From "milk and eggs" to "milk and legs" the
             // edit is {9, 11, 11}, so "eg" becomes "le" at field position 14. The unchanged
             // "milk" in the revision must not bring the deleted word back.
             f.backspace(4);
             f.type(QStringLiteral("bread"));
         },
         QStringLiteral("milk and legs"), QStringLiteral("Buy bread and legs"), 9},
        {"a letter typed beside the same spoken letter stays the user's", QStringLiteral("Buy "),
         {QStringLiteral("moon")},
         [](DictatedField &f) {
             // The field becomes "Buy mooon" with the typed letter at 6 and the second spoken "o"
             // pushed to 7. The edit {2, 3, 3} has to hit 7; hitting 6 would give "Buy moaon".
             f.caretAt(6);
             f.type(QStringLiteral("o"));
         },
         QStringLiteral("moan"), QStringLiteral("Buy mooan"), 7},
        {"a revision of words the user deleted entirely, with none around them, is dropped",
         QStringLiteral("Buy "), {QStringLiteral("milk")},
         [](DictatedField &f) { f.backspace(4); }, QStringLiteral("mint"), QStringLiteral("Buy "), 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictatedField f(multiLine(), c.start);
        for (const QString &partial : c.before)
            f.insertion->preview(partial);
        if (c.act)
            c.act(f);
        f.insertion->preview(c.revision);
        EXPECT_EQ(f.text(), c.result);
        // This also covers the cases that began with a selection: four letters put in at 4 leave a
        // plain caret at 8, whichever way it was selected.
        EXPECT_TRUE(f.value().isCollapsed());
        EXPECT_EQ(f.value().selectionExtent, c.caret);
        // Each spoken unit still covers what it was made from.
        for (const SpeechTextInsertion::Unit &u : f.insertion->units())
            EXPECT_EQ(f.text().mid(u.fieldOffset, u.length), c.revision.mid(u.transcriptOffset, u.length))
                << "unit at " << u.fieldOffset;
    }
}

TEST_P(SpeechInsertionTest, UnchangedEmptyAndFinalResultsChangeNothingMore)
{
    DictatedField f(multiLine(), QStringLiteral("Buy "));
    // An empty partial result: nothing at all, not even tracking.
    f.insertion->preview(QString());
    EXPECT_FALSE(f.insertion->isTracking());
    EXPECT_EQ(f.text(), QStringLiteral("Buy "));
    EXPECT_TRUE(f.changes.isEmpty());

    f.insertion->preview(QStringLiteral("milk"));
    EXPECT_TRUE(f.insertion->isTracking());
    // Moved away from the end on purpose: a needless rewrite of the field that put the caret back
    // after the words would show up in the comparisons with the saved value.
    f.caretAt(2);
    const SpeechFieldValue before = f.value();
    // The same partial result again: text, caret and callback stay as they were.
    f.insertion->preview(QStringLiteral("milk"));
    EXPECT_EQ(f.value(), before);
    EXPECT_EQ(f.changes.size(), 1);

    // The final result as the last partial one only ends the utterance.
    f.insertion->commit(QStringLiteral("milk"));
    EXPECT_EQ(f.value(), before);
    EXPECT_EQ(f.changes.size(), 1);
    EXPECT_FALSE(f.insertion->isTracking());
    EXPECT_TRUE(f.insertion->units().isEmpty());
    EXPECT_TRUE(f.insertion->transcript().isEmpty());

    // Typing is not followed between utterances; the next one starts at the caret.
    f.caretAt(8);
    // The field is now 12 units long with the caret at its end, so a position remembered from the
    // finished utterance would put the "!" in the wrong place.
    f.type(QStringLiteral(" now"));
    f.insertion->preview(QStringLiteral("!"));
    EXPECT_EQ(f.text(), QStringLiteral("Buy milk now!"));
    ASSERT_EQ(f.insertion->units().size(), 1);
    // The transcript offset starts again at 0 for the new utterance, while the field offset is 12,
    // behind "Buy milk now".
    EXPECT_EQ(f.insertion->units().first(), (SpeechTextInsertion::Unit{0, 12, 1}));
}

// The lambda turns the bool into a readable suffix for the test name. GoogleTest needs these
// suffixes to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Fields, SpeechInsertionTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("MultiLine") : std::string("Line"); });
