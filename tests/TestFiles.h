// Small file helpers the tests of the console program share.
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
