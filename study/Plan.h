// What a sweep runs: ranges of values expanded to the texts a run reads, designs read from a table,
// each run's parameters by its number, and the slices of the run numbers that shards take.
#pragma once

#include "study/Run.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Whether a value of --threshold, --death-age or --seed is a range (it holds a colon).
bool IsRange(std::string_view Text);

/// The thresholds of START:STOP:COUNT: COUNT values from START to STOP, both included, equally
/// spaced, computed exactly in decimal and written with Separator, without trailing zeros
/// ("0,1:0,9:9" gives "0,1" ... "0,9"). A step that is no finite decimal is rounded to 12 more
/// decimals than the ends have. The ends are read with Separator, a full stop or a comma. Throws
/// std::invalid_argument with a one-line reason.
std::vector<std::string> ThresholdRange(std::string_view Text, std::string_view Separator);

/// The whole numbers of START:STOP or START:STOP:STEP from START up to STOP, both included when
/// STOP is reached, within Min..Max. Option names the option in the reason of the
/// std::invalid_argument thrown for a text that is no such range.
std::vector<std::int64_t> IntegerRange(std::string_view Option, std::string_view Text, std::int64_t Min,
                                       std::int64_t Max);

/// The kind of values an axis of a sweep holds.
enum class TAxisKind { Threshold, DeathAge, Seed };

/// The values of one axis of a sweep (its thresholds, death ages or seeds) as given: single values
/// and ranges, a range's values computed from its index when asked, never listed all at once, so
/// that a shard of a huge sweep costs what its own runs cost.
class TAxis {
public:
    /// The values Given (each a value, or a range when it holds a colon) of the axis Kind, the
    /// thresholds' ranges written with Separator. A seed is a whole number from 0 to 4294967295
    /// (kept in decimal). Throws std::invalid_argument with a one-line reason naming the option
    /// (--threshold, --death-age, --seed) for a range or seed it refuses.
    static TAxis Of(TAxisKind Kind, const std::vector<std::string>& Given, std::string_view Separator);
    /// The values Values as they are, none of them a range (a front end that takes lists of values).
    static TAxis OfValues(TAxisKind Kind, const std::vector<std::string>& Values);

    /// The number of values.
    std::size_t size() const { return FEnds.empty() ? 0 : FEnds.back(); }
    bool empty() const { return size() == 0; }
    /// The n-th value (from 0) as a run reads it.
    std::string operator[](std::size_t n) const;
    std::string front() const { return (*this)[0]; }
    /// The n-th seed, for an axis of seeds.
    std::uint32_t Seed(std::size_t n) const;
    /// The values as given, each range as its text: what a sweep's record holds.
    const std::vector<std::string>& Given() const { return FGiven; }
    /// Every value, listed (for the few values a picture's axis has).
    std::vector<std::string> Values() const;
    /// The first value (as the axis writes it) that two of the given values give, or none.
    std::optional<std::string> Repeated() const;
    /// Whether the values are known to be distinct numbers as a run reads them (a threshold as a
    /// double under either rounding, a death age as a whole number) from the ranges' bounds and
    /// steps alone, without listing them; false leaves the question to a listing.
    bool ValuesApart() const;

private:
    struct TSegment {
        // A single value (Count 1, its Text), a range of whole numbers (Start + n * Step), or a
        // range of thresholds (Base + the rounded n-th part of Span, in units of 10^-Scale).
        std::string Text;
        bool Single = false;
        bool Threshold = false;
        std::int64_t Start = 0, Step = 1;
        __int128 Base = 0, Span = 0;
        std::int64_t Intervals = 1;
        int Scale = 0;
    };
    std::string At(const TSegment& Segment, std::size_t n) const;

    TAxisKind FKind = TAxisKind::Threshold;
    std::string FSeparator;
    std::vector<std::string> FGiven;
    std::vector<TSegment> FSegments;
    /// FEnds[s]: the values of the segments up to s, s included.
    std::vector<std::size_t> FEnds;
};

/// Run Number (from 1) of the product of the axes: thresholds outermost, then death ages, then
/// seeds; its seed only when SeedsRecorded (else nothing is random and no seed was given).
TRunParameters ProductRun(const TAxis& Thresholds, const TAxis& DeathAges, const TAxis& Seeds, std::size_t Number,
                          bool SeedsRecorded, bool Aging, bool Random);

/// A design: one run per row, the columns the table names; a column it lacks takes the command
/// line's value.
struct TDesign {
    std::vector<std::string> Columns;
    std::vector<TRunParameters> Runs;
    /// The SHA-256 of the file's bytes, in hexadecimal.
    std::string Hash;
};

/// The columns a design may have.
inline constexpr std::string_view DesignColumns[] = {"threshold", "death_age", "seed", "aging", "random"};

/// Reads a design from the bytes of a CSV table with a header row; Defaults fills the columns the
/// table lacks (its Seed too). Name is the file's name for the reasons. Throws
/// std::invalid_argument naming the unknown columns or the line of a bad row.
TDesign ReadDesign(const std::string& Bytes, const std::string& Name, const TRunParameters& Defaults);

/// The rows of a CSV text: fields split at commas, quoted fields with doubled quotes and line
/// breaks inside, lines ended by LF or CRLF. A last line without its line break is left out when
/// DropUnended, else taken. Lines[k] is the 1-based line on which row k starts.
struct TCsvTable {
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::size_t> Lines;
    /// Bytes of Text up to the end of the last row taken.
    std::size_t End = 0;
};
TCsvTable ReadCsv(std::string_view Text, bool DropUnended);

/// The rows of a CSV text one at a time, as ReadCsv reads them, into a row whose strings keep
/// their room from one row to the next.
class TCsvReader {
public:
    TCsvReader(std::string_view Text, bool DropUnended) : FText(Text), FDropUnended(DropUnended) {}
    /// The next row into Row (its 1-based first line into Line); false at the end.
    bool Next(std::vector<std::string>& Row, std::size_t& Line);
    /// Bytes of the text up to the end of the last row taken.
    std::size_t End() const { return FEnd; }

private:
    std::string_view FText;
    bool FDropUnended;
    std::size_t FPosition = 0;
    std::size_t FLine = 1;
    std::size_t FEnd = 0;
};

/// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
std::string CsvField(std::string_view Text);

/// A slice of the sweep: shard K of N (K from 1).
struct TShard {
    std::size_t K = 1;
    std::size_t N = 1;
    /// The first and last run numbers of the slice for a sweep of Total runs: contiguous slices,
    /// their sizes differing by one at most, the larger ones last. Last < First for an empty one.
    std::size_t First(std::size_t Total) const { return (K - 1) * Total / N + 1; }
    std::size_t Last(std::size_t Total) const { return K * Total / N; }
    /// The shard as the placeholder {shard} writes it: K, padded with zeros to the width of N.
    std::string Label() const;
};

/// The shard of "K/N", or of "slurm" from the environment variables of a Slurm array job
/// (SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_COUNT). Throws
/// std::invalid_argument with a one-line reason (outside an array job, K out of 1..N).
TShard ShardOf(std::string_view Text);

/// Run numbers as ranges: "3-5, 9" for 3, 4, 5, 9 (sorted, distinct).
std::string NumberRanges(const std::vector<std::size_t>& Numbers);
