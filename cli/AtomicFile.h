// Files written whole or not at all: a temporary name in the target's folder, renamed once written.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

/// Writes Data to Path through a temporary file in the same folder that is renamed over Path once
/// complete. Throws std::runtime_error "cannot write <Path>: <reason>" and leaves no file behind.
void WriteFileAtomically(const QString& Path, const QByteArray& Data);

/// Writes Image to Path as PNG the same way.
void WriteFileAtomically(const QString& Path, const QImage& Image);

/// An empty text when a file can be created in Path's folder (a temporary one is made and
/// removed), else the reason why not.
QString WritableProblem(const QString& Path);
