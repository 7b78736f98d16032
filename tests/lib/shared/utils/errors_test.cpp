/*
 * Checks the text describeError draws from a stored exception, with and without a fallback. Each
 * case holds an exception_ptr, which may be null or carry something that is no std::exception.
 */
#include "shared/utils/errors.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Every kind of failure the views and services catch, and what each says.
TEST(DescribeError, SaysWhatEachKindOfFailureSays)
{
    const QString unknown = QStringLiteral("Unknown error");
    const struct {
        const char *what;
        std::exception_ptr failure;
        QString expected;
    } cases[] = {
        {"a keyed error", std::make_exception_ptr(StateError(QStringLiteral("calendar.last"))), QStringLiteral("calendar.last")},
        {"a message beyond ASCII", std::make_exception_ptr(FormatError(QStringLiteral("予定 ✓"))), QStringLiteral("予定 ✓")},
        {"another exception", std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("disk full")},
        {"no exception", std::make_exception_ptr(42), unknown},
        {"no failure", nullptr, unknown},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(describeError(c.failure, unknown), c.expected) << c.what;
        // With no fallback given, the cases that expected it must give an empty text, while a real
        // message stays the same.
        EXPECT_EQ(describeError(c.failure), c.expected == unknown ? QString() : c.expected) << c.what;
    }
}

} // namespace
