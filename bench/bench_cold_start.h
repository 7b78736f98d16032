#pragma once

// One cold start of a program for the start-up benchmarks: a new process with
// `home` as its per-user folders and its report asked for, timed from its
// start to the report line it prints.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QString>

namespace bench_cold_start {

struct Run {
    double wallMs = 0;
    // The line's "name=value" fields; a bare first value under the empty name.
    QMap<QByteArray, double> fields;
    QByteArray failure;
};

inline QString binary(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name));
}

// Starts `program` with `reportVariable` set and reads its line starting with `prefix`.
inline Run startOnce(const QString &program, const QStringList &arguments, const QString &home,
                     const char *reportVariable, const QByteArray &prefix)
{
    Run run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QString::fromLatin1(reportVariable), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer wall;
    wall.start();
    process.start(program, arguments);
    QByteArray out;
    qsizetype at = -1;
    while (at < 0 || out.indexOf('\n', at) < 0) {
        if (!process.waitForReadyRead(30000)) {
            process.kill();
            process.waitForFinished();
            run.failure = "no report line: " + process.readAllStandardError().right(300);
            return run;
        }
        out += process.readAllStandardOutput();
        at = out.indexOf(prefix);
    }
    run.wallMs = double(wall.nsecsElapsed()) / 1e6;
    const QByteArray line = out.mid(at + prefix.size(), out.indexOf('\n', at) - at - prefix.size());
    for (const QByteArray &field : line.split(' ')) {
        const qsizetype eq = field.indexOf('=');
        run.fields[eq > 0 ? field.left(eq) : QByteArray()] = field.mid(eq + 1).toDouble();
    }
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        run.failure = "did not exit with 0 after its report";
    return run;
}

} // namespace bench_cold_start
