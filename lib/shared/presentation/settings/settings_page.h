#pragma once

#include "shared/app/view.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"

class EmptyState;
class LiveSettingsController;
class PageHeader;
class QScrollArea;
class QVBoxLayout;

// The frame every settings page shares: its header (the title, and back while
// the page's route offers one) over a column that scrolls, on the page colour.
// Pages fill the column once and set their texts in `rebuild`, so a new
// language relabels them in place.
class SettingsPage : public ui::View {
    Q_OBJECT

public:
    SettingsPage(const QString &key, QWidget *parent);

    PageHeader *header() const { return header_; }
    // The scrolled column, 16 in from the sides.
    QVBoxLayout *column() const { return column_; }
    QScrollArea *scrollArea() const { return scroll_; }

private:
    PageHeader *header_;
    QScrollArea *scroll_;
    QVBoxLayout *column_;
};

// The one page of a feature this version does not have yet: its title and one message.
class SettingsUnavailablePage : public SettingsPage {
    Q_OBJECT

public:
    SettingsUnavailablePage(const QString &key, QString titleKey, QWidget *parent);

protected:
    void rebuild() override;

private:
    QString titleKey_;
    EmptyState *state_ = nullptr;
};

// Writes a change of settings keys through the live settings, so it shows at
// once; a failure says so, and the stored values show again.
Task<> writeSettings(QWidget *context, LiveSettingsController &live, Json changes);
