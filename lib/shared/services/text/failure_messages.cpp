/*
 * Turns a failure into the text to show and logs its own description. The exception_ptr overload
 * rethrows to learn the type and hands a std::exception to the other overload, which picks the
 * text by type, then by message, then by the fallback key.
 */
#include "shared/services/text/failure_messages.h"

#include "shared/services/text/localized_messages.h"
#include "shared/utils/errors.h"

#include <QDebug>

QString failureMessage(const AppStrings &strings, const std::exception &failure, const char *fallbackKey)
{
    const auto *mirvo = dynamic_cast<const MirvoError *>(&failure);
    const QString raw = describeError(failure);
    QString key;
    // The types are tested first, so their fixed texts win even when the message is itself a table
    // key.
    if (dynamic_cast<const AccountChangedError *>(&failure))
        key = stringKey("common.failure.account_changed");
    else if (dynamic_cast<const EventChangedError *>(&failure))
        key = stringKey("common.failure.event_changed");
    else if (dynamic_cast<const UnavailableError *>(&failure))
        key = stringKey("common.failure.unavailable");
    else if (mirvo && strings.has(raw))
        return strings.t(raw);
    else if (mirvo && !LocalizedMessages::raw(QStringLiteral("en"), raw).isEmpty())
        return LocalizedMessages::text(strings.localeTag(), raw);
    else
        key = QString::fromLatin1(fallbackKey);
    qWarning().noquote() << "failure shown as" << key << "was:" << raw;
    return strings.t(key);
}

QString failureMessage(const AppStrings &strings, std::exception_ptr failure, const char *fallbackKey)
{
    try {
        // Rethrowing a null pointer is undefined, so null goes straight to the fallback below.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return failureMessage(strings, error, fallbackKey);
    } catch (...) {
    }
    qWarning().noquote() << "failure shown as" << fallbackKey << "was not an exception";
    return strings.t(QString::fromLatin1(fallbackKey));
}
