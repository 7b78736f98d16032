#pragma once

#include "shared/app/theme.h"
#include "shared/app/view.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QString>

class AppLogo;
class PlainLabel;

namespace app {

// The app's logo and, where there is room, its name, at the left of the
// desktop shells' toolbar band. Given more width than it needs, it keeps to
// the left and centres itself vertically. The name is dimmed while the window
// is inactive.
class DesktopWindowBrand : public ui::View {
    Q_OBJECT

public:
    static constexpr int kLogoSize = 40;
    static constexpr int kLogoRadius = 10;
    // The logo, the gap of 10 and the name: the name shows from its width + this.
    static constexpr double kNameOffset = 50;
    static constexpr double kTitleSize = 15;
    static constexpr double kMinimumSlot = 54;

    DesktopWindowBrand(QString title, bool active, QWidget *parent = nullptr, const QString &logoPath = {});

    const QString &title() const { return title_; }
    bool active() const { return active_; }
    void setTitle(QString title);
    void setActive(bool active);
    bool showsTitle() const;

    // The title's width laid out on one line in the active title style at the
    // context's text scale, rounded up to a whole pixel.
    static double measuredTitleWidth(QWidget *context, const QString &title);
    // The slot the shells would give the whole brand: the measured title + 64.
    static double preferredInlineWidth(QWidget *context, const QString &title);
    // The brand slot for a width: what the toolbar leaves of it, within 54 and the preferred width.
    static double inlineWidthFor(double available, double minimumToolbarWidth, double preferredWidth);
    // The fade behind the brand, left to right: the colour at 88 %, 70 % at
    // 0.65, transparent at the end; stretched over the box it fills.
    static QLinearGradient backdropDecoration(const QColor &color);
    // The title style: the label-large style at 15 and weight 600, at the theme's text scale.
    static QFont titleFont(const ui::ThemeData &theme, bool boldText);

    AppLogo *logo() const { return logo_; }
    PlainLabel *name() const { return name_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QString title_;
    bool active_;
    double titleWidth_ = 0;
    AppLogo *logo_;
    PlainLabel *name_;
};

} // namespace app
