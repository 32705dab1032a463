// Small helpers the tests of the console program share: its result, and files read and written whole.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

/// The whole file, empty when it cannot be read.
inline QByteArray Read(const QString& Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

/// Writes Data as the whole file; a failed open fails the test.
inline void Write(const QString& Path, const QByteArray& Data)
{
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(Data);
}

/// How a run of the console program ended and what it printed.
struct TResult {
    int Exit = -1;
    /// The signal that ended the program, 0 when it exited.
    int Signal = 0;
    QByteArray Out;
    QByteArray Err;
};
