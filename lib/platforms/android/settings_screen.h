#pragma once

#include "shared/app/view.h"

#include <QList>
#include <QString>

class SettingsValueTile;
class QVBoxLayout;

namespace app {

// The touch shell's settings hub: one row per settings section (the pages the
// desktop settings window shows) and the time zone, each opening its page
// full screen.
class SettingsScreen : public ui::View {
    Q_OBJECT

public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    // The rows' section ids in order, "timezone" last.
    static QStringList rowIds();
    SettingsValueTile *row(const QString &id) const;
    void open(const QString &id);

protected:
    void rebuild() override;

private:
    QVBoxLayout *column_ = nullptr;
    QList<SettingsValueTile *> rows_;
};

} // namespace app
