#include "shared/utils/graphemes.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace {

icu::BreakIterator *characterBreaks()
{
    // Made once per thread: a break iterator is not safe to share between threads.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// Without ICU's data every code point stands alone.
QList<int> codePointLengths(QStringView text)
{
    QList<int> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        out.append(pair ? 2 : 1);
        if (pair)
            ++i;
    }
    return out;
}

} // namespace

QList<int> graphemeLengths(QStringView text)
{
    if (text.isEmpty())
        return {};
    icu::BreakIterator *breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText *utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
    if (!breaks || U_FAILURE(status)) {
        utext_close(utext);
        return codePointLengths(text);
    }
    breaks->setText(utext, status);
    QList<int> out;
    if (U_SUCCESS(status)) {
        int32_t previous = breaks->first();
        for (int32_t next = breaks->next(); next != icu::BreakIterator::DONE; next = breaks->next()) {
            out.append(next - previous);
            previous = next;
        }
    }
    // The iterator's own copy of the UText still points at the text; the next
    // call replaces it before anything reads it.
    utext_close(utext);
    return U_SUCCESS(status) ? out : codePointLengths(text);
}
