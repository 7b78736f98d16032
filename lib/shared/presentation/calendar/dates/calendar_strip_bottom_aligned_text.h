#pragma once

#include "shared/app/text_measurer.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/utils/async.h"
#include "shared/utils/completion.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>

// What one label's ink is measured for. Two labels with equal keys share one
// measurement; the colour never matters (ink is ink).
struct InkBaselineKey {
    QString text;
    // The effective style, before the text scale: family, size, weight, spacing.
    QFont font;
    double textScale = 1.0;
    double pixelRatio = 1.0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QString locale;

    // A text naming every field, for the cache.
    QString id() const;
    bool operator==(const InkBaselineKey &other) const { return id() == other.id(); }
};

// Where a laid-out line of text has ink, in logical pixels from the top of its
// box: the alphabetic baseline, the first row with ink and just below the last.
struct InkBaseline {
    double alphabetic = 0;
    double top = 0;
    double bottom = 0;
    bool operator==(const InkBaseline &) const = default;
};

// Draws the key's text off screen into an RGBA image at its pixel ratio and
// scans the rows for a non-zero alpha; none when nothing is inked.
std::optional<InkBaseline> measureInkBaseline(const InkBaselineKey &key);

// How far below its own baseline a label reports it: at the bottom of its ink,
// or, with a reference, half the reference's ink height below the label's ink
// centre. 0 without ink.
double inkBaselineOffset(const std::optional<InkBaseline> &label, const std::optional<InkBaseline> &reference);

// The measurements of the process: one per key, running or finished, the 128
// most recently used kept. They live as long as the application.
class InkBaselineCache {
public:
    using Measure = std::function<std::optional<InkBaseline>(const InkBaselineKey &)>;
    static constexpr int maxEntries = 128;

    explicit InkBaselineCache(Measure measure = measureInkBaseline);
    static InkBaselineCache &shared();

    // The key's measurement (moved to the most recent place), started on a
    // later turn when new; a failure is none.
    Task<std::optional<InkBaseline>> measurement(const InkBaselineKey &key);

    bool contains(const InkBaselineKey &key) const { return entries_.contains(key.id()); }
    bool isPending(const InkBaselineKey &key) const;
    int size() const { return int(entries_.size()); }

private:
    using Result = Completion<std::optional<InkBaseline>>;
    struct Entry {
        std::list<QString>::iterator use;
        Result result;
    };

    Measure measure_;
    // Least recently used first.
    std::list<QString> order_;
    QHash<QString, Entry> entries_;
};

// One text label in a date column that lines up with its neighbours by its
// visible ink. Drawn exactly as a plain label; only the baseline it reports
// differs: at the bottom of its ink, or with a reference text, so that its ink
// centre meets the reference's (which its holder shows elsewhere in the row).
// Until measured it reports its ordinary baseline.
class CalendarStripBottomAlignedText : public ui::View {
    Q_OBJECT

public:
    // A text in a font (before the text scale) and colour.
    struct Text {
        QString text;
        QFont font;
        QColor color;
    };

    explicit CalendarStripBottomAlignedText(Text text, std::optional<Text> reference = std::nullopt,
                                            QWidget *parent = nullptr, InkBaselineCache *cache = nullptr);

    void setText(Text text, std::optional<Text> reference = std::nullopt);
    const Text &text() const { return text_; }

    // The label's own baseline from its top, and the one it reports.
    double ownBaseline() const;
    double reportedBaseline() const { return ownBaseline() + offset_; }
    double offset() const { return offset_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Moves the drawn text down by a fraction of a pixel (its row places it).
    void setPaintShift(double shift);

    // The key of a text as this label would measure it now.
    InkBaselineKey keyOf(const Text &text) const;

signals:
    // The reported baseline moved: the row lays out again.
    void baselineChanged();

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    Task<> updateMeasurement(InkBaselineKey label, std::optional<InkBaselineKey> reference, quint64 generation);
    QFont resolvedFont() const;

    Text text_;
    std::optional<Text> reference_;
    InkBaselineCache *cache_;
    std::optional<QString> lastPair_;
    quint64 generation_ = 0;
    double offset_ = 0;
    double shift_ = 0;
    ui::TextMeasurer measurer_;
};

// Lays out a row of widgets so their alphabetic baselines meet (Qt's box
// layouts align by boxes only): a strip text reports its ink baseline, any
// other widget the bottom of its box. Left to right, `spacing` apart.
class BaselineRow : public QWidget {
public:
    explicit BaselineRow(int spacing = 4, QWidget *parent = nullptr);
    void addWidget(QWidget *widget);

    // A child's place in the row: its size and the baseline it reports.
    struct Item {
        QSizeF size;
        double baseline = 0;
    };
    // Where each item goes (top-left corners), and the row's height.
    struct Placement {
        QList<QPointF> positions;
        QSizeF size;
    };
    static Placement place(const QList<Item> &items, double spacing);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QList<Item> items() const;
    void relayout();

    int spacing_;
    QList<QWidget *> widgets_;
};
