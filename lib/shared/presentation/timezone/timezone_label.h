#pragma once

#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/services/time/timezone_catalog.h"

#include <optional>

class ElidedLabel;

// A zone's localised name on one or two lines, anywhere: the bare id's name at
// once, the language's name when the catalogue has loaded it (a change of
// language starts over). With `preferGenericName` the generic name alone
// ("Japan Standard Time") where the catalogue has one.
class TimezoneLabel : public ui::View {
    Q_OBJECT

public:
    TimezoneLabel(QString zoneId, std::optional<ui::TextTheme::Style> style = std::nullopt, int maxLines = 2,
                  bool preferGenericName = false, Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    void setZoneId(const QString &zoneId);
    const QString &zoneId() const { return zoneId_; }
    QString text() const;
    // The label drawn, for its font and colour.
    ElidedLabel *label() const { return label_; }

protected:
    void rebuild() override;

private:
    void load(QString tag);

    QString zoneId_;
    bool preferGenericName_;
    QString tag_;
    TimezoneCatalog::Catalog catalog_;
    ElidedLabel *label_;
};
