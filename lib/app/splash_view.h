#pragma once

#include <QColor>
#include <QWidget>

class QSvgRenderer;

namespace app {

// The first thing on screen: the app logo centred on the surface colour.
class SplashView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLogoSize = 64;
    static constexpr QRgb kSurfaceColor = 0xFFFCFCFC;

    // `logoPath` is an SVG file; without a readable one only the surface shows.
    explicit SplashView(const QString &logoPath, QWidget *parent = nullptr);
    ~SplashView() override;

    bool hasLogo() const;
    QColor surfaceColor() const { return surface_; }
    QRect logoRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer *logo_;
    QColor surface_ = QColor::fromRgba(kSurfaceColor);
};

} // namespace app
