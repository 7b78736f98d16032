/*
 * Every edit reaches onContentsChanged() through the document's contentsChanged signal. There the
 * text is flattened if the field is single-line, cut to the character limit, remembered in
 * accepted_ with its caret, measured for a new height and finally announced. Two flags steer this
 * path: settingText_ marks text set from the code, which skips the limits and signals there, and
 * limiting_ marks the handler's own rewrites, which it must not handle again. Heights come from a
 * separate line count, so a layout can ask about a width the field does not have.
 */
#include "shared/presentation/common/kit/growing_text_field.h"

#include "shared/utils/graphemes.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

namespace {

// The first `count` grapheme clusters of a text.
QString firstGraphemes(const QString &text, int count)
{
    // The lengths are in UTF-16 units, so a cut never splits a cluster: for "e" with a combining
    // accent followed by "x" they are 2 and 1, and a count of 1 keeps two units. A count past the
    // end keeps the whole text, and zero or less keeps nothing.
    const QList<int> lengths = graphemeLengths(text);
    int units = 0;
    for (int i = 0; i < std::min<int>(count, lengths.size()); ++i)
        units += lengths.at(i);
    return text.left(units);
}

// Line breaks and tabs as spaces; a CR LF pair is one break.
QString onOneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\r':
            // Stepping over the LF makes "a\r\nb" become "a b", one unit shorter. The result can
            // therefore be shorter than the input, and positions in it have to be worked out
            // again.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            Q_FALLTHROUGH();
        case u'\n': case u'\t': case 0x0B: case 0x0C: case 0x85: case 0x2028: case 0x2029:
            out += u' ';
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

GrowingTextField::GrowingTextField(int minLines, QWidget *parent) : Themed(parent), minLines_(std::max(1, minLines))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The Tab key moves the focus, but a pasted tab still reaches the document and is left to
    // onOneLine().
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextField::onContentsChanged);
    // Called here because a virtual call made while a base is being constructed does not reach
    // this class's override.
    applyTheme(ui::Theme::read(this));
}

void GrowingTextField::setText(const QString &text)
{
    // Equal text leaves the caret where it is and emits nothing.
    if (text == toPlainText())
        return;
    settingText_ = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    settingText_ = false;
    // Read back from the document, which may have normalised the line breaks. The caret is stored
    // again because onContentsChanged() ran inside setPlainText(), before the caret moved to the
    // end.
    accepted_ = toPlainText();
    acceptedCaret_ = textCursor().position();
    emit textEdited(accepted_);
}

void GrowingTextField::setPlaceholderOpacity(double opacity)
{
    placeholderOpacity_ = opacity;
    applyTheme(ui::Theme::read(this));
}

void GrowingTextField::onContentsChanged()
{
    // The setPlainText() calls below fire contentsChanged again. Without this guard the handler
    // would re-enter itself before the caret and accepted_ are settled.
    if (limiting_)
        return;
    QString now = toPlainText();
    if (!settingText_ && singleLine_) {
        const QString flat = onOneLine(now);
        if (flat != now) {
            // The caret stays after what it followed.
            const int caret = int(onOneLine(now.left(textCursor().position())).size());
            limiting_ = true;
            setPlainText(flat);
            QTextCursor cursor = textCursor();
            cursor.setPosition(std::clamp(caret, 0, int(flat.size())));
            setTextCursor(cursor);
            limiting_ = false;
            now = flat;
        }
    }
    bool cut = false;
    // Comparing with accepted_ leaves over-long text set from the code alone when the document
    // reports a change that did not touch the text.
    if (!settingText_ && maxCharacters_ && now != accepted_ && graphemeLengths(now).size() > *maxCharacters_) {
        cut = true;
        // Keep what fits of the insertion: the text before the caret is cut to
        // the room left, the text after it stays.
        limiting_ = true;
        const int caret = textCursor().position();
        const QString before = now.left(caret);
        const QString after = now.mid(caret);
        // With a limit of 5, "abcd" and "XYZ" pasted after the b, the text is "abXYZcd" with the
        // caret at 5. The tail "cd" leaves room for 3, so "abX" is kept in front of it and the
        // result is "abXcd" with the caret at 3.
        const int room = *maxCharacters_ - int(graphemeLengths(after).size());
        QString kept;
        // A field that was already full takes nothing of the insertion: the last accepted text
        // comes back whole, including a selection the insertion had replaced.
        if (graphemeLengths(accepted_).size() >= qsizetype(*maxCharacters_) || room <= 0) {
            kept = accepted_;
        } else {
            kept = firstGraphemes(before, room) + after;
        }
        const int keptCaret = kept == accepted_ ? acceptedCaret_ : int(firstGraphemes(before, room).size());
        setPlainText(kept);
        QTextCursor cursor = textCursor();
        cursor.setPosition(std::clamp(keptCaret, 0, int(kept.size())));
        setTextCursor(cursor);
        limiting_ = false;
    }
    const QString text = toPlainText();
    const bool changed = text != accepted_;
    accepted_ = text;
    acceptedCaret_ = textCursor().position();
    // A new geometry is asked for only when the height differs, so typing within a line does not
    // make the parent layout run again. The initial -1 matches no height, so the first change
    // always asks.
    if (const int height = heightForWidth(this->width()); height != lastHeight_) {
        lastHeight_ = height;
        updateGeometry();
    }
    if (changed && !settingText_)
        emit textEdited(text);
    // A refused insertion leaves the text as it was and emits only insertionCut(true). A partly
    // cut one emits textEdited first and then insertionCut(true), and one that fits ends with
    // insertionCut(false).
    if (!settingText_ && (changed || cut))
        emit insertionCut(cut);
}

void GrowingTextField::keyPressEvent(QKeyEvent *event)
{
    if (singleLine_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // An ignored key event goes on to the parent widget, whatever modifiers are held.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GrowingTextField::inputMethodEvent(QInputMethodEvent *event)
{
    // Stored before the base class handles the event, since a commit changes the document in there
    // and slots of textEdited may ask isComposing().
    preedit_ = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
}

int GrowingTextField::heightForLines(int lines) const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return metrics.lineSpacing() * lines + margins.top() + margins.bottom() + 2;
}

int GrowingTextField::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Kept at 1 or more, so that a width smaller than the margins still gives the lines a positive
    // width.
    const qreal inner = std::max(1, width - margins.left() - margins.right() - 2 * int(document()->documentMargin()));
    QTextOption option;
    // Must match the wrap mode set in the constructor, or the counted lines would differ from
    // those shown.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), font());
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(inner);
            ++count;
        }
        layout.endLayout();
        // An empty paragraph still takes a line: paragraphs wrapping to 2, 0 and 1 lines count as
        // 4.
        lines += std::max(1, count);
    }
    return std::max(heightForLines(minLines_), heightForLines(lines));
}

QSize GrowingTextField::sizeHint() const
{
    // A field not yet given a real width would otherwise wrap at almost every character and ask
    // for a huge height.
    const int width = std::max(this->width(), 120);
    return QSize(width, heightForWidth(width));
}

QSize GrowingTextField::minimumSizeHint() const { return QSize(40, heightForLines(minLines_)); }

void GrowingTextField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // The wrapped lines change with the width.
    updateGeometry();
}

void GrowingTextField::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void GrowingTextField::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    const ui::FieldStyle &style = theme.theme.components.field;
    QPalette p = palette();
    // Together with the viewport's background fill being off, this lets whatever lies behind the
    // field show through.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, ui::roleColor(s.onSurface));
    // A placeholder of its own opacity fades the text colour; else the hint colour.
    p.setColor(QPalette::PlaceholderText, placeholderOpacity_ < 1 ? ui::roleColor(s.onSurface, placeholderOpacity_)
                                                                  : ui::roleColor(style.hintColor.value_or(s.onSurfaceVariant)));
    p.setColor(QPalette::Highlight, ui::roleColor(s.primary));
    p.setColor(QPalette::HighlightedText, ui::roleColor(s.onPrimary));
    setPalette(p);
    update();
}
