/*
 * Gathers texts back to back in one character vector, with a second vector holding where each
 * ends, then copies them into a single QString buffer that the resulting strings share. A text's
 * start is the end of the one before it, so both vectors must change together.
 */
#include "shared/utils/text_batch.h"

#include <algorithm>

char16_t *TextBatch::add(qsizetype length)
{
    const size_t at = chars_.size();
    chars_.resize(at + size_t(length));
    ends_.push_back(qsizetype(chars_.size()));
    // A later add may reallocate the vector, which leaves this pointer dangling.
    return chars_.data() + at;
}

void TextBatch::add(QStringView text)
{
    char16_t *p = add(text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), p);
}

QString TextBatch::peek(qsizetype i) const
{
    const qsizetype from = begin(i);
    return QString::fromRawData(reinterpret_cast<const QChar *>(chars_.data() + from), ends_[size_t(i)] - from);
}

void TextBatch::truncate(qsizetype count)
{
    if (count >= size())
        return;
    ends_.resize(size_t(count));
    chars_.resize(size_t(begin(count)));
}

void TextBatch::take(std::vector<QString> &out)
{
    if (ends_.empty())
        return;
    // Each text is followed by its terminator, as a QString's characters are; the
    // last one's is the buffer's own.
    QString whole(qsizetype(chars_.size() + ends_.size() - 1), Qt::Uninitialized);
    char16_t *const base = reinterpret_cast<char16_t *>(whole.data());
    out.reserve(out.size() + ends_.size());
    // For "ab" and "cde" the buffer has 5 + 2 - 1 = 6 characters: "ab", a terminator, then "cde"
    // from position 3.
    qsizetype from = 0, at = 0;
    for (const qsizetype end : ends_) {
        std::copy(chars_.data() + from, chars_.data() + end, base + at);
        QString::DataPointer text = whole.data_ptr(); // one more reference to the buffer
        text.ptr = base + at;
        text.size = end - from;
        at += end - from;
        if (at < whole.size())
            base[at++] = u'\0';
        out.emplace_back(std::move(text));
        from = end;
    }
    chars_.clear();
    ends_.clear();
}
