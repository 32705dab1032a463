#include "cli/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {

// The process' file creation mask, read once at start-up (reading it means setting it, which must
// not race with threads that create files).
const mode_t CreationMask = [] {
    const mode_t Mask = umask(0);
    umask(Mask);
    return Mask;
}();

[[noreturn]] void CannotWrite(const QString& Path, const QString& Reason)
{
    throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(Path, Reason).toStdString());
}

// A temporary file beside Path, hidden, removed again unless renamed.
QString TemporaryTemplate(const QString& Path)
{
    const QFileInfo Info(Path);
    return Info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(Info.fileName()));
}

} // namespace

void WriteFileAtomically(const QString& Path, const QByteArray& Data)
{
    // The rename replaces the old file in one go, so a reader sees the old file or the new one and
    // a crash leaves at worst a hidden temporary. No sync to disk: frames come many per second, and
    // what is guarded against is a half-written file, not a power cut.
    QTemporaryFile File(TemporaryTemplate(Path));
    if (!File.open())
        CannotWrite(Path, File.errorString());
    if (File.write(Data) != Data.size() || !File.flush())
        CannotWrite(Path, File.errorString());
    // The permissions any new file gets, not the temporary's private ones.
    if (fchmod(File.handle(), 0666 & ~CreationMask) != 0)
        CannotWrite(Path, QString::fromLocal8Bit(std::strerror(errno)));
    File.close();
    if (std::rename(QFile::encodeName(File.fileName()).constData(), QFile::encodeName(Path).constData()) != 0)
        CannotWrite(Path, QString::fromLocal8Bit(std::strerror(errno)));
    File.setAutoRemove(false);
}

void WriteFileAtomically(const QString& Path, const QImage& Image)
{
    QByteArray Data;
    QBuffer Buffer(&Data);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, "png");
    if (!Writer.write(Image))
        CannotWrite(Path, Writer.errorString());
    WriteFileAtomically(Path, Data);
}

QString WritableProblem(const QString& Path)
{
    const QFileInfo Info(Path);
    const QDir Folder = Info.absoluteDir();
    if (!Folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(Folder.path()));
    if (Info.isDir())
        return QStringLiteral("it is a folder");
    QTemporaryFile Probe(TemporaryTemplate(Path));
    if (!Probe.open())
        return QStringLiteral("the folder %1 is not writable (%2)")
            .arg(QDir::toNativeSeparators(Folder.path()), Probe.errorString());
    return {};
}
