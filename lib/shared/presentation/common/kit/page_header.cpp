/*
 * Builds a page's top bar and keeps its back button in step with the route the bar sits on. The
 * constructor lays out the button, the title and an inner row that later receives the actions.
 * Events that can put the bar on another route repeat the check that shows or hides the button,
 * while a theme change restyles the title and the height.
 */
#include "shared/presentation/common/kit/page_header.h"

#include "shared/app/navigator.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"

#include <QHBoxLayout>
#include <QPainter>

PageHeader::PageHeader(QWidget *parent) : Themed(parent)
{
    setObjectName(QStringLiteral("page-header"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(4);
    back_ = new IconButton(Glyph::arrowBack, ui::dismissLabel(), this);
    back_->setObjectName(QStringLiteral("page-back"));
    title_ = new Heading(ui::TextTheme::titleLarge, {}, this);
    title_->setObjectName(QStringLiteral("page-title"));
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    row->addWidget(back_);
    row->addSpacing(4);
    row->addWidget(title_, 1);
    row->addLayout(actions_);
    // Without a navigator above the header, a click does nothing.
    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::maybeOf(this))
            nav->maybePop();
    });
    // Comes after the children are made, since the styling uses the title.
    applyTheme(ui::Theme::read(this));
}

void PageHeader::setTitle(const QString &title) { title_->setText(title); }

QString PageHeader::title() const { return title_->text(); }

void PageHeader::addAction(QWidget *action) { actions_->addWidget(action); }

void PageHeader::updateBack()
{
    const ui::Route *route = ui::Route::of(this);
    // Having no route counts as nothing to dismiss, so the button is hidden.
    back_->setVisible(route && route->impliesAppBarDismissal());
}

void PageHeader::applyTheme(const ui::ThemeData &theme)
{
    title_->setTextStyle(theme.theme.components.appBarTitleText);
    // Only a lower bound: taller content can still stretch the header.
    const int height = theme.theme.components.density == ui::VisualDensity::compact ? 44 : 64;
    setMinimumHeight(height);
    update();
}

bool PageHeader::event(QEvent *event)
{
    // The route is known once the page is placed in its navigator.
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        updateBack();
    return Themed::event(event);
}

void PageHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).theme.appBarBackground));
}
