#include "app/splash_view.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace app {

namespace {

QColor color(quint32 argb) { return QColor::fromRgba(argb); }

// The logo, clipped to rounded corners.
class LogoBox : public QWidget {
public:
    LogoBox(QSvgRenderer *logo, QWidget *parent) : QWidget(parent), logo_(logo)
    {
        setFixedSize(SplashView::kLogoSize, SplashView::kLogoSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!logo_->isValid())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), SplashView::kLogoRadius, SplashView::kLogoRadius);
        painter.setClipPath(clip);
        logo_->render(&painter, QRectF(rect()));
    }

private:
    QSvgRenderer *logo_;
};

// An indeterminate circular progress indicator; turns on the clock while shown.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget *parent) : QWidget(parent) { setFixedSize(36, 36); }
    QColor tint = QColor(0x1F, 0x1F, 0x1F);

protected:
    void showEvent(QShowEvent *) override { step(); }
    void hideEvent(QHideEvent *) override { timer_.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(tint, 4, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        painter.drawArc(box, -angle_ * 16, 270 * 16);
    }

private:
    void step()
    {
        angle_ = (angle_ + 12) % 360;
        update();
        timer_.start(33, [this] { step(); });
    }
    ClockTimer timer_;
    int angle_ = 0;
};

} // namespace

SplashView::SplashView(const QString &logoPath, QWidget *parent)
    : QWidget(parent), logo_(new QSvgRenderer(logoPath, this))
{
    setObjectName(QStringLiteral("splash"));
    // Paints every pixel itself, so nothing beneath needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    logoBox_ = new LogoBox(logo_, this);
    logoBox_->setObjectName(QStringLiteral("splash-logo"));
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("splash-name"));
    name_->setAlignment(Qt::AlignCenter);
    QFont nameFont = name_->font();
    nameFont.setPixelSize(kNameSize);
    name_->setFont(nameFont);
    progress_ = new BusyIndicator(this);
    progress_->setObjectName(QStringLiteral("splash-progress"));
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("splash-failure"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    retry_ = new QPushButton(this);
    retry_->setObjectName(QStringLiteral("splash-retry"));
    retry_->setCursor(Qt::PointingHandCursor);
    connect(retry_, &QPushButton::clicked, this, &SplashView::retryRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(logoBox_, 0, Qt::AlignHCenter);
    layout->addWidget(name_, 0, Qt::AlignHCenter);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    layout->addWidget(failure_); // the full width, so the text wraps only where it must
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    setScheme(appAccentColorScheme(0xFF000000u, Brightness::light));
    setState(State::loading);
}

SplashView::~SplashView() = default;

bool SplashView::hasLogo() const { return logo_->isValid(); }

QRect SplashView::logoRect() const { return logoBox_->geometry(); }

void SplashView::setTexts(const QString &displayName, const QString &failure, const QString &retry)
{
    name_->setText(displayName);
    failure_->setText(failure);
    retry_->setText(retry);
}

void SplashView::setScheme(const ColorScheme &scheme)
{
    surface_ = color(scheme.surface);
    QPalette p = palette();
    p.setColor(QPalette::Window, surface_);
    p.setColor(QPalette::WindowText, color(scheme.onSurface));
    setPalette(p);
    static_cast<BusyIndicator *>(progress_)->tint = color(scheme.primary);
    // A filled button in the scheme's primary colour.
    const auto hex = [](quint32 argb) { return color(argb).name(QColor::HexRgb); };
    const quint32 disabledFill = (scheme.onSurface & 0x00FFFFFFu) | 0x1F000000u;
    const quint32 disabledText = (scheme.onSurface & 0x00FFFFFFu) | 0x61000000u;
    retry_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                                         " min-height: 40px; padding: 0px 24px; font-weight: 500; }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(hex(scheme.primary), hex(scheme.onPrimary),
                                   color(disabledFill).name(QColor::HexArgb), color(disabledText).name(QColor::HexArgb)));
    update();
}

void SplashView::setState(State state, bool retryEnabled)
{
    state_ = state;
    const bool failed = state == State::failed;
    progress_->setVisible(!failed);
    failure_->setVisible(failed);
    retry_->setVisible(failed);
    retry_->setEnabled(failed && retryEnabled);
}

void SplashView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), surface_);
}

} // namespace app
