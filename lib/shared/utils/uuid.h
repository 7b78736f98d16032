#pragma once

#include <QString>
#include <QUuid>

namespace uuid {

// A random version-4 UUID in its canonical 8-4-4-4-12 form, upper case.
QString newV4();
// A name-based version-5 UUID (SHA-1) in the same form.
QString v5(const QUuid &ns, const QString &name);

} // namespace uuid
