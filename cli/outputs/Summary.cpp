/*
 * Writes the runs of a sweep as rows of a CSV summary and reads such a summary back into run
 * records. AppendRow alone lays out a row: the writing functions go through it, and
 * ReadSummaryInto passes each parsed record through it again and accepts the row only if the
 * fields match. A changed column therefore has to change in the header, in AppendRow and in the
 * reader's indices together. TSummaryContext carries what holds for the whole sweep, so reading
 * needs the context that writing had.
 */
#include "cli/outputs/Summary.h"

#include "cli/options/Options.h"

#include "simulation/Convert.h"
#include "study/Plan.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

// ReadSummaryInto picks fields by their place in this list, counted from 0: steps is Row[9],
// ending Row[10], settled_step Row[17] and period Row[18].
const char* const SummaryHeader = "run,threshold,threshold_value,death_age,aging,random,seed,columns,rows,steps,ending,"
                                  "developed,filled_step,born,died,start_step,start_state_sha256,settled_step,period\n";

namespace {

// The number of names in SummaryHeader. A row with another count is refused, so the two must
// change together; a tracked threshold class makes it 21.
constexpr std::size_t SummaryColumns = 19;
// It begins with a comma because SummaryHeaderOf puts it straight after the last name, before the
// line end.
constexpr std::string_view ClassColumns = ",threshold_low,threshold_high";

// The header of the summaries of versions before 1.4, without settled_step and period.
constexpr std::string_view HeaderWithoutSettling =
    "run,threshold,threshold_value,death_age,aging,random,seed,columns,rows,steps,ending,"
    "developed,filled_step,born,died,start_step,start_state_sha256\n";

// Takes a text only when the number fills all of it and fits T: '12' gives 12, while an empty
// text, '12a', '+5' and, for an unsigned T, '-1' give none. Leading zeros do pass, so '007' gives
// 7; the comparison at the end of ReadSummaryInto refuses such a row.
template <typename T> std::optional<T> Whole(const std::string& Text)
{
    T Value{};
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// The ending of a run that settled (--until-settled), and its period read back from one.
std::string SettledEnding(std::int32_t Period) { return "settled (period " + std::to_string(Period) + ")"; }

// The period of a settled ending, or none for another text. Since the head does not end in a
// bracket, a text that passes both tests is longer than the head and the length passed to substr
// cannot wrap.
std::optional<std::int32_t> SettledPeriod(const std::string& Ending)
{
    constexpr std::string_view Head = "settled (period ";
    if (!Ending.starts_with(Head) || !Ending.ends_with(')'))
        return std::nullopt;
    const std::optional<std::int32_t> Period = Whole<std::int32_t>(Ending.substr(Head.size(), Ending.size() - Head.size() - 1));
    // Writing the ending again refuses other spellings: 'settled (period 06)' parses as 6 but
    // would be written with a plain 6.
    if (!Period || *Period < 1 || SettledEnding(*Period) != Ending)
        return std::nullopt;
    return Period;
}

} // namespace


namespace {

// The summary row of a run into Row, the threshold's value given.
void AppendRow(std::string& Row, const TRunRecord& Record, const TSummaryContext& Context, std::string_view Value)
{
    // 24 characters hold any 64-bit integer with its sign, so to_chars cannot run out of room.
    const auto Number = [&Row](auto Value) {
        char Text[24];
        Row.append(Text, std::to_chars(Text, Text + sizeof Text, Value).ptr);
    };
    // Quoting is needed only for a comma, a quote or a line break; other fields are appended
    // without building a string.
    const auto Text = [&Row](std::string_view Field) {
        if (Field.find_first_of(",\"\n\r") == std::string_view::npos)
            Row += Field;
        else
            Row += CsvField(Field);
    };
    Number(Record.Run.Number);
    Row += ',';
    Text(Record.Run.ThreshText);
    Row += ',';
    // Value is empty or comes from to_chars, so it holds no comma and needs no quoting.
    Row += Value;
    Row += ',';
    Text(Record.Run.DeathText);
    Row += Record.Run.Aging ? ",on" : ",off";
    Row += Record.Run.Random ? ",on," : ",off,";
    if (Record.Run.Seed)
        Number(*Record.Run.Seed);
    Row += ',';
    Number(Context.ColCount);
    Row += ',';
    Number(Context.RowCount);
    Row += ',';
    Number(Record.StepsRun);
    Row += ',';
    // SettledEnding returns a temporary string that lives until this statement ends. The view of
    // it is good for this call only and must not be kept in a variable.
    Text(Record.Ending == TRunEnd::AutomaticStop ? std::string_view("automatic stop")
         : Record.Ending == TRunEnd::StepLimit   ? std::string_view("step limit")
         : Record.Ending == TRunEnd::Settled     ? std::string_view(SettledEnding(Record.Period))
                                                 : std::string_view(Record.Error));
    Row += ',';
    Number(Record.Developed);
    Row += ',';
    if (Record.FilledStep)
        Number(*Record.FilledStep);
    Row += ',';
    Number(Record.Born);
    Row += ',';
    Number(Record.Died);
    // Where a run from a loaded state started: the same for every run of the sweep, and in each
    // row so that a row says it on its own.
    Row += ',';
    if (Context.StartStep)
        Number(*Context.StartStep);
    Row += ',';
    Row += Context.StartState;
    // Where the run settled, when tracked and found within its steps (the last columns, so that a
    // reader of the older columns by position reads them as before).
    Row += ',';
    if (Record.SettledStep)
        Number(*Record.SettledStep);
    Row += ',';
    if (Record.SettledStep)
        Number(Record.Period);
    // The context, not the record, decides whether these columns exist, as it does for the header.
    // A run without a class leaves both empty, so the field count stays the same.
    if (Context.ThresholdClass) {
        Row += ',';
        if (Record.Class)
            Text(ThresholdEndText(Record.Class->Low, Context.Separator));
        Row += ',';
        if (Record.Class)
            Text(ThresholdEndText(Record.Class->High, Context.Separator));
    }
    Row += '\n';
}

// An end of a threshold class as the summary writes it, read back; none when it is no end.
std::optional<long double> ClassEnd(const std::string& Text, const std::string& Separator)
{
    if (Text == "inf" || Text == "-inf")
        return Text == "inf" ? std::numeric_limits<long double>::infinity() : -std::numeric_limits<long double>::infinity();
    return ThresholdReal(Text, Separator);
}

// The threshold as the shortest digits that read back to the same double, with a decimal point
// whatever the separator. A text that ThresholdValue does not accept gives an empty field.
std::string ThresholdValueText(const std::string& Text, const std::string& Separator)
{
    const std::optional<double> Value = ThresholdValue(Text, Separator);
    if (!Value)
        return {};
    char Digits[64];
    return std::string(Digits, std::to_chars(Digits, Digits + sizeof Digits, *Value).ptr);
}

} // namespace

std::string SummaryHeaderOf(const TSummaryContext& Context)
{
    std::string Header = SummaryHeader;
    if (Context.ThresholdClass)
        Header.insert(Header.size() - 1, ClassColumns);
    return Header;
}

std::string SummaryRow(const TRunRecord& Record, const TSummaryContext& Context)
{
    std::string Row;
    AppendRow(Row, Record, Context, ThresholdValueText(Record.Run.ThreshText, Context.Separator));
    return Row;
}

void AppendSummaryRows(std::string& Csv, const std::vector<TRunRecord>& Records, const TSummaryContext& Context)
{
    // Most rows share their threshold with the row before: its value is read once.
    std::string LastThreshold, LastValue = ThresholdValueText(LastThreshold, Context.Separator);
    for (const TRunRecord& Record : Records) {
        // The remembered pair starts as the empty text with its own value, so it is right even if
        // the first row's threshold is empty.
        if (Record.Run.ThreshText != LastThreshold) {
            LastThreshold = Record.Run.ThreshText;
            LastValue = ThresholdValueText(LastThreshold, Context.Separator);
        }
        AppendRow(Csv, Record, Context, LastValue);
    }
}

TSummaryRows ReadSummary(std::string_view Bytes, const QString& Name, const TSummaryContext& Context)
{
    TSummaryRows Result;
    // Each row ends in a line break, so their count, header included, leaves room for the records
    // without regrowing.
    Result.Records.reserve(std::size_t(std::count(Bytes.begin(), Bytes.end(), '\n')));
    Result.End = ReadSummaryInto(Bytes, Name, Context, Result.Records);
    return Result;
}

// Reads the rows after the header into Records, throwing std::runtime_error with the file's name
// and line at the first bad one. After a throw Records may keep the rows read so far and a partly
// filled last record.
std::size_t ReadSummaryInto(std::string_view Bytes, const QString& Name, const TSummaryContext& Context,
                            std::vector<TRunRecord>& Records, TRowTexts* Texts,
                            const std::function<void(const TRunRecord&)>& Each)
{
    // It throws on every call; the code below relies on that when it uses an optional right after
    // the check that reports it missing.
    const auto BadLine = [&Name](std::size_t Line, const std::string& Reason) {
        throw std::runtime_error(QStringLiteral("%1, line %2: ").arg(Name).arg(Line).toStdString() + Reason);
    };
    const std::string HeaderText = SummaryHeaderOf(Context);
    const std::string_view Header = HeaderText;
    const std::size_t Columns = SummaryColumns + (Context.ThresholdClass ? 2 : 0);
    // Tested before the general header check, which would refuse this header too but without
    // telling the user what to do.
    if (Bytes.starts_with(HeaderWithoutSettling))
        BadLine(1, "a summary of an earlier version, without the columns settled_step and period: this version "
                  "does not go on with it (run the sweep anew, with --overwrite)");
    // A file cut off inside its header is accepted as having no rows, as is an empty one: it must
    // then be a beginning of the header, and 0 is returned.
    if (Bytes.size() < Header.size() ? !Header.starts_with(Bytes) : !Bytes.starts_with(Header))
        BadLine(1, "not the header of a sweep's summary (" + std::string(Header.substr(0, Header.size() - 1)) + ")");
    if (Bytes.size() < Header.size())
        return 0;
    TCsvReader Reader(Bytes.substr(Header.size()), true);
    std::vector<std::string> Row;
    std::size_t Line = 0;
    // Most rows share their threshold with the row before.
    std::string LastThreshold, LastValue = ThresholdValueText(LastThreshold, Context.Separator);
    std::string Again;
    while (Reader.Next(Row, Line)) {
        // The reader was given only the bytes after the header, so the header's own line is added
        // for the messages.
        ++Line;
        if (Row.size() != Columns)
            BadLine(Line, std::to_string(Row.size()) + " fields, not " + std::to_string(Columns));
        TRunRecord& Record = Records.emplace_back();
        const auto Number = Whole<std::size_t>(Row[0]);
        const auto Steps = Whole<std::int32_t>(Row[9]);
        const auto Developed = Whole<std::int32_t>(Row[11]);
        const auto Born = Whole<std::int64_t>(Row[13]);
        const auto Died = Whole<std::int64_t>(Row[14]);
        if (!Number || !Steps || !Developed || !Born || !Died || *Number == 0)
            BadLine(Line, "a run's number or count is no whole number");
        Record.Run.Number = *Number;
        Record.Run.ThreshText = Row[1];
        Record.Run.DeathText = Row[3];
        // Anything but 'on' counts as off here. A misspelt 'On' is then written again as 'off' and
        // fails the comparison below.
        Record.Run.Aging = Row[4] == "on";
        Record.Run.Random = Row[5] == "on";
        // These come from the context, not the row. A row with another grid is caught when the
        // record is written again.
        Record.Run.Separator = Context.Separator;
        Record.Run.ColCount = Context.ColCount;
        Record.Run.RowCount = Context.RowCount;
        if (!Row[6].empty()) {
            const auto Seed = Whole<std::uint32_t>(Row[6]);
            if (!Seed)
                BadLine(Line, "the seed '" + Row[6] + "' is no seed");
            Record.Run.Seed = *Seed;
        }
        Record.StepsRun = *Steps;
        if (Row[10] == "automatic stop")
            Record.Ending = TRunEnd::AutomaticStop;
        else if (Row[10] == "step limit")
            Record.Ending = TRunEnd::StepLimit;
        else if (SettledPeriod(Row[10]))
            Record.Ending = TRunEnd::Settled;
        else {
            // Any other text is kept as the run's error, so a misspelt ending is read as an error
            // and not refused.
            Record.Ending = TRunEnd::Error;
            Record.Error = Row[10];
        }
        Record.Developed = *Developed;
        if (!Row[12].empty()) {
            const auto Filled = Whole<std::int32_t>(Row[12]);
            if (!Filled)
                BadLine(Line, "the filled step '" + Row[12] + "' is no whole number");
            Record.FilledStep = *Filled;
        }
        Record.Born = *Born;
        Record.Died = *Died;
        // Both fields are empty or both are filled; one alone is refused.
        if (!Row[17].empty() || !Row[18].empty()) {
            const auto Settled = Whole<std::int32_t>(Row[17]);
            const auto Period = Whole<std::int32_t>(Row[18]);
            if (!Settled || !Period || *Period < 1)
                BadLine(Line, "the settled step '" + Row[17] + "' and period '" + Row[18] + "' are not a step and a period");
            Record.SettledStep = *Settled;
            Record.Period = *Period;
        }
        if (Context.ThresholdClass && (!Row[19].empty() || !Row[20].empty())) {
            const std::optional<long double> Low = ClassEnd(Row[19], Context.Separator), High = ClassEnd(Row[20], Context.Separator);
            if (!Low || !High)
                BadLine(Line, "the threshold class '" + Row[19] + "' to '" + Row[20] + "' is not two thresholds");
            Record.Class = TThresholdClass{*Low, *High};
        }
        // The dereference relies on the ending having been accepted by SettledPeriod above. Only a
        // settled ending is tied to the period column: a run with another ending may have settled
        // too.
        if (Record.Ending == TRunEnd::Settled && Record.Period != *SettledPeriod(Row[10]))
            BadLine(Line, "the ending '" + Row[10] + "' is not the period '" + Row[18] + "'");
        // Every other field (the threshold's value, the grid, the spelling of on and off) is what
        // the row's record gives again, or the row is not one of this sweep's.
        if (Record.Run.ThreshText != LastThreshold) {
            LastThreshold = Record.Run.ThreshText;
            LastValue = ThresholdValueText(LastThreshold, Context.Separator);
        }
        Again.clear();
        AppendRow(Again, Record, Context, LastValue);
        std::string_view Rest = Again;
        bool Same = true;
        for (std::size_t f = 0; f < Row.size() && Same; ++f) {
            // The reader hands out fields without their quotes, so a field that needs them is
            // quoted again before it is compared with the rewritten text.
            const std::string Quoted = Row[f].find_first_of(",\"\n\r") == std::string::npos ? std::string() : CsvField(Row[f]);
            const std::string_view Field = Quoted.empty() ? std::string_view(Row[f]) : std::string_view(Quoted);
            // The field must be followed by its delimiter: a field '1' does not match a rewritten
            // '12,', because the next character is '2' and not a comma.
            Same = Rest.starts_with(Field) && Rest.size() > Field.size() && Rest[Field.size()] == (f + 1 < Row.size() ? ',' : '\n');
            // The cap keeps the cut within Rest when a field is longer than what is left.
            Rest.remove_prefix(std::min(Rest.size(), Field.size() + 1));
        }
        if (!Same || !Rest.empty())
            BadLine(Line, "not a row this sweep writes (its grid or separator differs, or it was changed)");
        // Ends holds where each row stops within Text: starting empty, rows of 80 and 75 bytes
        // give 80 and 155.
        if (Texts) {
            Texts->Text += Again;
            Texts->Ends.push_back(Texts->Text.size());
        }
        // With a callback the record is dropped after the call, so Records does not grow with the
        // file. The callback must copy what it wants to keep.
        if (Each) {
            Each(Record);
            Records.pop_back();
        }
    }
    return Header.size() + Reader.End();
}

// Says how a row read back differs from the run planned for it, naming the first differing field,
// or gives an empty text. Run numbers are not compared, so the caller has to pair the two.
std::string RowContradiction(const TRunRecord& Row, const TRunParameters& Run)
{
    // Every row of a merge and a resume comes here: the texts are made only for a contradiction.
    if (Row.Run.ThreshText == Run.ThreshText && Row.Run.DeathText == Run.DeathText && Row.Run.Seed == Run.Seed &&
        Row.Run.Aging == Run.Aging && Row.Run.Random == Run.Random)
        return {};
    const auto Seed = [](const std::optional<std::uint32_t>& Value) { return Value ? std::to_string(*Value) : std::string("none"); };
    const auto OnOff = [](bool Value) { return std::string(Value ? "on" : "off"); };
    // These fields must be the ones tested above: a field tested there but absent here would end
    // in the empty text that means agreement.
    const std::pair<const char*, std::pair<std::string, std::string>> Fields[] = {
        {"threshold", {Row.Run.ThreshText, Run.ThreshText}},
        {"death age", {Row.Run.DeathText, Run.DeathText}},
        {"seed", {Seed(Row.Run.Seed), Seed(Run.Seed)}},
        {"aging", {OnOff(Row.Run.Aging), OnOff(Run.Aging)}},
        {"random cells", {OnOff(Row.Run.Random), OnOff(Run.Random)}}};
    for (const auto& [Name, Values] : Fields)
        if (Values.first != Values.second)
            return std::string("with ") + Name + " '" + Values.first + "', where this sweep's run " + std::to_string(Run.Number) +
                   " has '" + Values.second + "'";
    return {};
}

// The test rests on the error's wording, so it also works for a record read back from a summary,
// where the text is all that is left of the error.
bool IsWriteFailure(const TRunRecord& Record)
{
    return Record.Ending == TRunEnd::Error && Record.Error.starts_with("cannot write ");
}

bool SummaryIsFile(const QString& Path)
{
    if (Path.isEmpty() || Path == QLatin1String("-"))
        return false;
    struct stat Status;
    // A path that stat cannot reach, such as a file not yet made, counts as a file.
    if (stat(QFile::encodeName(Path).constData(), &Status) != 0)
        return true;
    // The file standard output goes to (a shell's > or >>) is written through, as standard output.
    struct stat Out;
    // Device and inode together identify a file, so this holds even when the path is another name
    // for it.
    const bool IsStandardOutput =
        fstat(STDOUT_FILENO, &Out) == 0 && Out.st_dev == Status.st_dev && Out.st_ino == Status.st_ino;
    return S_ISREG(Status.st_mode) && !IsStandardOutput;
}

TSummaryContext SummaryContextOf(const TCliOptions& Options)
{
    // The values go in by position, so their order has to follow the members of TSummaryContext.
    return {Options.Separator, Options.ColCount, Options.RowCount, Options.LoadedStep, Options.LoadedStateHash,
            Options.ThresholdClass};
}

QByteArray SummaryCsv(const std::vector<TRunRecord>& Records, const TSummaryContext& Context)
{
    std::string Csv = SummaryHeaderOf(Context);
    // Rows differ little in length: room for them all, judged by the first, spares the copies of
    // a text that doubles as it grows.
    if (!Records.empty()) {
        const std::size_t HeaderSize = Csv.size();
        AppendSummaryRows(Csv, {Records.front()}, Context);
        // An eighth more rows than needed allows for longer ones: after a 250-byte header, a first
        // row of 100 bytes and 16 records reserve 250 + 100 * 18 = 2050 bytes.
        Csv.reserve(HeaderSize + (Csv.size() - HeaderSize) * (Records.size() + Records.size() / 8));
        // Takes the trial row off again but keeps the reserved room; without this the first run
        // would appear twice.
        Csv.resize(HeaderSize);
    }
    AppendSummaryRows(Csv, Records, Context);
    return QByteArray::fromStdString(Csv);
}

