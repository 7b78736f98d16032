#pragma once

#include "shared/app/view.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"

#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The page shown after an update: the version, a short introduction and the
// numbered list of what is new. Acknowledging records the version as seen.
class WelcomeScreen : public ui::View {
    Q_OBJECT

public:
    // The maker's profile on the social network that the follow button opens.
    static inline const QString followUrl = QStringLiteral("https://x.com/mirvocalendar");

    explicit WelcomeScreen(QString version, QWidget *parent = nullptr);

    const QString &version() const { return version_; }
    bool isSaving() const { return saving_; }

    // Where the app logo is read from; beside the module unless a test sets it.
    static QString logoPath();
    static void setLogoPath(QString path);

protected:
    void rebuild() override;

private:
    void build();
    Task<> acknowledge();
    Task<> openLink();
    void showMessage(const QString &text);

    QString version_;
    bool saving_ = false;
    bool built_ = false;
    QPushButton *acknowledge_ = nullptr;
    QLabel *arrow_ = nullptr;
    QWidget *spinner_ = nullptr;
    QLabel *message_ = nullptr;
    ClockTimer messageTimer_;
};
