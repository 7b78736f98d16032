#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows from the leading edge, wrapping to a new row when
// the next one no longer fits (chips, tags). An item wider than a row gets the
// row's width, and the height it needs there when it has a height for a width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8, int runSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // Where each row's items sit: from the leading edge (the default) or
    // pushed to the trailing one; `centreRuns` centres items of different
    // heights on their row instead of aligning their tops.
    void setTrailingAligned(bool trailing) { trailing_ = trailing; invalidate(); }
    void setCentreRuns(bool centre) { centreRuns_ = centre; invalidate(); }

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> items_;
    int spacing_;
    int runSpacing_;
    bool trailing_ = false;
    bool centreRuns_ = false;
};
