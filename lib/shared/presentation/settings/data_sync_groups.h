#pragma once

#include "shared/app/theme.h"

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class BusyIndicator;
class ClockTimer;
class PlainLabel;
class QVBoxLayout;

// A titled group of the account pages: the header in the small secondary
// label colour, one rounded card holding the rows (a hairline before every
// shown row but the first), the footer in the same style, and room below.
class SyncGroup : public ui::Themed<QWidget> {
public:
    static constexpr int kRadius = 12;
    static constexpr double kHairline = 0.5;
    static constexpr int kDividerIndent = 16;
    static constexpr int kSpaceBelow = 20;

    explicit SyncGroup(const QString &header = {}, QWidget *parent = nullptr);

    // The row becomes the card's child.
    void addRow(QWidget *row);
    void setHeader(const QString &header);
    void setFooter(const QString &footer);
    PlainLabel *headerLabel() const { return header_; }
    PlainLabel *footerLabel() const { return footer_; }
    QWidget *card() const { return card_; }
    // The hairlines as drawn now, in the card's coordinates.
    QList<QLineF> dividers() const;

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    PlainLabel *header_;
    QWidget *card_;
    QVBoxLayout *rows_;
    PlainLabel *footer_;
};

// One full-width action row: a text button at least 48 high, square, the label
// centred at size 16 (semibold when emphasised), a 14-pixel spinner after it while busy.
class SyncActionRow : public ui::Themed<QPushButton> {
public:
    static constexpr int kMinHeight = 48;
    static constexpr int kSpinner = 14;

    SyncActionRow(const QString &key, const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    // None: the primary colour.
    void setTextColor(std::optional<QColor> color);
    void setEmphasised(bool emphasised);
    void setBusy(bool busy);
    bool busy() const;
    BusyIndicator *spinner() const { return spinner_; }
    QColor labelColor() const;
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> color_;
    bool emphasised_ = false;
    BusyIndicator *spinner_;
};

// The code flows' resend countdown: from 60 down to 0, one step a second on the
// process clock; `changed` runs after each step. It stops at 0, or at the next
// step once `owner` is no longer shown.
void startCodeCountdown(ClockTimer &timer, QWidget *owner, int &countdown, std::function<void()> changed);
