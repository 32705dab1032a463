#include "cli/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void CannotWrite(const QString& Path, const QString& Reason)
{
    throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(Path, Reason).toStdString());
}

QString ErrorText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// A new, empty, hidden file beside Path, open for writing, and its name; a descriptor of -1 and the
// errno when none can be made. The name is Path's own with the process id and a counter, so no two
// threads or processes pick the same one; a name left over by an earlier process of the same id is
// skipped. O_EXCL makes sure an existing file (or a link planted there) is never written through.
// The mode 0666 gets the process' umask taken off by the system: the permissions any new file gets.
struct TTemporary {
    int Handle = -1;
    QByteArray Name;
    int Error = 0;
};

TTemporary CreateTemporary(const QString& Path)
{
    static std::atomic<unsigned long long> Counter{0};
    // Built from the bytes of the path as given: no absolute path to look up for every frame.
    const QByteArray Target = QFile::encodeName(Path);
    const qsizetype Slash = Target.lastIndexOf('/') + 1;
    const QByteArray Stem =
        Target.left(Slash) + '.' + Target.mid(Slash) + '.' + QByteArray::number(qint64(getpid())) + '.';
    TTemporary Temporary;
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        Temporary.Name = Stem + QByteArray::number(Counter.fetch_add(1, std::memory_order_relaxed));
        Temporary.Handle = open(Temporary.Name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (Temporary.Handle >= 0)
            return Temporary;
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    Temporary.Error = errno;
    return Temporary;
}

// Writes all of Data to Handle, going on after a write that took only part of it; false and errno
// on failure.
bool WriteAll(int Handle, const char* Data, std::size_t Size)
{
    while (Size > 0) {
        const ssize_t Written = write(Handle, Data, Size);
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += Written;
        Size -= std::size_t(Written);
    }
    return true;
}

} // namespace

void WriteFileAtomically(const QString& Path, const QByteArray& Data)
{
    // The rename replaces the old file in one go, so a reader sees the old file or the new one and
    // a crash leaves at worst a hidden temporary. No sync to disk: frames come many per second, and
    // what is guarded against is a half-written file, not a power cut. Plain system calls: a
    // frame is written many times a second, and Qt's temporary file adds work of its own to each
    // (an absolute path, a random name, a change of mode).
    const TTemporary Temporary = CreateTemporary(Path);
    if (Temporary.Handle < 0)
        CannotWrite(Path, ErrorText(Temporary.Error));
    int Error = 0; // the first failure's errno
    if (!WriteAll(Temporary.Handle, Data.constData(), std::size_t(Data.size())))
        Error = errno;
    // close() reports errors of writes a network file system had put off.
    if (close(Temporary.Handle) != 0 && Error == 0)
        Error = errno;
    if (Error == 0 && std::rename(Temporary.Name.constData(), QFile::encodeName(Path).constData()) != 0)
        Error = errno;
    if (Error == 0)
        return;
    unlink(Temporary.Name.constData());
    CannotWrite(Path, ErrorText(Error));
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
    // The same creation as a real write, so what passes here fails later only if things change.
    const TTemporary Probe = CreateTemporary(Path);
    if (Probe.Handle < 0)
        return QStringLiteral("the folder %1 is not writable (%2)")
            .arg(QDir::toNativeSeparators(Folder.path()), ErrorText(Probe.Error));
    close(Probe.Handle);
    unlink(Probe.Name.constData());
    return {};
}
