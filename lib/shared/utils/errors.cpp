/*
 * Turns failures into log text: the pointer overload rethrows to recover the exception's type,
 * then delegates to the reference overload.
 */
#include "shared/utils/errors.h"

QString describeError(const std::exception &failure)
{
    if (const auto *mirvo = dynamic_cast<const MirvoError *>(&failure))
        return mirvo->message();
    return QString::fromUtf8(failure.what());
}

QString describeError(std::exception_ptr failure, const QString &otherwise)
{
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!failure)
        return otherwise;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return describeError(error);
    } catch (...) {
        return otherwise;
    }
}
