#include "shared/utils/errors.h"

QString describeError(std::exception_ptr failure, const QString &otherwise)
{
    if (!failure)
        return otherwise;
    try {
        std::rethrow_exception(failure);
    } catch (const MirvoError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return otherwise;
    }
}
