#pragma once

#include "shared/app/theme.h"

#include <QPlainTextEdit>
#include <QString>
#include <optional>

// A borderless text field that wraps and grows with its text: at least
// `minLines` lines high, never scrolling inside itself. It limits what the
// user types to `maxCharacters` user-perceived characters (grapheme clusters,
// not UTF-16 units as QLineEdit's maxLength counts), cutting an insertion to
// what still fits; text set from the code is taken whole. Its font is the
// owner's to set; the placeholder is drawn in the hint colour at the given opacity.
// A single-line field (it still wraps) takes no line breaks: Enter is left to
// its parents, and line breaks and tabs typed or pasted become spaces.
class GrowingTextField : public ui::Themed<QPlainTextEdit> {
    Q_OBJECT

public:
    explicit GrowingTextField(int minLines = 1, QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text from the code: no limit, caret at the end.
    void setText(const QString &text);
    void setMaxCharacters(std::optional<int> maximum) { maxCharacters_ = maximum; }
    std::optional<int> maxCharacters() const { return maxCharacters_; }
    void setSingleLine(bool on) { singleLine_ = on; }
    bool isSingleLine() const { return singleLine_; }
    void setPlaceholderOpacity(double opacity);
    // An input-method composition is open (its text is not in the document yet).
    bool isComposing() const { return !preedit_.isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The text changed, by the user or the code (after the limit was applied).
    void textEdited(const QString &text);
    // The user's insertion was cut (or refused) at the limit; a change that fits says false.
    void insertionCut(bool cut);

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onContentsChanged();
    int heightForLines(int lines) const;

    int minLines_;
    std::optional<int> maxCharacters_;
    bool singleLine_ = false;
    double placeholderOpacity_ = 1.0;
    QString accepted_;
    int acceptedCaret_ = 0;
    QString preedit_;
    bool settingText_ = false;
    bool limiting_ = false;
    int lastHeight_ = -1;
};
