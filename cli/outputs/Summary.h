// The sweep's summary: one CSV row per run, written and read back.
#pragma once

#include "study/Plan.h"
#include "study/Run.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

/// The summary's header line, with its line break.
extern const char* const SummaryHeader;

/// What every row of a sweep shares: the decimal separator, the grid and, for runs from a loaded
/// state, that state's step count and content hash (StateContentSha256).
struct TSummaryContext {
    std::string Separator;
    std::int32_t ColCount = 101;
    std::int32_t RowCount = 101;
    std::optional<std::int32_t> StartStep;
    std::string StartState;
    /// Whether the rows end with each run's threshold class (threshold_low, threshold_high).
    bool ThresholdClass = false;
};

/// The header line of a summary of Context, with its line break: SummaryHeader, and the class's
/// columns when tracked.
std::string SummaryHeaderOf(const TSummaryContext& Context);

struct TCliOptions;

/// What the summary's rows share in this sweep.
TSummaryContext SummaryContextOf(const TCliOptions& Options);

/// The summary row of a run, with its line break.
std::string SummaryRow(const TRunRecord& Record, const TSummaryContext& Context);

/// The summary rows of the runs, in the order given, appended to Csv.
void AppendSummaryRows(std::string& Csv, const std::vector<TRunRecord>& Records, const TSummaryContext& Context);

/// The rows of a summary file, each read back into the record it was written from (without the
/// picture).
struct TSummaryRows {
    std::vector<TRunRecord> Records;
    /// Bytes of the file up to the end of its last whole row (a row cut short by a crash is left
    /// out).
    std::size_t End = 0;
};

/// Reads the bytes of a summary file. Name is the file's name for the reasons. Throws
/// std::runtime_error "<Name>, line <n>: <reason>" for a header or row that this program does not
/// write (a row is read back and must give the same text again).
TSummaryRows ReadSummary(std::string_view Bytes, const QString& Name, const TSummaryContext& Context);

/// The rows of a summary as this program writes them, one after another: row r is Text from
/// Ends[r - 1] (0 for the first) to Ends[r].
struct TRowTexts {
    std::string Text;
    std::vector<std::size_t> Ends;
};

/// ReadSummary's rows appended to Records, and, when Texts is given, each row's text as this program
/// writes it appended to Texts (a merge writes its rows from these without keeping every record).
/// With Each, every row is handed to Each as it is read and not kept: Records is left as it was.
/// Returns the bytes up to the end of the last whole row. Throws as ReadSummary does, and what Each
/// throws; Records then holds the rows read before the bad one.
std::size_t ReadSummaryInto(std::string_view Bytes, const QString& Name, const TSummaryContext& Context,
                            std::vector<TRunRecord>& Records, TRowTexts* Texts = nullptr,
                            const std::function<void(const TRunRecord&)>& Each = nullptr);

/// Why the summary row Row is not the run Run (its number's parameters in the sweep): "with
/// threshold '0,6', where this sweep's run 3 has '0,5'"; empty when it is.
std::string RowContradiction(const TRunRecord& Row, const TRunParameters& Run);

/// Whether the run ended because one of its files could not be written: another try may do
/// better, unlike a value the model refuses.
bool IsWriteFailure(const TRunRecord& Record);

/// Whether the summary Path is a file of its own (a regular file, through symlinks, or a name not
/// taken yet): only such a summary gets its rows as runs finish and a fingerprint beside it, not
/// standard output ("-") or the file it goes to, a pipe or a device.
bool SummaryIsFile(const QString& Path);

/// The summary: a header and one CSV row per run, in the order of Records.
QByteArray SummaryCsv(const std::vector<TRunRecord>& Records, const TSummaryContext& Context);
