#pragma once

#include "shared/app/view.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace app {

// The sidebar toggle's image: the system's sidebar symbol the macOS chrome
// read from the host, drawn 20 x 20 in the view's text colour (or the given
// one), else a sidebar glyph of the kit's own.
class MacOSSidebarToggleImage : public ui::View {
    Q_OBJECT

public:
    static constexpr int kSize = 20;
    explicit MacOSSidebarToggleImage(QWidget *parent = nullptr);

    // Whether the system's symbol is drawn (not the own glyph).
    bool drawsSymbol() const { return !symbol_.isNull(); }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray bytes_;
    QImage symbol_;
};

} // namespace app
