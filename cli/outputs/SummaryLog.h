// The summary written as runs finish, so that a crash or a signal leaves the rows of the runs
// that ended.
#pragma once

#include <memory>
#include <string>

#include <QByteArray>
#include <QString>

/// The summary as runs finish: the header (and the rows of the runs recorded before) written
/// whole, then one row appended per run as it ends, each in one write, so a crash leaves whole rows.
class TSummaryLog {
public:
    /// Writes Start to Path whole (throws std::runtime_error when it cannot), then keeps the file
    /// open for the rows.
    TSummaryLog(const QString& Path, const QByteArray& Start);
    ~TSummaryLog();
    TSummaryLog(const TSummaryLog&) = delete;
    TSummaryLog& operator=(const TSummaryLog&) = delete;

    /// Appends one row in one write; after a failed write no more rows are appended (the summary
    /// is written whole at the end all the same).
    void Append(const std::string& Row);

private:
    int FHandle = -1;
};

/// Writes the sweep's fingerprint beside the summary Path and starts the summary with Start; none
/// for a summary that is no file of its own (standard output, a pipe, a device), which gets its
/// rows once, at the end, and no fingerprint. Throws std::runtime_error when either cannot be
/// written, and then leaves no fingerprint that it made.
std::unique_ptr<TSummaryLog> StartSummary(const QString& Path, const QByteArray& Fingerprint, const QByteArray& Start);
