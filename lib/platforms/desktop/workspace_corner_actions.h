#pragma once

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace app {

class DesktopWindowChrome;

// A round floating button of the workspace's corner, 60 x 60, its label as
// tooltip and accessible name: the primary colour with the icon in
// on-primary at elevation 6 (9 under the pointer), or tonal, the secondary
// container with on-secondary-container at elevation 1 (3). Its shadow is
// drawn by the row that holds it.
class CornerActionButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int kSize = 60;
    // Draws the icon into the box in the colour.
    using IconPainter = std::function<void(QPainter &painter, const QRectF &box, const QColor &color)>;

    CornerActionButton(IconPainter icon, int iconSize, const QString &key, bool tonal, QWidget *parent = nullptr);
    // A kit glyph as the icon.
    static IconPainter glyphIcon(Glyph glyph);

    bool isTonal() const { return tonal_; }
    void setLabel(const QString &label);
    // The elevation it lies at now.
    double elevation() const;
    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    IconPainter icon_;
    int iconSize_;
    bool tonal_;
};

// The row of the floating buttons, 16 apart, exactly as large as they are;
// their shadows lie under it on a sibling that lets every press through, so
// only the buttons themselves take the pointer.
class CornerButtonRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShadowRoom = 20;
    static constexpr int kGap = 16;

    explicit CornerButtonRow(QWidget *parent);
    ~CornerButtonRow() override;
    // Buttons left to right; hidden ones take no place.
    void setButtons(QList<CornerActionButton *> buttons);
    const QList<QPointer<CornerActionButton>> &buttons() const { return buttons_; }
    // Lifts the row and its shadows over their siblings.
    void raiseWithShadows();
    void updateShadows();
    QWidget *shadows() const { return shadows_; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeShadows();

    QList<QPointer<CornerActionButton>> buttons_;
    QPointer<QWidget> shadows_;
};

// The toolbar's desktop pin button, 44 x 44 with corners of 8: the pin glyph
// at 20, filled and in the primary colour while pinned, else in
// on-surface-variant; on-surface at 25 % while disabled. Enabled only while
// the chrome knows the pinned state and no request runs. A press asks for
// the other state; a request that fails says so.
class DesktopPinButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int kSize = 44;
    static constexpr int kRadius = 8;
    static constexpr int kGlyphSize = 20;

    // `chrome` may be none: the button is then disabled and unpinned.
    DesktopPinButton(DesktopWindowChrome *chrome, bool macOS, QWidget *parent = nullptr);

    // The chrome it asks, found later than the button is made.
    void setChrome(DesktopWindowChrome *chrome);
    DesktopWindowChrome *chrome() const { return chrome_; }
    bool pinned() const;
    // Its label and state again (the language may have changed).
    void refresh();
    // Asks for the other state; completes when the chrome answered.
    Task<> toggle();
    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    DesktopWindowChrome *chrome_;
    Subscription chromeListener_;
};

} // namespace app
