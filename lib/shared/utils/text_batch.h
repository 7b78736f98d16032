#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Many short texts gathered and then handed out as QStrings that share one
// allocation: a burst of records made of a few texts each (a month of
// occurrences) costs one allocation in all instead of one a text, and freeing
// them costs nothing until the last goes. Each text is an ordinary QString: a
// change to one copies it out first, as with any shared QString, and the buffer
// lives while any of them does.
class TextBatch {
public:
    qsizetype size() const { return qsizetype(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }

    // Room for the next text, `length` characters, to be written before the batch
    // is used again.
    char16_t *add(qsizetype length);
    void add(QStringView text);

    // Text i as gathered so far, not owning its characters: valid until the next add.
    QString peek(qsizetype i) const;

    // Drops the texts from `count` on.
    void truncate(qsizetype count);
    void clear() { truncate(0); }

    // The texts in one allocation, appended to `out` in order; the batch is empty after.
    void take(std::vector<QString> &out);

private:
    qsizetype begin(qsizetype i) const { return i == 0 ? 0 : ends_[size_t(i - 1)]; }

    std::vector<char16_t> chars_;
    std::vector<qsizetype> ends_;
};
