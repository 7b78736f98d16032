#pragma once

// The failure-report queue file's kill harness, shared by the child that
// writes and the test that kills it: write number n always has the same
// text, long enough that a kill often lands in the middle of a write, and
// different in every part from its neighbours, so a torn or mixed file shows.

#include <QString>

namespace report_kill {

inline QString queueText(long long n)
{
    const QString mark = QStringLiteral("%1|").arg(n);
    QString pad;
    pad.reserve(qsizetype(4) * 1024 * 1024 + mark.size());
    while (pad.size() < qsizetype(4) * 1024 * 1024)
        pad += mark;
    return QStringLiteral("{\"version\":1,\"write\":%1,\"pad\":\"%2\"}").arg(n).arg(pad);
}

} // namespace report_kill
