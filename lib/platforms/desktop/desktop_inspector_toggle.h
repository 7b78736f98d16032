#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>

namespace app {

// The toolbar's button that shows or hides the inspector: a 36 x 36 rounded
// square, selected while the inspector is visible. On macOS its icon is the
// system's sidebar symbol.
class InspectorToggle final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSize = 36;
    static constexpr int kIconSize = 20;
    static constexpr double kCornerRadius = 9;

    explicit InspectorToggle(bool macOS = false, QWidget *parent = nullptr);

    // Visible: the selected look and the "hide" tooltip.
    void setShown(bool shown, const QString &tooltip);
    bool shownState() const { return shown_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool shown_ = false;
    // The macOS symbol, drawn by its own view; none elsewhere.
    QWidget *image_ = nullptr;
};

} // namespace app
