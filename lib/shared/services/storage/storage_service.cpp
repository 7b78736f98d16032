/*
 * Fallbacks for a store that nobody else writes: both byte writes end in the virtual `write`, the
 * conditional one without looking at the expected text, and asking for a changed text finds none.
 */
#include "shared/services/storage/storage_service.h"

#include "shared/utils/errors.h"

Task<> StorageService::writeUtf8(QByteArray utf8)
{
    // fromUtf8 would replace what it cannot read: refuse instead of storing another text.
    if (!utf8.isValidUtf8())
        throw FormatError(QStringLiteral("The stored text is not valid UTF-8"));
    auto writing = write(QString::fromUtf8(utf8));
    co_await std::move(writing);
}

Task<ConditionalWrite> StorageService::writeUtf8If(std::optional<QByteArray>, QByteArray utf8)
{
    auto writing = writeUtf8(std::move(utf8));
    co_await std::move(writing);
    co_return ConditionalWrite{};
}

Task<std::optional<StoredText>> StorageService::readIfChanged(std::optional<QByteArray>) { co_return std::nullopt; }
