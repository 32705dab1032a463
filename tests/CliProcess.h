// The built programs as the tests that need a process start them (help, version, exit status,
// signals, files on disk): one run with a bounded wait, what a folder holds, and whether the
// running program holds an unnamed file in a folder.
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

/// How a test starts a built program: Environment ("NAME=value") over the test's own, Prepare
/// called before it starts, WhileRunning every few milliseconds until it ends.
struct TProgramStart {
    QStringList Environment;
    std::function<void(QProcess&)> Prepare;
    std::function<void(QProcess&)> WhileRunning;
};

/// A start with Environment ("NAME=value") over the test's own.
inline TProgramStart WithEnvironment(const QStringList& Environment) { return {Environment, {}, {}}; }

/// Waits for Process (started already) to end, calling WhileRunning every few milliseconds: at
/// most two minutes, then it is killed and the test ends. A program that a signal ended has Exit
/// -1 and the signal in Signal.
inline TResult Finish(QProcess& Process, const std::function<void(QProcess&)>& WhileRunning = {})
{
    if (!Process.waitForStarted(30000))
        qFatal("%s did not start", qPrintable(Process.program()));
    int Waits = 0;
    while (!Process.waitForFinished(5)) {
        if (WhileRunning)
            WhileRunning(Process);
        if (++Waits > 24000) {
            Process.kill();
            Process.waitForFinished(10000);
            qFatal("%s did not finish", qPrintable(Process.program()));
        }
    }
    if (WhileRunning)
        WhileRunning(Process);
    const bool Crashed = Process.exitStatus() == QProcess::CrashExit;
    return {Crashed ? -1 : Process.exitCode(), Crashed ? Process.exitCode() : 0, Process.readAllStandardOutput(),
            Process.readAllStandardError()};
}

/// Runs Program with Arguments in Folder, as Start says, and waits for it to end (see Finish).
inline TResult RunProgram(const QString& Program, const QStringList& Arguments, const QString& Folder, const TProgramStart& Start = {})
{
    QProcess Process;
    Process.setWorkingDirectory(Folder);
    if (!Start.Environment.isEmpty()) {
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        for (const QString& Setting : Start.Environment)
            Environment.insert(Setting.section(QLatin1Char('='), 0, 0), Setting.section(QLatin1Char('='), 1));
        Process.setProcessEnvironment(Environment);
    }
    if (Start.Prepare)
        Start.Prepare(Process);
    Process.start(Program, Arguments);
    return Finish(Process, Start.WhileRunning);
}

#ifdef ORVENDALE_CLI
/// Runs the built orvendale-cli with Arguments in Folder (see RunProgram).
inline TResult Cli(const QStringList& Arguments, const QString& Folder, const TProgramStart& Start = {})
{
    return RunProgram(QStringLiteral(ORVENDALE_CLI), Arguments, Folder, Start);
}

/// Runs the built orvendale-cli with Arguments in Folder, WhileRunning and Prepare as in
/// TProgramStart.
inline TResult Cli(const QStringList& Arguments, const QString& Folder, const std::function<void(QProcess&)>& WhileRunning,
                   const std::function<void(QProcess&)>& Prepare = {})
{
    return Cli(Arguments, Folder, TProgramStart{{}, Prepare, WhileRunning});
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
