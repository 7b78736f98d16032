#pragma once

#include <QList>
#include <QStringView>

// The user-perceived characters (extended grapheme clusters, ICU's rules) of a
// text, as their lengths in UTF-16 units, in order. An emoji sequence joined
// by zero-width joiners or a letter with its combining marks is one cluster.
QList<int> graphemeLengths(QStringView text);
