#pragma once

#include <QColor>
#include <QWidget>

class AppLogo;
class QLabel;
class QPushButton;

namespace app {

// The start-up screen: the app logo, the app's name and a progress indicator
// while the services load; after a failed load, the failure text and Retry.
// Its colours come from the theme scope above it.
class SplashView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLogoSize = 64;

    enum class State { loading, failed };

    // `logoPath` is an SVG file; without a readable one the logo's place stays empty.
    explicit SplashView(const QString &logoPath, QWidget *parent = nullptr);
    ~SplashView() override;

    void setTexts(const QString &displayName, const QString &failure, const QString &retry);
    // Retry stays on screen while a retried load runs, disabled until it ends.
    void setState(State state, bool retryEnabled = true);

    State state() const { return state_; }
    bool hasLogo() const;
    QColor surfaceColor() const;
    QRect logoRect() const;
    QLabel *nameLabel() const { return name_; }
    QLabel *failureLabel() const { return failure_; }
    QPushButton *retryButton() const { return retry_; }
    QWidget *progressIndicator() const { return progress_; }

signals:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppLogo *logo_;
    QLabel *name_;
    QWidget *progress_;
    QLabel *failure_;
    QPushButton *retry_;
    State state_ = State::loading;
};

} // namespace app
