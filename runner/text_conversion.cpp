/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, without shared state. Both
 * directions drop the whole result at the first malformed sequence, so the caller gets an empty
 * string rather than a half-converted one.
 */
#include "runner/text_conversion.h"

namespace runner {

std::string WideToUtf8(const char16_t *text)
{
    if (!text)
        return {};
    std::size_t length = 0;
    while (length < kMaxWideScan && text[length] != 0)
        ++length;

    std::string out;
    // Three bytes per unit is enough: a surrogate pair takes four bytes for its two units.
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The cut at kMaxWideScan can split a pair; its first half then ends the text and
            // empties the result.
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text)
{
    if (text.empty() || text.size() > kMaxUtf8Bytes || text.find('\0') != std::string_view::npos)
        return {};
    std::u16string out;
    // No sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        char32_t cp;
        std::size_t extra;
        // Smallest code point that needs this many bytes: C0 80 decodes to 0, below 0x80, and is
        // refused.
        char32_t minimum;
        if (b < 0x80) {
            cp = b;
            extra = 0;
            minimum = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return {};
        }
        // Keeps the loop below from reading past the end when the text stops inside a sequence.
        if (i + extra >= n && extra > 0)
            return {};
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80)
                return {};
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid UTF-8.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        // 0x1F600 less 0x10000 is 0xF600, whose upper ten bits give D83D and lower ten DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += extra + 1;
    }
    return out;
}

} // namespace runner
