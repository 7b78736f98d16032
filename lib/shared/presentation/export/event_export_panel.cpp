/*
 * Builds the card once in the constructor and fills its texts in rebuild, from the current strings
 * and the selection. New inputs move the listener when the selection is another one, and rebuild
 * at once; a change within the selection marks the panel for a rebuild. Placing the panel is a
 * static calculation that needs no instance.
 */
#include "shared/presentation/export/event_export_panel.h"

#include "shared/controllers/event_export_selection_controller.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <algorithm>

EventExportPanel::EventExportPanel(Inputs inputs, QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("event-export-panel-holder"));
    card_ = new Card(this);
    card_->setObjectName(QStringLiteral("event-export-panel"));
    auto *row = new QHBoxLayout(card_);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(8);
    close_ = new IconButton(Glyph::arrowBack, QString(), card_);
    close_->setObjectName(QStringLiteral("export-dismiss"));
    // Looks up onClose at the click, so a callback set later through setInputs is the one that
    // runs.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onClose)
            inputs_.onClose();
    });
    row->addWidget(close_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    title_ = new PlainLabel(card_);
    title_->setObjectName(QStringLiteral("export-panel-title"));
    title_->setTextStyle(ui::TextTheme::titleSmall);
    count_ = new PlainLabel(card_);
    count_->setObjectName(QStringLiteral("export-day-count"));
    count_->setTextStyle(ui::TextTheme::bodySmall);
    texts->addWidget(title_);
    texts->addWidget(count_);
    row->addLayout(texts, 1);
    preview_ = new IconButton(Glyph::share, QString(), card_);
    preview_->setObjectName(QStringLiteral("export-preview"));
    preview_->setEnabled(false);
    row->addWidget(preview_);
    // Comes last, because rebuild writes to the labels and buttons made above.
    setInputs(std::move(inputs));
}

// Stops listening first, so that the selection cannot mark a panel that is being torn down.
EventExportPanel::~EventExportPanel() { selectionListener_.reset(); }

void EventExportPanel::setInputs(Inputs inputs)
{
    // Compared before the move below overwrites the old pointer.
    const bool newSelection = inputs.selection != inputs_.selection;
    inputs_ = std::move(inputs);
    if (newSelection)
        listen();
    rebuild();
}

void EventExportPanel::listen()
{
    selectionListener_.reset();
    if (inputs_.selection)
        selectionListener_ = inputs_.selection->listen([this] { markNeedsRebuild(); });
}

QString EventExportPanel::countText() const { return count_->text(); }

// A 700 by 100 panel in an 800 by 1000 holder becomes 600 wide at x 100, y 880. In a holder 400
// wide it takes the full width and touches the bottom; a holder of exactly 600 has no margin
// either.
QRect EventExportPanel::placeIn(QSize holder, QSize panel)
{
    const int width = std::min({panel.width(), kMostWidth, holder.width()});
    const int bottom = holder.width() > kMostWidth ? kBottomMargin : 0;
    return QRect((holder.width() - width) / 2, holder.height() - bottom - panel.height(), width, panel.height());
}

QSize EventExportPanel::sizeHint() const { return QSize(kMostWidth, card_->sizeHint().height()); }

void EventExportPanel::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const QString back = strings.t(QStringLiteral("common.close"));
    close_->setToolTip(back);
    close_->setAccessibleName(back);
    title_->setText(strings.t(QStringLiteral("event.export.title")));
    const int days = inputs_.selection ? int(inputs_.selection->selectedDays().size()) : 0;
    count_->setText(strings.t(QStringLiteral("event.export.selected_days"), {{QStringLiteral("value"), days}}));
    const QString unavailable = strings.t(QStringLiteral("event.export.preview.unavailable"));
    preview_->setToolTip(unavailable);
    preview_->setAccessibleName(unavailable);
}

void EventExportPanel::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    card_->setGeometry(rect());
}

void showEventExportLimitWarning(QWidget *context, int maxDays)
{
    QString text = viewStrings(context).t(QStringLiteral("event.export.max.days.warning"));
    // The translated text carries a printf-style mark instead of a named argument, so the number
    // is put in by hand.
    text.replace(QStringLiteral("%d"), QString::number(maxDays));
    showAppMessage(context, text);
}
