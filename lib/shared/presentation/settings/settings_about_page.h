#pragma once

#include "shared/app/view.h"
#include "shared/presentation/settings/settings_page.h"

#include <QString>

class AppLogo;
class Heading;
class OutlinedButton;
class PlainLabel;

// The about page's header: the app's logo over its full name.
class SettingsAppHeader : public ui::View {
    Q_OBJECT

public:
    static constexpr int kLogoSize = 72;
    explicit SettingsAppHeader(QWidget *parent = nullptr);

protected:
    void rebuild() override;

private:
    Heading *name_;
};

// The about page's cards of the maker's other services. This version offers
// none, so it takes no room.
class SettingsServicesGrid : public QWidget {
    Q_OBJECT

public:
    explicit SettingsServicesGrid(QWidget *parent = nullptr);
};

// The about page's footer: the version the host program reports.
class SettingsVersionFooter : public ui::View {
    Q_OBJECT

public:
    explicit SettingsVersionFooter(QWidget *parent = nullptr);

    // Empty until the host has answered.
    const QString &version() const { return version_; }

protected:
    void rebuild() override;

private:
    Task<> readVersion();

    PlainLabel *label_;
    QString version_;
};

// The settings window's about page, on every platform: the header, the
// services and the version, and the button that checks for an update.
class MacOSAboutPage : public SettingsPage {
    Q_OBJECT

public:
    explicit MacOSAboutPage(QWidget *parent = nullptr);

    OutlinedButton *updateButton() const { return update_; }

protected:
    void rebuild() override;

private:
    OutlinedButton *update_;
    PlainLabel *updateLabel_;
};
