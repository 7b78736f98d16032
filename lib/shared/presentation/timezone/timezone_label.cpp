/*
 * Shows a zone's name from the cached catalogue at once and again when the language's catalogue
 * has loaded. A changed zone id or language goes through rebuild, which picks the name afresh.
 */
#include "shared/presentation/timezone/timezone_label.h"

#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QPointer>
#include <QVBoxLayout>

TimezoneLabel::TimezoneLabel(QString zoneId, std::optional<ui::TextTheme::Style> style, int maxLines,
                             bool preferGenericName, Qt::Alignment alignment, QWidget *parent)
    : ui::View(parent), zoneId_(std::move(zoneId)), preferGenericName_(preferGenericName)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new ElidedLabel({}, maxLines, this);
    label_->setTextStyle(style);
    label_->setAlignment(alignment | Qt::AlignVCenter);
    layout->addWidget(label_);
    // The view takes over the label's size policy, so layouts treat it as they would the label
    // itself.
    setSizePolicy(label_->sizePolicy());
    // Built here and not only on a later rebuild, so text() already gives a name when the
    // constructor returns.
    rebuild();
}

void TimezoneLabel::setZoneId(const QString &zoneId)
{
    if (zoneId == zoneId_)
        return;
    zoneId_ = zoneId;
    markNeedsRebuild();
}

QString TimezoneLabel::text() const { return label_->text(); }

void TimezoneLabel::rebuild()
{
    const QString tag = viewStrings(this).localeTag();
    // Also true on the first build, when no catalogue is held yet. A new zone id alone skips this
    // and reuses the catalogue.
    if (tag != tag_ || !catalog_) {
        tag_ = tag;
        catalog_ = TimezoneCatalog::instance().cached(tag);
        load(tag);
    }
    const TimezoneEntry entry = catalog_->entry(zoneId_);
    // A zone without a generic name falls back to its display name, even when the generic one is
    // preferred.
    label_->setText(preferGenericName_ && !entry.genericName().isEmpty() ? entry.genericName() : entry.displayName());
}

void TimezoneLabel::load(QString tag)
{
    auto run = [](ui::ViewGuardOf<TimezoneLabel> self, QString tag) -> Task<> {
        TimezoneCatalog::Catalog loaded;
        try {
            auto load = TimezoneCatalog::instance().load(tag);
            loaded = co_await std::move(load);
        } catch (...) {
            co_return; // the cached names stay
        }
        // A load that ends after the language has changed again must not overwrite the newer
        // names.
        if (!self || self->tag_ != tag)
            co_return;
        self->catalog_ = std::move(loaded);
        self->markNeedsRebuild();
    };
    runDetached(run(ui::ViewGuardOf(this), std::move(tag)));
}
