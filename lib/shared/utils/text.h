#pragma once

#include <QStringView>

namespace text {

// Length in Unicode code points: a surrogate pair counts once, a lone surrogate once.
qsizetype codePointLength(QStringView s);

} // namespace text
