#pragma once

#include "shared/app/theme.h"

#include <QWidget>

class Heading;
class IconButton;
class QHBoxLayout;

// The header of a secondary page: a back button while the page's route offers
// one (`Route::impliesAppBarDismissal`), the title in the theme's header style,
// and the page's actions at the end, on the theme's header background. Back
// asks the navigator to pop the page without an answer.
class PageHeader : public ui::Themed<QWidget> {
public:
    explicit PageHeader(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Places an action at the end (after the ones added before).
    void addAction(QWidget *action);
    IconButton *backButton() const { return back_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateBack();

    IconButton *back_;
    Heading *title_;
    QHBoxLayout *actions_;
};
