/*
 * Makes random and name-based UUIDs as brace-free text, upper-cased because Qt writes lower case.
 */
#include "shared/utils/uuid.h"

namespace uuid {

QString newV4() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString v5(const QUuid &ns, const QString &name)
{
    return QUuid::createUuidV5(ns, name).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace uuid
