#include "shared/presentation/common/kit/labels.h"

#include <QFontMetrics>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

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
