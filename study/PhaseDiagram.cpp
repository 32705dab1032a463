// What a sweep's pictures show, as data: the phase diagram's cells and the runs' pictures shrunk
// to thumbnails. Drawing them is the pictures module's.
#include "study/PhaseDiagram.h"

#include "study/Plan.h"
#include "study/Replicates.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// Reads one measure from a record without looking at how the run ended; callers leave failed runs
// out first. An empty result means the run never reached what is measured.
std::optional<std::int32_t> MeasureOf(const TRunRecord& Record, TSweepMeasure Measure)
{
    switch (Measure) {
    case TSweepMeasure::Developed: return Record.Developed;
    case TSweepMeasure::Filled: return Record.FilledStep;
    case TSweepMeasure::Steps: return Record.StepsRun;
    case TSweepMeasure::Settled: return Record.SettledStep;
    // The period means something only once a run has settled, so an unsettled run gives no value
    // instead of whatever Period holds.
    case TSweepMeasure::Period: return Record.SettledStep ? std::optional<std::int32_t>(Record.Period) : std::nullopt;
    }
    return std::nullopt;
}

/// The shortest text that reads back as the same double.
std::string ShortestText(double Value)
{
    char Buffer[64];
    const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    // to_chars writes no terminating zero, so the end it returns bounds the text.
    return std::string(Buffer, Result.ptr);
}

/// Every measure's statistics over a cell's runs, failed runs left out (and the runs that never
/// settled, for the measures of settling); the measure that sized the cell's seeds, if any, with
/// the interval of its two stages.
std::vector<TSampleStats> CellStats(const TRunRecord* Runs, std::size_t Count, std::optional<TSweepMeasure> SizedBy)
{
    std::vector<TSampleStats> Stats;
    std::vector<std::int64_t> Values;
    // The results follow the order of AllSweepMeasures; StatsCsv and PhaseDiagramOf find a
    // measure's statistics by that position.
    for (const TSweepMeasure Measure : AllSweepMeasures) {
        Values.clear();
        for (std::size_t s = 0; s < Count; ++s)
            if (Runs[s].Ending != TRunEnd::Error)
                if (const auto Value = MeasureOf(Runs[s], Measure))
                    Values.push_back(*Value);
        // An empty SizedBy equals no measure, so every measure then gets the plain sample
        // statistics.
        Stats.push_back(Measure == SizedBy ? TwoStageStatsOf(Values, FirstStageSeeds) : SampleStatsOf(Values));
    }
    return Stats;
}

std::string StatsCsvHeader()
{
    std::string Header;
    // Six columns per measure, in the order StatsCsv writes them; a change to one needs the same
    // change to the other.
    for (const TSweepMeasure Measure : AllSweepMeasures)
        for (const char* Column : {"_n", "_mean", "_sd", "_se", "_ci_low", "_ci_high"})
            Header += std::string(",") + SweepMeasureName(Measure) + Column;
    return Header;
}

std::string StatsCsv(const std::vector<TSampleStats>& Stats, bool Settling)
{
    std::string Line;
    // A missing value still writes its comma, which keeps the later columns in place.
    const auto Field = [&Line](const std::optional<double>& Value) {
        Line += ',';
        if (Value)
            Line += ShortestText(*Value);
    };
    for (std::size_t m = 0; m < Stats.size(); ++m) {
        const TSampleStats& Sample = Stats[m];
        // Untracked, a run's settled step is not known: no count of none.
        if (!Settling && NeedsSettling(AllSweepMeasures[m])) {
            // Six empty fields stand for the count and its five statistics, so the row stays
            // aligned with the header.
            Line += ",,,,,,";
            continue;
        }
        Line += ',' + std::to_string(Sample.Count);
        for (const auto& Value : {Sample.Mean, Sample.StdDev, Sample.StdError, Sample.CiLow, Sample.CiHigh})
            Field(Value);
    }
    return Line;
}

// The pixel count must match the sides as well, since Shrunk indexes the picture by them without
// further checks.
bool HasPicture(const TRunRecord& Record)
{
    const int W = Record.PictureWidth, H = Record.PictureHeight;
    return W > 0 && H > 0 && Record.Picture.size() == std::size_t(W) * std::size_t(H);
}

/// The whole factor by which a record's picture shrinks to its thumbnail: the smallest that
/// brings both sides to at most ThumbnailMaxSide.
int ShrinkFactor(const TRunRecord& Record)
{
    // Division rounded up: a side equal to the limit gives 1, a side one pixel longer already
    // gives 2.
    const auto Factor = [](int Side) { return (Side + ThumbnailMaxSide - 1) / ThumbnailMaxSide; };
    return std::max({1, Factor(Record.PictureWidth), Factor(Record.PictureHeight)});
}

// Rounded up so that a partial block at the edge keeps its own pixel: 10 pixels by 4 give 3
// blocks, of 4, 4 and 2.
int ShrunkSide(int Side, int k) { return (Side + k - 1) / k; }

/// The record's picture shrunk by k, row-major: each pixel the rounded mean of its k x k block (a
/// smaller one at the right and bottom edges). The picture is read once, row by row, each row's
/// pixels added to their block's sum.
std::vector<std::uint8_t> Shrunk(const TRunRecord& Record, int k)
{
    const int W = Record.PictureWidth, H = Record.PictureHeight;
    const int TW = ShrunkSide(W, k), TH = ShrunkSide(H, k);
    std::vector<std::uint8_t> Thumb(std::size_t(TW) * std::size_t(TH));
    // One running sum per thumbnail column, cleared for each thumbnail row.
    std::vector<unsigned> Sums(static_cast<std::size_t>(TW));
    for (int ty = 0; ty < TH; ++ty) {
        std::fill(Sums.begin(), Sums.end(), 0u);
        const int y0 = ty * k, y1 = std::min(y0 + k, H);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* Row = Record.Picture.data() + std::size_t(y) * std::size_t(W);
            // x is not reset between blocks: each block goes on where the one before it ended, so
            // every pixel of the row is added once.
            for (int tx = 0, x = 0; tx < TW; ++tx)
                for (const int x1 = std::min(x + k, W); x < x1; ++x)
                    Sums[std::size_t(tx)] += Row[x];
        }
        for (int tx = 0; tx < TW; ++tx) {
            // The pixels the block really covers. With W = 10 and k = 4, the third block has
            // min(12, 10) - 8 = 2 columns.
            const unsigned Count = unsigned((y1 - y0) * (std::min((tx + 1) * k, W) - tx * k));
            // Adding half the count before dividing rounds to nearest: a sum of 7 over 4 pixels
            // gives (7 + 2) / 4 = 2, not 1.
            Thumb[std::size_t(ty) * std::size_t(TW) + std::size_t(tx)] = std::uint8_t((Sums[std::size_t(tx)] + Count / 2) / Count);
        }
    }
    return Thumb;
}

} // namespace

std::optional<std::int64_t> MeasuredValue(const TRunRecord& Record, TSweepMeasure Measure)
{
    // A failed run may still carry numbers in its fields, so it is refused before they are read.
    if (Record.Ending == TRunEnd::Error)
        return std::nullopt;
    return MeasureOf(Record, Measure);
}

// Throws unless the records lie in the sweep's order: threshold slowest, then death age, then
// seed. With 3 death ages and 4 seeds, run 18 has k = 17, so threshold index 17 / 12 = 1 and death
// age index (17 / 4) % 3 = 1. PhaseDiagramOf relies on this order to find each cell's runs.
void CheckSweep(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes)
{
    const std::size_t D = Axes.DeathAges.size(), S = Axes.SeedCount;
    const std::size_t Count = Axes.Thresholds.size() * D * S;
    if (Axes.SeedsVary) {
        // Some of the runs, each the run of its number, in order.
        for (std::size_t n = 0; n < Records.size(); ++n) {
            const TRunParameters& Run = Records[n].Run;
            const std::size_t k = Run.Number - 1;
            // The range tests come first, so the divisions and lookups after them run only with a
            // k inside the sweep; with Count 0 every record is refused before D * S divides.
            // Strictly rising numbers also rule out duplicates.
            if (Run.Number == 0 || k >= Count || (n > 0 && Run.Number <= Records[n - 1].Run.Number) ||
                Run.ThreshText != Axes.Thresholds[k / (D * S)] || Run.DeathText != Axes.DeathAges[(k / S) % D])
                throw std::invalid_argument("record " + std::to_string(n + 1) + " is not a run of the sweep in its order");
        }
        return;
    }
    // Refusing an empty sweep here also keeps D * S from being zero in the loop below.
    if (Count == 0 || Records.size() != Count)
        throw std::invalid_argument("the sweep has " + std::to_string(Count) + " runs, but " +
                                    std::to_string(Records.size()) + " records were given");
    for (std::size_t k = 0; k < Count; ++k) {
        const TRunRecord& Record = Records[k];
        if (Record.Run.Number != k + 1 || Record.Run.ThreshText != Axes.Thresholds[k / (D * S)] ||
            Record.Run.DeathText != Axes.DeathAges[(k / S) % D])
            throw std::invalid_argument("record " + std::to_string(k + 1) + " is not run " + std::to_string(k + 1) +
                                        " of the sweep");
    }
}

// The inverse of SweepMeasureName: the text must match a name exactly, and any other text gives no
// measure.
std::optional<TSweepMeasure> SweepMeasureOf(std::string_view Text)
{
    for (TSweepMeasure Measure : AllSweepMeasures)
        if (Text == SweepMeasureName(Measure))
            return Measure;
    return std::nullopt;
}

const char* SweepMeasureName(TSweepMeasure Measure)
{
    switch (Measure) {
    case TSweepMeasure::Developed: return "developed";
    case TSweepMeasure::Filled: return "filled";
    case TSweepMeasure::Steps: return "steps";
    case TSweepMeasure::Settled: return "settled";
    case TSweepMeasure::Period: return "period";
    }
    return "";
}

// Returns the reason why the sweep cannot be drawn, or an empty text when it can.
std::string SweepPictureRefusal(const TSweepAxes& Axes, std::string_view Option)
{
    const std::size_t T = Axes.Thresholds.size(), D = Axes.DeathAges.size();
    if (T >= 2 && D >= 2)
        return {};
    return std::string(Option) + " needs at least two thresholds and two death ages; this sweep has " +
           std::to_string(T) + (T == 1 ? " threshold and " : " thresholds and ") + std::to_string(D) +
           (D == 1 ? " death age" : " death ages");
}

std::optional<TSweepValue> SweepValueOf(std::string_view Text)
{
    for (TSweepValue Value : {TSweepValue::Mean, TSweepValue::HalfWidth})
        if (Text == SweepValueName(Value))
            return Value;
    return std::nullopt;
}

const char* SweepValueName(TSweepValue Value)
{
    return Value == TSweepValue::HalfWidth ? "halfwidth" : "mean";
}

// Goes through the records once, cell by cell, and builds counts, distinct errors, the shown value
// and the statistics together. The check comes first because the grouping trusts the run numbers
// and their order.
TPhaseDiagram PhaseDiagramOf(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes, TSweepMeasure Measure,
                             TSweepValue Shown, bool Settling)
{
    CheckSweep(Records, Axes);
    TPhaseDiagram Diagram;
    Diagram.Measure = Measure;
    Diagram.Shown = Shown;
    Diagram.Settling = Settling;
    Diagram.Axes = Axes;
    const std::size_t S = Axes.SeedCount;
    Diagram.Cells.resize(Axes.Thresholds.size() * Axes.DeathAges.size());
    // Each cell's runs are consecutive records: all its seeds', or (SeedsVary) those it ran.
    std::size_t Begin = 0;
    for (std::size_t c = 0; c < Diagram.Cells.size(); ++c) {
        TPhaseCell& Cell = Diagram.Cells[c];
        std::size_t End = Begin;
        // Run numbers start at 1, so with S = 4 runs 1 to 4 fall in cell 0 and 5 to 8 in cell 1. A
        // cell without records ends where it begins and keeps zero runs.
        while (End < Records.size() && (Records[End].Run.Number - 1) / S == c)
            ++End;
        std::int64_t Sum = 0;
        for (std::size_t r = Begin; r < End; ++r) {
            const TRunRecord& Record = Records[r];
            ++Cell.Runs;
            if (Record.Ending == TRunEnd::Error) {
                ++Cell.Failed;
                // Each distinct error text is stored once for the whole diagram; a cell keeps only
                // the index of the first one it met.
                auto Known = std::find(Diagram.Errors.begin(), Diagram.Errors.end(), Record.Error);
                if (Known == Diagram.Errors.end())
                    Known = Diagram.Errors.insert(Known, Record.Error);
                if (Cell.FirstError < 0)
                    Cell.FirstError = int(Known - Diagram.Errors.begin());
                // A failed run adds nothing to the sum or to the counts of runs that never filled
                // or settled.
                continue;
            }
            if (!Record.FilledStep)
                ++Cell.NeverFilled;
            if (Settling && !Record.SettledStep)
                ++Cell.NeverSettled;
            if (const auto Value = MeasureOf(Record, Measure))
                Sum += *Value;
        }
        const int Counted = Cell.Runs - Cell.Failed;
        // One run that never filled or settled withholds the cell's mean, since an average over
        // the others would pass for all of them. With settling untracked, its measures get no
        // value at all.
        const bool SomeNever = Measure == TSweepMeasure::Filled ? Cell.NeverFilled > 0
                               : NeedsSettling(Measure)        ? !Settling || Cell.NeverSettled > 0
                                                               : false;
        // Failed runs leave the divisor too: of four runs, one failed and the others at 10, 12 and
        // 17, the value is 39 / 3 = 13. A cell whose runs all failed stays empty.
        if (Counted > 0 && !SomeNever)
            Cell.Value = double(Sum) / double(Counted);
        // Runs alike are one run made again: no replicates, no interval of width 0.
        Cell.Stats = CellStats(Records.data() + Begin, Axes.SeedsAlike ? std::min<std::size_t>(End - Begin, 1) : End - Begin,
                               Axes.SeedsVary ? Axes.SizedBy : std::nullopt);
        // Moved on only after the statistics have read the cell's records from Begin.
        Begin = End;
        // The half-width where the mean is shown at all, so "filled" keeps its rule that a
        // number means every seed filled the grid.
        if (Shown == TSweepValue::HalfWidth && Cell.Value) {
            // The measure's place in AllSweepMeasures is also its place in Cell.Stats, as
            // CellStats fills it.
            const auto Index = std::find(std::begin(AllSweepMeasures), std::end(AllSweepMeasures), Measure) -
                               std::begin(AllSweepMeasures);
            Cell.Value = Cell.Stats[std::size_t(Index)].HalfWidth;
        }
    }
    return Diagram;
}

std::string PhaseDiagramCsv(const TPhaseDiagram& Diagram)
{
    // The header and the rows below must list the same columns in the same order. The cell's own
    // value comes before the statistics, and never_settled is last, left empty when settling was
    // not tracked.
    std::string Csv = std::string("threshold,death_age,runs,failed,never_filled,") + SweepMeasureName(Diagram.Measure) +
                      (Diagram.Shown == TSweepValue::HalfWidth ? "_halfwidth" : "") + StatsCsvHeader() +
                      ",never_settled\n";
    const TSweepAxes& Axes = Diagram.Axes;
    for (std::size_t t = 0; t < Axes.Thresholds.size(); ++t)
        for (std::size_t d = 0; d < Axes.DeathAges.size(); ++d) {
            const TPhaseCell& Cell = Diagram.Cell(t, d);
            Csv += CsvField(Axes.Thresholds[t]) + ',' + CsvField(Axes.DeathAges[d]) + ',' + std::to_string(Cell.Runs) +
                   ',' + std::to_string(Cell.Failed) + ',' + std::to_string(Cell.NeverFilled) + ',' +
                   (Cell.Value ? ShortestText(*Cell.Value) : std::string()) + StatsCsv(Cell.Stats, Diagram.Settling) + ',' +
                   (Diagram.Settling ? std::to_string(Cell.NeverSettled) : std::string()) + '\n';
        }
    return Csv;
}

// Replaces the record's picture with its thumbnail. A picture that already fits, or whose size
// does not match its sides, is left as it is.
void ShrinkPicture(TRunRecord& Record)
{
    const int k = ShrinkFactor(Record);
    if (!HasPicture(Record) || k <= 1)
        return;
    // The sides change only after the pixels are shrunk, because Shrunk reads the old width and
    // height from the record.
    Record.Picture = Shrunk(Record, k);
    Record.PictureWidth = ShrunkSide(Record.PictureWidth, k);
    Record.PictureHeight = ShrunkSide(Record.PictureHeight, k);
}
