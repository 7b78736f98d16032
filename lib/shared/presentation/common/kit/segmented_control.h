#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

class QHBoxLayout;

// One segment of a SegmentedControl.
class SegmentButton : public ui::Themed<QAbstractButton> {
public:
    SegmentButton(QString value, const QString &label, QWidget *parent);
    const QString &value() const { return value_; }
    bool isFirst = false, isLast = false;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    // A click never changes the selection itself: the owner sets it.
    void nextCheckState() override {}

private:
    QString value_;
};

// A row of equally wide segments of which one is selected (outlined, the
// selected one on the secondary container with a check mark). Choosing another
// segment calls `onSelected`; the owner decides and sets the selection back.
class SegmentedControl : public ui::Themed<QWidget> {
public:
    struct Option {
        QString value;
        QString label;
    };

    explicit SegmentedControl(QWidget *parent = nullptr);

    void setOptions(const QList<Option> &options);
    void setLabel(const QString &value, const QString &label);
    void setSelected(const QString &value);
    const QString &selected() const { return selected_; }
    SegmentButton *segment(const QString &value) const;
    const QList<SegmentButton *> &segments() const { return segments_; }

    std::function<void(const QString &)> onSelected;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }

private:
    QHBoxLayout *row_;
    QList<SegmentButton *> segments_;
    QString selected_;
};
