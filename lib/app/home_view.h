#pragma once

#include "shared/app/view.h"

#include <QString>
#include <functional>

class QLabel;

namespace app {

// The home view until the desktop workspace takes its place: which data source
// is active (the guest workspace or the signed-in account) and what it holds.
class HomeView : public ui::View {
    Q_OBJECT

public:
    explicit HomeView(QWidget *parent = nullptr);

    QString sourceText() const;
    QString summaryText() const;

protected:
    void rebuild() override;

private:
    QLabel *title_;
    QLabel *source_;
    QLabel *summary_;
};

} // namespace app
