#pragma once

#include <string>
#include <string_view>

// Text crossing between the channels' UTF-8 and the system's UTF-16.
namespace runner {

// Longest UTF-16 text read from a zero-terminated buffer; longer text is cut.
inline constexpr std::size_t kMaxWideScan = 32767;
// Longest UTF-8 text converted for a system call.
inline constexpr std::size_t kMaxUtf8Bytes = 1048576;

// Zero-terminated UTF-16 to UTF-8. Null gives empty; the scan stops at 32,767
// units (a longer text is cut there); a lone surrogate makes the result empty.
std::string WideToUtf8(const char16_t *text);

// Strict UTF-8 to UTF-16. Empty for: empty text, a NUL byte anywhere, more than
// 1,048,576 bytes, or invalid UTF-8 (never replaced). Callers treat an empty
// result of a non-empty input as a refused input.
std::u16string Utf8ToWide(std::string_view text);

} // namespace runner
