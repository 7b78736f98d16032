#include "shared/presentation/common/kit/labels.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

TEST(PlainLabel, OutsideTextShowsItsMarkupLiterally)
{
    const QString markup = QStringLiteral("<b>x</b>");
    const struct {
        const char *name;
        std::function<QLabel *()> make;
    } kinds[] = {
        {"plain label", [] { return new PlainLabel; }},
        {"heading", [] { return new Heading(ui::TextTheme::titleLarge); }},
        {"badge", [] { return new Badge({}, 8); }},
        {"message bar", [] { return new MessageBar; }},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<QLabel> label(kind.make());
        label->setText(markup);
        // Drawn as typed: as wide as the tags and all, not as one bold letter.
        const int literal = QFontMetrics(label->font()).horizontalAdvance(markup);
        EXPECT_GE(label->sizeHint().width(), literal);
    }
    // What a label left to guess the format would do with the same text.
    QLabel guessing(markup);
    EXPECT_LT(guessing.sizeHint().width(), QFontMetrics(guessing.font()).horizontalAdvance(markup));
}

TEST(Heading, DrawsItsStyleAtTheTextScaleOfTheThemeAbove)
{
    QWidget root;
    auto *theme = new ui::Theme(&root);
    auto *heading = new Heading(ui::TextTheme::headlineSmall, QStringLiteral("Title"), &root);
    auto *body = new PlainLabel(QStringLiteral("Body"), &root);
    EXPECT_EQ(heading->font().pixelSize(), 24);

    ui::ThemeData larger = ui::Theme::fallback();
    larger.textScale = 1.15;
    theme->setValue(larger);
    EXPECT_EQ(heading->font().pixelSize(), 28);
    // A label without a style keeps the body font it inherits from the theme's host.
    EXPECT_EQ(body->font().pixelSize(), 16);
}

// A selectable label draws and wraps like a label made selectable from the
// start, before the pointer comes to it, after (when it takes selections), and
// after its text and font change; the pointer's coming moves nothing.
TEST(SelectableLabel, DrawsAndWrapsLikeASelectableLabelBeforeAndAfterThePointerComes)
{
    const QString texts[] = {
        QStringLiteral("This device: Mine 1"),
        QStringLiteral("Cloud: May 2, 2026 09:00 · Asia/Tokyo\nMay 1, 2026 10:00 · Asia/Tokyo"),
        QStringLiteral("このデバイス: 歯医者の予約、午後三時から。駐車場は建物の裏にあります。"),
        QString(400, u'x'),
        QStringLiteral("Notes: ").repeated(60),
    };
    QWidget root;
    new ui::Theme(&root);
    // What a column of lines asks of each: its least size and its height at a width.
    const auto wrapping = [](const QLabel &label) {
        QList<int> out{label.minimumSizeHint().width(), label.minimumSizeHint().height()};
        for (const int width : {90, 240, 600})
            out << label.heightForWidth(width);
        return out;
    };
    const auto picture = [](QLabel &label) {
        label.resize(240, label.heightForWidth(240));
        return label.grab().toImage();
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        auto *label = new SelectableLabel(text, &root);
        auto *reference = new PlainLabel(text, &root);
        reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
        for (PlainLabel *l : {static_cast<PlainLabel *>(label), reference}) {
            l->setTextStyle(ui::TextTheme::bodyMedium);
            l->setWordWrap(true);
        }
        EXPECT_EQ(wrapping(*label), wrapping(*reference));
        EXPECT_EQ(picture(*label), picture(*reference));
        const QSize hint = label->sizeHint();

        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(label, &enter);
        EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_EQ(label->sizeHint(), hint);
        EXPECT_EQ(wrapping(*label), wrapping(*reference));
        EXPECT_EQ(picture(*label), picture(*reference));

        // Answers kept from before are not given for another text or font.
        for (PlainLabel *l : {static_cast<PlainLabel *>(label), reference})
            l->setText(text + QStringLiteral(" and a few more words at its end"));
        EXPECT_EQ(wrapping(*label), wrapping(*reference));
        EXPECT_EQ(label->sizeHint(), reference->sizeHint());
        for (PlainLabel *l : {static_cast<PlainLabel *>(label), reference})
            l->setTextStyle(ui::TextTheme::titleLarge);
        EXPECT_EQ(wrapping(*label), wrapping(*reference));
        EXPECT_EQ(label->sizeHint(), reference->sizeHint());
        EXPECT_EQ(picture(*label), picture(*reference));
    }

    // A press that comes without an enter starts a selection all the same.
    SelectableLabel pressed(QStringLiteral("Cloud: Theirs 1"), &root);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&pressed, &press);
    EXPECT_TRUE(pressed.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

namespace {

// A selectable label of a text and a plain one to compare it with, wrapped in one style.
std::pair<SelectableLabel *, PlainLabel *> wrappedAlike(const QString &text, QWidget *parent)
{
    auto *label = new SelectableLabel(text, parent);
    auto *reference = new PlainLabel(text, parent);
    for (PlainLabel *l : {static_cast<PlainLabel *>(label), reference}) {
        l->setTextStyle(ui::TextTheme::bodyMedium);
        l->setWordWrap(true);
    }
    return {label, reference};
}

} // namespace

// A text too long to lay out in one step draws and wraps like a plain label
// once its turns have run, with a guess of its height before; Qt's selectable
// document is never made for it, and the mouse and keys select and copy.
TEST(SelectableLabel, ALongTextDrawsLikeAPlainLabelAfterItsTurnsAndSelectsByItself)
{
    QString text;
    for (int i = 0; text.size() < 12 * qsizetype(SelectableLabel::longText); ++i)
        text += (i % 41 == 0 ? QStringLiteral("Notes\n")
                             : QStringLiteral("notes%1 ").arg(i % 7 ? QString() : QString::number(i)));
    QWidget root;
    new ui::Theme(&root);
    const auto labels = wrappedAlike(text, &root);
    SelectableLabel *label = labels.first;
    PlainLabel *reference = labels.second;
    const int width = 300;
    const int height = reference->heightForWidth(width);
    const int guess = label->heightForWidth(width);
    EXPECT_NEAR(guess, height, height / 10.0);
    label->resize(width, guess);
    // Its turns lay out the width it has, also when a layout asks about others.
    for (int i = 0; i < 1000 && label->heightForWidth(width) != height; ++i) {
        label->sizeHint();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(label->heightForWidth(width), height);
    for (QLabel *l : {static_cast<QLabel *>(label), static_cast<QLabel *>(reference)})
        l->resize(width, height);
    EXPECT_EQ(label->grab().toImage(), reference->grab().toImage());

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction);
    const auto mouse = [label](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &event);
    };
    // From the first line's start to the third line: the first two lines and more.
    const int line = QFontMetrics(label->font()).lineSpacing();
    mouse(QEvent::MouseButtonPress, QPointF(0, line / 2.0));
    mouse(QEvent::MouseMove, QPointF(width / 2.0, line * 2.5));
    mouse(QEvent::MouseButtonRelease, QPointF(width / 2.0, line * 2.5));
    const QString selected = label->selection();
    EXPECT_TRUE(text.startsWith(selected));
    EXPECT_GT(selected.size(), width / QFontMetrics(label->font()).averageCharWidth());
    EXPECT_NE(label->grab().toImage(), reference->grab().toImage());

    const auto key = [label](QKeySequence::StandardKey which) {
        const QKeyCombination combination = QKeySequence(which)[0];
        QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QCoreApplication::sendEvent(label, &event);
    };
    key(QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), selected);
    key(QKeySequence::SelectAll);
    EXPECT_EQ(label->selection(), text);

    // A double click takes the word under it: the second line's second word.
    const QPointF inSecond(QFontMetricsF(label->font()).horizontalAdvance(QStringLiteral("notes no")), line * 1.5);
    QMouseEvent twice(QEvent::MouseButtonDblClick, inSecond, label->mapToGlobal(inSecond), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &twice);
    EXPECT_EQ(label->selection(), QStringLiteral("notes"));

    // Assistive technology reads the whole text, as a label's.
    QAccessibleInterface *readout = QAccessible::queryAccessibleInterface(label);
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->text(QAccessible::Name), text);
}

// A view or a press at the bottom of a long text right after it is made lays
// out a few pieces at a time, each call and each turn, until the turns reach
// it: then the bottom lines are a plain label's, and the press and drag select
// what they would have selected with the text laid out.
TEST(SelectableLabel, AJumpToTheBottomOfALongTextLaysItOutAFewPiecesACall)
{
    QString text;
    for (int i = 0; text.size() < 100000; ++i)
        text += (i % 37 == 0 ? QStringLiteral("Minutes\n") : QStringLiteral("minutes%1 ").arg(i % 5 ? i % 3 : i));
    QWidget root;
    new ui::Theme(&root);
    const auto labels = wrappedAlike(text, &root);
    SelectableLabel *label = labels.first;
    PlainLabel *reference = labels.second;
    for (QLabel *l : {static_cast<QLabel *>(label), static_cast<QLabel *>(reference)})
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int width = 400;
    const int height = reference->heightForWidth(width);
    reference->resize(width, height);
    label->resize(width, height);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(label, &enter);

    // Each call lays out no more than a call's share, however far down it asks.
    int most = 0;
    const auto measured = [&](const std::function<void()> &call) {
        const int before = label->piecesLaidOut();
        call();
        most = std::max(most, label->piecesLaidOut() - before);
    };
    const int line = QFontMetrics(label->font()).lineSpacing();
    const QRect bottom(0, height - 8 * line, width, 8 * line);
    const QPointF pressAt(width / 3.0, height - 5.5 * line);
    const QPointF dragTo(width / 2.0, height - 2.5 * line);
    const auto mouse = [label](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &event);
    };
    measured([&] { label->grab(bottom); });
    measured([&] { mouse(QEvent::MouseButtonPress, pressAt); });
    measured([&] { mouse(QEvent::MouseMove, dragTo); });
    measured([&] { mouse(QEvent::MouseButtonRelease, dragTo); });
    EXPECT_TRUE(label->selection().isEmpty());
    // The turns go on until the text is laid out, then stop.
    int turns = 0;
    for (int laid = -1; turns < 1000 && laid != label->piecesLaidOut(); ++turns) {
        laid = label->piecesLaidOut();
        measured([] { QCoreApplication::processEvents(); });
    }
    EXPECT_GT(turns, 2);
    EXPECT_LE(most, SelectableLabel::piecesPerCall);
    ASSERT_EQ(label->heightForWidth(width), height);

    const QString selected = label->selection();
    EXPECT_FALSE(selected.isEmpty());
    EXPECT_GE(text.indexOf(selected, text.size() - 2000), 0);
    // The same press and drag on the laid-out text select the same.
    mouse(QEvent::MouseButtonPress, pressAt);
    mouse(QEvent::MouseMove, dragTo);
    mouse(QEvent::MouseButtonRelease, dragTo);
    EXPECT_EQ(label->selection(), selected);
    // Unselected, the bottom lines are drawn as a plain label draws them.
    mouse(QEvent::MouseButtonPress, QPointF(1, 1));
    mouse(QEvent::MouseButtonRelease, QPointF(1, 1));
    EXPECT_EQ(label->grab(bottom).toImage(), reference->grab(bottom).toImage());
}
