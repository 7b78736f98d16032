#pragma once

#include "shared/app/view.h"
#include "shared/models/month_date_color.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <functional>
#include <optional>

class MonthCalendarDecorationStore;
class MonthDateOpacityControls;
class PageHeader;
class PlainLabel;
class QScrollArea;
class TextField;

namespace month_date_color_settings {
class ColorRow;
class RowColumn;
class ErrorBanner;
} // namespace month_date_color_settings

// The date colour settings page: the opacity row, then the 14 colours, which
// the user reorders by their handles and names in place. Every change goes to
// the store as a transform of its own current palette (a move is replayed
// next to the colour that now follows it, not by index), so changes made
// elsewhere meanwhile are kept. While writes are pending the page shows its
// own copy; once the last one has finished it shows the store's palette, and
// a failure of the latest write shows a banner.
class MonthDateColorSettings : public ui::View {
    Q_OBJECT

public:
    using Palette = QList<MonthDateColor>;
    using Transform = std::function<Palette(Palette)>;

    // The size the page opens at as a desktop panel.
    static constexpr QSizeF pageSize{480, 720};

    explicit MonthDateColorSettings(MonthCalendarDecorationStore *store, QWidget *parent = nullptr);
    ~MonthDateColorSettings() override;

    void setStore(MonthCalendarDecorationStore *store);
    MonthCalendarDecorationStore *store() const { return store_; }

    // The page's working copy, in the order shown.
    const Palette &colors() const { return palette_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    int pendingSaves() const { return pendingSaves_; }
    MonthDateOpacityControls *opacityControls() const { return opacity_; }
    // The name field of a colour; none for a colour not seen yet.
    TextField *nameField(quint32 color) const;
    QWidget *dragHandle(quint32 color) const;
    QWidget *row(quint32 color) const;

    // Moves the entry at `from` to `to`, counted once it has been taken out:
    // what a drag of its handle does on release.
    void reorder(int from, int to);

protected:
    void rebuild() override;

private:
    friend class month_date_color_settings::RowColumn;

    bool currentScope_() const;
    void follow_();
    void rename_(quint32 color, const QString &text);
    void persist_(Transform transform);
    void adopt_(const Palette &palette);
    void storeChanged_();
    month_date_color_settings::ColorRow *rowFor_(quint32 color);
    void layoutRows_();
    void setError_(std::optional<QString> text);

    MonthCalendarDecorationStore *store_;
    Palette palette_;
    int pendingSaves_ = 0;
    quint64 saveSerial_ = 0;
    quint64 scope_ = 0;
    std::optional<QString> errorText_;
    Subscription storeListener_;

    PageHeader *header_ = nullptr;
    month_date_color_settings::ErrorBanner *banner_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *list_ = nullptr;
    MonthDateOpacityControls *opacity_ = nullptr;
    PlainLabel *help_ = nullptr;
    month_date_color_settings::RowColumn *rows_ = nullptr;
    QHash<quint32, month_date_color_settings::ColorRow *> rowByColor_;
};
