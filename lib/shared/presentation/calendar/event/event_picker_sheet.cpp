/*
 * Builds the body of a picker: an optional header, then a column of clickable lines that paint
 * themselves. A click only calls onChosen, with the line's position or with -1 for the header's
 * button; neither the check marks nor the sheet change here. The show() template supplies that
 * callback, turns the index into the caller's value and closes the route with it.
 */
#include "shared/presentation/calendar/event/event_picker_sheet.h"

#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/labels.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// One line: dot, text, check; drawn in the list style, highlighted on hover.
class PickerLine : public ui::Themed<QAbstractButton> {
public:
    PickerLine(const EventPickerLine &line, QWidget *parent) : Themed(parent), line_(line)
    {
        setObjectName(line.key);
        setText(line.label);
        setAccessibleName(line.label);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCheckable(false);
        // Makes Qt repaint the line when the pointer enters or leaves, which the underMouse() test
        // in paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
    }
    bool isChecked_() const { return line_.checked; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font_());
        // Margins of 20 on both sides and 24 spare; a dot adds 28. A label 100 wide with a dot
        // asks for 192. The hint stops at 420, and a label that doesn't fit is elided when
        // painted.
        int width = 20 + metrics.horizontalAdvance(line_.label) + 20 + 24;
        if (line_.dot)
            width += 28;
        return QSize(std::min(width, 420), EventPickerList::kLineHeight);
    }

protected:
    void applyTheme(const ui::ThemeData &) override
    {
        // A new theme may bring another font, and the size hint is measured with it.
        updateGeometry();
        update();
    }
    QFont font_() const { return ui::Theme::read(this).font(ui::TextTheme::bodyLarge); }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            p.fillRect(rect(), ui::roleColor(s.onSurface, isDown() ? 0.10 : 0.06));
        int x = 20;
        if (line_.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(*line_.dot);
            p.drawEllipse(QRectF(x, height() / 2.0 - 8, 16, 16));
            // The dot's 16 and a gap of 12, the same 28 that sizeHint() adds.
            x += 28;
        }
        const int checkRoom = line_.checked ? 36 : 0;
        p.setFont(font_());
        p.setPen(ui::roleColor(s.onSurface));
        const QRect textRect(x, 0, width() - x - 20 - checkRoom, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font_()).elidedText(line_.label, Qt::ElideRight, textRect.width()));
        if (line_.checked)
            paintGlyph(p, Glyph::check, QRectF(width() - 20 - 22, height() / 2.0 - 11, 22, 22), ui::roleColor(s.primary));
    }

private:
    EventPickerLine line_;
};

} // namespace

EventPickerList::EventPickerList(QString title, std::optional<EventPickerHeaderAction> action,
                                 std::vector<EventPickerLine> lines, std::function<void(int)> onChosen, QWidget *parent)
    : Themed(parent)
{
    setObjectName(QStringLiteral("event-picker-list"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    // With an action but no title the header is still built; the empty label takes the stretch and
    // keeps the button at the end.
    if (!title.isEmpty() || action) {
        auto *header = new QWidget(this);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(20, 4, 8, 4);
        auto *label = new Heading(ui::TextTheme::titleMedium, title, header);
        label->setObjectName(QStringLiteral("event-picker-title"));
        row->addWidget(label, 1);
        if (action) {
            auto *button = new IconButton(action->glyph, action->tooltip, 20, header);
            button->setObjectName(action->key);
            // onChosen is called without a test here and in the lines below, so the caller must
            // pass a callable one.
            connect(button, &QAbstractButton::clicked, this, [onChosen] { onChosen(-1); });
            row->addWidget(button);
            action_ = button;
        }
        header->setMinimumHeight(44);
        column->addWidget(header);
    }
    // Dividers go into the column but not into lines_, so the reported index, line(index) and the
    // position in the caller's vector stay the same number.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].dividerBefore)
            column->addWidget(new Divider(this));
        auto *line = new PickerLine(lines[i], this);
        connect(line, &QAbstractButton::clicked, this, [onChosen, i] { onChosen(int(i)); });
        column->addWidget(line);
        lines_.push_back(line);
    }
    column->addStretch(1);
}
