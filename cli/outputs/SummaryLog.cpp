#include "cli/outputs/SummaryLog.h"

#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/Fingerprint.h"
#include "cli/outputs/Summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

TSummaryLog::TSummaryLog(const QString& Path, const QByteArray& Start)
{
    WriteOutput(Path, Start);
    FHandle = open(QFile::encodeName(Path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

TSummaryLog::~TSummaryLog()
{
    if (FHandle >= 0)
        close(FHandle);
}

void TSummaryLog::Append(const std::string& Row)
{
    if (FHandle >= 0 && write(FHandle, Row.data(), Row.size()) != ssize_t(Row.size())) {
        close(FHandle);
        FHandle = -1;
    }
}

std::unique_ptr<TSummaryLog> StartSummary(const QString& Path, const QByteArray& Fingerprint, const QByteArray& Start)
{
    if (!SummaryIsFile(Path))
        return nullptr;
    const QString FingerprintFile = FingerprintPath(Path);
    struct stat Status;
    const bool FingerprintNew = lstat(QFile::encodeName(FingerprintFile).constData(), &Status) != 0;
    try {
        WriteOutput(FingerprintFile, Fingerprint);
        return std::make_unique<TSummaryLog>(Path, Start);
    } catch (const std::exception&) {
        // A fingerprint without its summary (a full disk between the two) would tell a later
        // --resume of a sweep that left no rows: the one this run made goes with it.
        if (FingerprintNew)
            unlink(QFile::encodeName(FingerprintFile).constData());
        throw;
    }
}
