#include "cli/outputs/AtomicFile.h"

#include "cli/outputs/Signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <QFile>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

[[noreturn]] void CannotWrite(const QString& Path, const QString& Reason)
{
    throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(Path, Reason).toStdString());
}

QString ErrorText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// How a path is written.
enum class TWay {
    Refused,        // Reason says why
    StandardOutput, // "-", or the very file standard output is (a shell's > or >>)
    Through,        // a character device or a FIFO: opened for writing, never created or replaced
    Replace,        // a regular file or a new name: Target is replaced whole (a symlink followed)
};

struct TResolved {
    TWay Way = TWay::Refused;
    QString Reason;
    QByteArray Target; // the file to replace or write through, symlinks followed
    QByteArray Folder; // Replace: the folder the temporaries go in
    QByteArray Identity;
};

QByteArray FolderOf(const QByteArray& Path)
{
    const qsizetype Slash = Path.lastIndexOf('/');
    return Slash < 0 ? QByteArray(".") : Slash == 0 ? QByteArray("/") : Path.left(Slash);
}

QByteArray Canonical(const QByteArray& Path)
{
    char Resolved[PATH_MAX];
    return realpath(Path.constData(), Resolved) ? QByteArray(Resolved) : QByteArray();
}

QByteArray FileIdentity(const struct stat& Info)
{
    return "file " + QByteArray::number(qulonglong(Info.st_dev)) + ':' + QByteArray::number(qulonglong(Info.st_ino));
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// Standard output as a file: its identity, so "-" and /dev/stdout are one output.
TResolved StandardOutput()
{
    TResolved Result;
    Result.Way = TWay::StandardOutput;
    struct stat Out;
    if (fstat(STDOUT_FILENO, &Out) == 0)
        Result.Identity = S_ISCHR(Out.st_mode) && Out.st_rdev == makedev(1, 3) ? QByteArray() : FileIdentity(Out);
    else
        Result.Identity = "standard output";
    return Result;
}

TResolved Refused(const QString& Reason)
{
    TResolved Result;
    Result.Reason = Reason;
    return Result;
}

// What the path names and how it is written; touches nothing.
TResolved Resolve(const QString& Given)
{
    if (Given == QLatin1String("-"))
        return StandardOutput();
    const QByteArray Path = QFile::encodeName(Given);
    if (Path.isEmpty() || Path.endsWith('/'))
        return Refused(QStringLiteral("it is a folder"));
    TResolved Result;
    struct stat Info;
    if (stat(Path.constData(), &Info) == 0) {
        if (S_ISREG(Info.st_mode)) {
            struct stat Out;
            if (fstat(STDOUT_FILENO, &Out) == 0 && SameFile(Info, Out))
                return StandardOutput();
            struct stat Link;
            Result.Way = TWay::Replace;
            Result.Target = lstat(Path.constData(), &Link) == 0 && S_ISLNK(Link.st_mode) ? Canonical(Path) : Path;
            if (Result.Target.isEmpty())
                return Refused(ErrorText(errno));
            Result.Folder = FolderOf(Result.Target);
            Result.Identity = FileIdentity(Info);
            return Result;
        }
        if (S_ISCHR(Info.st_mode) || S_ISFIFO(Info.st_mode)) {
            Result.Way = TWay::Through;
            Result.Target = Path;
            // Everything written to the null device is thrown away, whoever writes it.
            const bool Null = S_ISCHR(Info.st_mode) && Info.st_rdev == makedev(1, 3);
            Result.Identity = Null ? QByteArray()
                              : S_ISCHR(Info.st_mode)
                                  ? "device " + QByteArray::number(qulonglong(Info.st_rdev))
                                  : FileIdentity(Info);
            return Result;
        }
        if (S_ISDIR(Info.st_mode))
            return Refused(QStringLiteral("it is a folder"));
        if (S_ISSOCK(Info.st_mode))
            return Refused(QStringLiteral("it is a socket"));
        if (S_ISBLK(Info.st_mode))
            return Refused(QStringLiteral("it is a block device"));
        return Refused(QStringLiteral("it is not a file"));
    }
    const int Error = errno;
    if (Error == ENOTDIR)
        return Refused(QStringLiteral("the folder %1 does not exist (a part of it is a file)")
                           .arg(QFile::decodeName(FolderOf(Path))));
    if (Error != ENOENT)
        return Refused(ErrorText(Error));
    struct stat Link;
    if (lstat(Path.constData(), &Link) == 0)
        return Refused(QStringLiteral("it is a symbolic link to nothing"));
    const QByteArray Folder = FolderOf(Path);
    const QByteArray Resolved = Canonical(Folder);
    if (Resolved.isEmpty() || stat(Resolved.constData(), &Info) != 0 || !S_ISDIR(Info.st_mode))
        return Refused(QStringLiteral("the folder %1 does not exist").arg(QFile::decodeName(Folder)));
    Result.Way = TWay::Replace;
    Result.Target = Path;
    Result.Folder = Folder;
    Result.Identity = "name " + Resolved + '/' + Path.mid(Path.lastIndexOf('/') + 1);
    return Result;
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

// SIGINT, SIGTERM and SIGHUP held back on this thread while it lives: a temporary is created (or
// named) and registered for removal in one go, so no signal finds it made but unregistered.
class TSignalsHeld {
public:
    TSignalsHeld()
    {
        sigset_t Held;
        sigemptyset(&Held);
        for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&Held, Signal);
        pthread_sigmask(SIG_BLOCK, &Held, &FPrevious);
    }
    ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t FPrevious;
};

// A hidden name beside Target, unique to this process and write: Target's own name with the
// process id and a counter.
QByteArray TemporaryName(const QByteArray& Target)
{
    static std::atomic<unsigned long long> Counter{0};
    const qsizetype Slash = Target.lastIndexOf('/') + 1;
    return Target.left(Slash) + '.' + Target.mid(Slash) + '.' + QByteArray::number(qint64(getpid())) + '.' +
           QByteArray::number(Counter.fetch_add(1, std::memory_order_relaxed));
}

// Creates a new hidden temporary beside Target and registers it, so that a signal removes it
// whichever thread the handler runs on (see TMakingTemporary). Returns the handle, with Name and
// Slot set; -1 and Error on failure (errno could change as the guards end).
int CreateTemporary(const QByteArray& Target, QByteArray& Name, int& Slot, int& Error)
{
    const TSignalsHeld Held;
    const TMakingTemporary Making;
    Error = EEXIST;
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        Name = TemporaryName(Target);
        // O_EXCL: an existing file (or a link planted there) is never written through. The mode
        // 0666 less the umask: the permissions any new file gets.
        const int Handle = open(Name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (Handle >= 0) {
            Slot = RegisterTemporary(Name.constData());
            return Handle;
        }
        Error = errno;
        if (Error != EEXIST && Error != EINTR)
            return -1;
    }
    return -1;
}

// Gives the unnamed file of Handle the name Name; errno on failure. Through /proc, as any user
// may; AT_EMPTY_PATH where /proc is not mounted (it needs a privilege).
bool LinkUnnamed(int Handle, const QByteArray& Name)
{
    const QByteArray Proc = "/proc/self/fd/" + QByteArray::number(Handle);
    if (linkat(AT_FDCWD, Proc.constData(), AT_FDCWD, Name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0)
        return false;
    return linkat(Handle, "", AT_FDCWD, Name.constData(), AT_EMPTY_PATH) == 0;
}

int SyncFolder(const QByteArray& Folder)
{
    const int Handle = open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0)
        return errno;
    const int Error = fsync(Handle) == 0 ? 0 : errno;
    close(Handle);
    return Error;
}

// A named temporary, registered for removal by a signal, renamed over Target. The name shows
// only while the write is in progress; a SIGKILL at that moment leaves it (hidden, named after
// Target and the process).
int NamedReplace(const TResolved& Output, const QByteArray& Data, TSync Sync)
{
    QByteArray Name;
    int Slot = -1;
    int Error = 0;
    const int Handle = CreateTemporary(Output.Target, Name, Slot, Error);
    if (Handle < 0)
        return Error;
    Error = WriteAll(Handle, Data.constData(), std::size_t(Data.size())) ? 0 : errno;
    if (Error == 0 && Sync == TSync::Yes && fsync(Handle) != 0)
        Error = errno;
    // close() reports errors of writes a network file system had put off.
    if (close(Handle) != 0 && Error == 0)
        Error = errno;
    if (Error == 0 && std::rename(Name.constData(), Output.Target.constData()) != 0)
        Error = errno;
    if (Error != 0)
        unlink(Name.constData());
    UnregisterTemporary(Slot);
    return Error;
}

// Gives the complete unnamed file of Handle the name Target: a new name is linked directly, an
// existing file is replaced through a temporary name that exists only between the link and the
// rename (registered, so that a signal removes it).
int LinkIntoPlace(int Handle, const QByteArray& Target)
{
    struct stat Info;
    if (lstat(Target.constData(), &Info) != 0 && errno == ENOENT) {
        if (LinkUnnamed(Handle, Target))
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        const QByteArray Name = TemporaryName(Target);
        int Slot = -1;
        {
            const TSignalsHeld Held;
            const TMakingTemporary Making;
            if (!LinkUnnamed(Handle, Name)) {
                if (errno == EEXIST)
                    continue;
                return errno;
            }
            Slot = RegisterTemporary(Name.constData());
        }
        const int Error = std::rename(Name.constData(), Target.constData()) == 0 ? 0 : errno;
        if (Error != 0)
            unlink(Name.constData());
        UnregisterTemporary(Slot);
        return Error;
    }
    return EEXIST;
}

// The file has no name until it is complete, so not even a SIGKILL or a power cut leaves a
// temporary of it. -1 when the file system has no unnamed files.
int UnnamedReplace(const TResolved& Output, const QByteArray& Data, TSync Sync)
{
    // The tests' way to take the named path on a file system that has unnamed files.
    static const bool NamedOnly = qEnvironmentVariableIsSet("ORVENDALE_NAMED_TEMPORARIES");
    if (NamedOnly)
        return -1;
    const int Handle = open(Output.Folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (Handle < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : errno;
    int Error = WriteAll(Handle, Data.constData(), std::size_t(Data.size())) ? 0 : errno;
    if (Error == 0 && Sync == TSync::Yes && fsync(Handle) != 0)
        Error = errno;
    if (Error == 0)
        Error = LinkIntoPlace(Handle, Output.Target);
    if (close(Handle) != 0 && Error == 0)
        Error = errno;
    return Error;
}

int WriteThrough(const QByteArray& Target, const QByteArray& Data)
{
    const int Handle = open(Target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (Handle < 0)
        return errno;
    int Error = WriteAll(Handle, Data.constData(), std::size_t(Data.size())) ? 0 : errno;
    if (close(Handle) != 0 && Error == 0)
        Error = errno;
    return Error;
}

} // namespace

void WriteOutput(const QString& Path, const QByteArray& Data, TSync Sync)
{
    const TResolved Output = Resolve(Path);
    int Error = 0;
    switch (Output.Way) {
    case TWay::Refused:
        CannotWrite(Path, Output.Reason);
    case TWay::StandardOutput:
        std::fflush(stdout);
        Error = WriteAll(STDOUT_FILENO, Data.constData(), std::size_t(Data.size())) ? 0 : errno;
        break;
    case TWay::Through:
        Error = WriteThrough(Output.Target, Data);
        break;
    case TWay::Replace:
        Error = UnnamedReplace(Output, Data, Sync);
        if (Error < 0)
            Error = NamedReplace(Output, Data, Sync);
        // The new name itself reaches the disk with its folder.
        if (Error == 0 && Sync == TSync::Yes)
            Error = SyncFolder(Output.Folder);
        break;
    }
    if (Error != 0)
        CannotWrite(Path, ErrorText(Error));
}

TOutputStream::TOutputStream(const QString& Path, TSync Sync) : FPath(Path), FSync(Sync)
{
    const TResolved Output = Resolve(Path);
    switch (Output.Way) {
    case TWay::Refused:
        CannotWrite(Path, Output.Reason);
    case TWay::StandardOutput:
        std::fflush(stdout);
        FHandle = STDOUT_FILENO;
        return;
    case TWay::Through:
        FHandle = open(Output.Target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (FHandle < 0)
            CannotWrite(Path, ErrorText(errno));
        FOwnHandle = true;
        return;
    case TWay::Replace:
        break;
    }
    FReplace = true;
    FOwnHandle = true;
    FTarget = Output.Target;
    FFolder = Output.Folder;
    // The tests' way to take the named path on a file system that has unnamed files.
    static const bool NamedOnly = qEnvironmentVariableIsSet("ORVENDALE_NAMED_TEMPORARIES");
    if (!NamedOnly) {
        FHandle = open(FFolder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (FHandle >= 0)
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            CannotWrite(Path, ErrorText(errno));
    }
    int Error = 0;
    FHandle = CreateTemporary(FTarget, FTemporary, FSlot, Error);
    if (FHandle < 0) {
        FTemporary.clear();
        CannotWrite(Path, ErrorText(Error));
    }
}

TOutputStream::~TOutputStream() { Discard(); }

void TOutputStream::Discard()
{
    if (FOwnHandle && FHandle >= 0)
        close(FHandle);
    FHandle = -1;
    if (!FTemporary.isEmpty()) {
        unlink(FTemporary.constData());
        UnregisterTemporary(FSlot);
        FTemporary.clear();
    }
}

void TOutputStream::Fail(int Error)
{
    Discard();
    CannotWrite(FPath, ErrorText(Error));
}

void TOutputStream::Write(const char* Data, std::size_t Size)
{
    if (FHandle < 0)
        throw std::logic_error("the output stream is closed");
    if (!WriteAll(FHandle, Data, Size))
        Fail(errno);
}

void TOutputStream::Seek(std::int64_t Offset)
{
    if (FHandle < 0 || !FReplace)
        throw std::logic_error("the output stream cannot seek");
    if (lseek(FHandle, off_t(Offset), SEEK_SET) < 0)
        Fail(errno);
}

void TOutputStream::Commit()
{
    if (FHandle < 0)
        throw std::logic_error("the output stream is closed");
    if (!FReplace) {
        const int Error = FOwnHandle && close(FHandle) != 0 ? errno : 0;
        FHandle = -1;
        if (Error != 0)
            CannotWrite(FPath, ErrorText(Error));
        return;
    }
    if (FSync == TSync::Yes && fsync(FHandle) != 0)
        Fail(errno);
    int Error = 0;
    if (FTemporary.isEmpty()) {
        Error = LinkIntoPlace(FHandle, FTarget);
        if (close(FHandle) != 0 && Error == 0)
            Error = errno;
    } else {
        // close() reports errors of writes a network file system had put off.
        if (close(FHandle) != 0)
            Error = errno;
        if (Error == 0 && std::rename(FTemporary.constData(), FTarget.constData()) != 0)
            Error = errno;
        if (Error != 0)
            unlink(FTemporary.constData());
        UnregisterTemporary(FSlot);
        FTemporary.clear();
    }
    FHandle = -1;
    if (Error == 0 && FSync == TSync::Yes)
        Error = SyncFolder(FFolder);
    if (Error != 0)
        CannotWrite(FPath, ErrorText(Error));
}

TOutputCheck CheckOutput(const QString& Path)
{
    const TResolved Output = Resolve(Path);
    if (Output.Way == TWay::Refused)
        return {Output.Reason, {}};
    if (Output.Way != TWay::Replace)
        return {{}, Output.Identity};
    // A file made and dropped unnamed tells whether the folder takes new files (a read-only folder
    // or file system does not); a named one where the file system has no unnamed files.
    int Handle = open(Output.Folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (Handle < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const TSignalsHeld Held;
        const TMakingTemporary Making;
        const QByteArray Name = TemporaryName(Output.Target);
        Handle = open(Name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (Handle >= 0)
            unlink(Name.constData());
    }
    if (Handle < 0)
        return {QStringLiteral("the folder %1 is not writable (%2)").arg(QFile::decodeName(Output.Folder), ErrorText(errno)),
                Output.Identity};
    close(Handle);
    return {{}, Output.Identity};
}

QByteArray InputIdentity(const QString& Path)
{
    // Standard input is no file an output can name.
    if (Path == QLatin1String("-"))
        return {};
    const QByteArray Name = QFile::encodeName(Path);
    struct stat Info;
    if (stat(Name.constData(), &Info) != 0) {
        // Gone since it was read: known by its name, as a new output is.
        const QByteArray Resolved = Canonical(FolderOf(Name));
        return Resolved.isEmpty() ? QByteArray() : "name " + Resolved + '/' + Name.mid(Name.lastIndexOf('/') + 1);
    }
    if (S_ISCHR(Info.st_mode))
        return Info.st_rdev == makedev(1, 3) ? QByteArray() : "device " + QByteArray::number(qulonglong(Info.st_rdev));
    return FileIdentity(Info);
}
