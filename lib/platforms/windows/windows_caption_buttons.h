#pragma once

#include "shared/app/theme.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace app {

class WindowsWindowChrome;

enum class CaptionButtonKind { minimize, maximize, close };

// What a caption button draws in one state: the overlay behind its icon (none
// at rest) and the icon's colour. The first matching rule wins: a disabled icon
// is on-surface at 38 %; close hovered or pressed is white on red (0xFFC42B1C
// hovered, 0xFFA52619 pressed); the others lay the high (hovered) or highest
// (pressed) surface container under an on-surface icon, on-surface-variant
// while the window is inactive.
struct CaptionButtonLook {
    std::optional<QColor> background;
    QColor icon;
};
struct CaptionButtonState {
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
    bool windowActive = true;
};
CaptionButtonLook captionButtonLook(CaptionButtonKind kind, const CaptionButtonState &state, const ColorScheme &scheme);

// One caption button: 46 by 28, square, a 16 glyph in the middle.
class WindowsCaptionButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int kWidth = 46;
    static constexpr int kHeight = 28;
    static constexpr int kIconSize = 16;

    WindowsCaptionButton(CaptionButtonKind kind, QWidget *parent = nullptr);

    CaptionButtonKind kind() const { return kind_; }
    // Maximise shows restore's two squares while the window is maximised.
    void setShowsRestore(bool restore);
    bool showsRestore() const { return restore_; }
    void setWindowActive(bool active);
    // Its look now, from its own state.
    CaptionButtonLook look() const;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    CaptionButtonKind kind_;
    bool restore_ = false;
    bool windowActive_ = true;
};

// The window's minimise, maximise (restore while maximised) and close buttons,
// left to right in every language, with tooltips by `translate`. Minimise is
// disabled while the window is pinned to the desktop. Follows the chrome.
class WindowsCaptionButtons : public QWidget {
    Q_OBJECT

public:
    using Translate = std::function<QString(const QString &key)>;

    // `chrome` outlives the buttons (both belong to the start-up view).
    WindowsCaptionButtons(WindowsWindowChrome *chrome, Translate translate, QWidget *parent = nullptr);

    void setTranslate(Translate translate);
    WindowsCaptionButton *button(CaptionButtonKind kind) const;

private:
    void refresh();

    WindowsWindowChrome *chrome_;
    Translate translate_;
    WindowsCaptionButton *minimize_, *maximize_, *close_;
    Subscription listening_;
};

} // namespace app
