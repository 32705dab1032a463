// The built console program as the tests of its files run it: one run with a bounded wait, what a
// folder holds, and whether the running program holds an unnamed file in a folder.
#pragma once

#include "tests/TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

#include <unistd.h>

#ifdef ORVENDALE_CLI
/// Runs orvendale-cli with Arguments in Folder, calling WhileRunning every few milliseconds until
/// it ends (at most two minutes; then it is killed). Prepare may set up the process before it starts.
inline TResult Cli(const QStringList& Arguments, const QString& Folder, const std::function<void(QProcess&)>& WhileRunning = {},
                   const std::function<void(QProcess&)>& Prepare = {})
{
    QProcess Process;
    Process.setWorkingDirectory(Folder);
    if (Prepare)
        Prepare(Process);
    Process.start(QStringLiteral(ORVENDALE_CLI), Arguments);
    if (!Process.waitForStarted(30000))
        qFatal("orvendale-cli did not start");
    int Waits = 0;
    while (!Process.waitForFinished(5)) {
        if (WhileRunning)
            WhileRunning(Process);
        if (++Waits > 24000) {
            Process.kill();
            Process.waitForFinished(10000);
            qFatal("orvendale-cli did not finish");
        }
    }
    if (WhileRunning)
        WhileRunning(Process);
    const bool Crashed = Process.exitStatus() == QProcess::CrashExit;
    return {Crashed ? -1 : Process.exitCode(), Crashed ? Process.exitCode() : 0, Process.readAllStandardOutput(),
            Process.readAllStandardError()};
}
#endif

/// Every name in Folder, hidden ones too, sorted.
inline QStringList Listing(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

/// Whether Process holds open an unnamed file made in Folder (the system shows it as
/// "FOLDER/#inode (deleted)").
inline bool HoldsUnnamedFileIn(const QProcess& Process, const QString& Folder)
{
    const QString Fds = QStringLiteral("/proc/%1/fd").arg(Process.processId());
    for (const QString& Fd : QDir(Fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char Target[4096];
        const ssize_t Length = readlink(QFile::encodeName(QDir(Fds).filePath(Fd)).constData(), Target, sizeof Target);
        if (Length > 0 && QByteArray(Target, Length).startsWith(QFile::encodeName(Folder) + "/#"))
            return true;
    }
    return false;
}
