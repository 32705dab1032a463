// Every file the console program writes goes through here. A regular file (or a new name) is
// written whole or not at all: an unnamed temporary in the target's folder, linked into place once
// complete. A character device, a FIFO or standard output is written through; a symlink is
// followed; what the program did not create is never unlinked or renamed over.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

/// Whether a write reaches the disk before it takes the target's name (a state or a summary, worth
/// keeping after a power cut) or may stay in the page cache (pictures, many a second).
enum class TSync { No, Yes };

/// Writes Data to Path ("-" is standard output). Throws std::runtime_error "cannot write <Path>:
/// <reason>" and leaves no file of its own behind.
void WriteOutput(const QString& Path, const QByteArray& Data, TSync Sync = TSync::No);

/// A file written piece by piece and put in place whole at the end, as WriteOutput writes one at
/// once: a regular file (or a new name) goes to a temporary in its folder, unnamed where the file
/// system allows (else named and registered, so that a signal removes it), and takes its name in
/// Commit; a character device, a FIFO or standard output is written through as it comes. Destroyed
/// without Commit (an error, an exception), it leaves nothing of a regular file behind. Every
/// failure throws std::runtime_error "cannot write <Path>: <reason>".
class TOutputStream {
public:
    explicit TOutputStream(const QString& Path, TSync Sync = TSync::No);
    ~TOutputStream();
    TOutputStream(const TOutputStream&) = delete;
    TOutputStream& operator=(const TOutputStream&) = delete;

    void Write(const char* Data, std::size_t Size);
    void Write(const QByteArray& Data) { Write(Data.constData(), std::size_t(Data.size())); }
    /// Whether the writes can go back to an earlier place: a file written to its temporary can, a
    /// device, a FIFO or standard output cannot.
    bool Seekable() const { return FReplace; }
    /// Moves the place of the next write to Offset bytes from the start (a seekable stream only).
    void Seek(std::int64_t Offset);
    /// Puts the file in place; the stream takes no more writes.
    void Commit();

private:
    void Fail(int Error);
    void Discard();

    QString FPath;
    TSync FSync;
    int FHandle = -1;
    bool FOwnHandle = false;
    bool FReplace = false;
    // The file's own name, its folder, and the named temporary (empty for an unnamed one) with its
    // slot in the registry of temporaries.
    QByteArray FTarget;
    QByteArray FFolder;
    QByteArray FTemporary;
    int FSlot = -1;
};

/// What checking an output before any run finds: the reason it cannot be written (empty when it
/// can), and which file it is. Two outputs with the same non-empty Identity are one file; the null
/// device has none (any number of outputs may be thrown away).
struct TOutputCheck {
    QString Problem;
    QByteArray Identity;
};

/// Checks that Path can be written as WriteOutput would (a folder that does not exist, a folder,
/// a socket or a dangling symlink is a problem; a regular file or a new name needs a writable
/// folder), without writing anything.
TOutputCheck CheckOutput(const QString& Path);

/// Which file the input Path is, in the terms of TOutputCheck::Identity, so that an output that
/// would write over it is found: its device and inode (a device's number for a character device),
/// else its resolved name. Empty for the null device.
QByteArray InputIdentity(const QString& Path);
