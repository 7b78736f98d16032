#pragma once

#include "shared/app/theme.h"
#include "shared/utils/observable.h"

#include <QWidget>

class ElidedLabel;

namespace app {

class WindowsWindowChrome;

// The window's title in its caption: one line cut with an ellipsis, in the
// label-large style, on-surface while the window is active and on-surface-
// variant otherwise, 14 in from the left and 8 from the right. It takes no
// pointer input: a drag on it reaches the drag region around it. Its
// accessible name is the title.
class WindowsWindowTitle : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    // `chrome` outlives the title (both belong to the start-up view).
    WindowsWindowTitle(WindowsWindowChrome *chrome, QString title, QWidget *parent = nullptr);

    const QString &title() const;
    void setTitle(const QString &title);
    // The colour the title is drawn in now.
    QColor textColor() const;
    ElidedLabel *label() const { return label_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    void refresh();

    WindowsWindowChrome *chrome_;
    ElidedLabel *label_;
    Subscription listening_;
};

} // namespace app
