#include "cli/AtomicFile.h"

#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryFile>

namespace {

[[noreturn]] void CannotWrite(const QString& Path, const QString& Reason)
{
    throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(Path, Reason).toStdString());
}

// Opens Path's temporary twin; QSaveFile removes it again unless commit() renames it.
void Open(QSaveFile& File, const QString& Path)
{
    // Writing straight into a file that cannot be renamed over would leave half a file behind.
    File.setDirectWriteFallback(false);
    if (!File.open(QIODevice::WriteOnly))
        CannotWrite(Path, File.errorString());
}

void Commit(QSaveFile& File, const QString& Path)
{
    if (!File.commit())
        CannotWrite(Path, File.errorString());
}

} // namespace

void WriteFileAtomically(const QString& Path, const QByteArray& Data)
{
    QSaveFile File(Path);
    Open(File, Path);
    if (File.write(Data) != Data.size()) {
        const QString Reason = File.errorString();
        File.cancelWriting();
        CannotWrite(Path, Reason);
    }
    Commit(File, Path);
}

void WriteFileAtomically(const QString& Path, const QImage& Image, int Quality)
{
    QSaveFile File(Path);
    Open(File, Path);
    QImageWriter Writer(&File, "png");
    Writer.setQuality(Quality);
    if (!Writer.write(Image)) {
        const QString Reason = Writer.errorString();
        File.cancelWriting();
        CannotWrite(Path, Reason);
    }
    Commit(File, Path);
}

QString WritableProblem(const QString& Path)
{
    const QFileInfo Info(Path);
    const QDir Folder = Info.absoluteDir();
    if (!Folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(Folder.path()));
    if (Info.isDir())
        return QStringLiteral("it is a folder");
    QTemporaryFile Probe(Folder.filePath(QStringLiteral(".orvendale-probe-XXXXXX")));
    if (!Probe.open())
        return QStringLiteral("the folder %1 is not writable (%2)")
            .arg(QDir::toNativeSeparators(Folder.path()), Probe.errorString());
    return {};
}
