#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAbstractScrollArea;

// A run of widget rows inside a scrolling page that builds only the rows
// within its scroll area's view and `kCacheExtent` beyond it; the others
// hold their place by height alone. Rows stand where a QVBoxLayout with the
// same spacing would put them. A row's height comes from a row of the same
// shape (`key`), built once, measured and dropped; rows of one key must have
// one height at a width. Every row is built while assistive technology
// listens and once the keyboard focus comes into the column, so the focus
// chain and the accessibility tree hold the whole list in its order.
class LazyColumn : public QWidget {
public:
    // Measured heights by key and width, kept by the holder across builds of
    // its page; clear it when fonts or the theme change.
    class Measures {
    public:
        void clear() { heights_.clear(); }

    private:
        friend class LazyColumn;
        QHash<QString, int> heights_;
    };

    // Rows of a column the holder has replaced, by identity, for its next
    // column to take instead of building them again (a page rebuilt whole).
    class Pool {
    public:
        void clear() { rows_.clear(); }

    private:
        friend class LazyColumn;
        QHash<QString, QPointer<QWidget>> rows_;
    };

    struct Rows {
        int count = 0;
        std::function<QString(int index)> key;
        std::function<QWidget *(int index, QWidget *parent)> build;
        // What a built row shows and does, all of it; rows of one identity
        // are interchangeable. None: rows are never taken over.
        std::function<QString(int index)> identity;
        // Brings a row taken over up to date (what its identity leaves out: enabled states).
        std::function<void(int index, QWidget *row)> update;
    };

    static constexpr int kCacheExtent = 0;

    LazyColumn(Rows rows, int spacing, std::shared_ptr<Measures> measures, QWidget *parent = nullptr,
               std::shared_ptr<Pool> pool = nullptr);

    // Offers the built rows of every column inside `body` to `pool`.
    static void offerRows(QWidget *body, Pool &pool);

    int count() const { return rows_.count; }
    // The built row at `index`, or none.
    QWidget *row(int index) const;
    int builtCount() const;
    // Builds every row now.
    void buildAll();
    // Adds `count` rows after the last one; the row functions answer for them from now on.
    void append(int count);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QString &keyOf_(int index) const;
    int heightOf_(int index, int width) const;
    const std::vector<int> &topsAt_(int width) const;
    void watchScrollArea_();
    void place_();
    QWidget *build_(int index, const QRect &box);
    void orderFocus_(int index, QWidget *built);

    Rows rows_;
    int spacing_;
    std::shared_ptr<Measures> measures_;
    std::shared_ptr<Pool> pool_;
    std::vector<QString> identities_;
    std::vector<QPointer<QWidget>> built_;
    std::vector<QPointer<QWidget>> lastFocusables_;
    mutable std::vector<QString> keys_;
    bool all_ = false;
    QPointer<QAbstractScrollArea> area_;
    mutable int topsWidth_ = -1;
    mutable std::vector<int> tops_; // the top of each row, then the end
    mutable int minimumWidth_ = -1;
    mutable QHash<QString, QWidget *> samples_;
};
