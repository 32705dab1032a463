/*
 * Covers a threshold range by running the model, reading how far the outcome's class reaches, and
 * running again just above it. RunAtlas has AtlasRange check the ends, cuts the range into parts,
 * and lets RunPool walk them, each part filling its own list. The lists are joined in order only
 * after the pool is done, which is where a class found from both sides of a cut is dropped.
 * AtlasTransitions then compares neighbours in such a list.
 */
#include "study/Atlas.h"

#include "simulation/Convert.h"
#include "study/Pool.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

std::pair<long double, long double> AtlasRange(const TAtlasSpec& Spec)
{
    // Both readings of the text must succeed; the extended one is returned, since the walk steps
    // in extended values.
    const auto Value = [&](const std::string& Text) {
        const std::optional<long double> X = ThresholdReal(Text, Spec.Run.Separator);
        if (!X || !ThresholdValue(Text, Spec.Run.Separator))
            throw std::invalid_argument("the atlas' threshold '" + Text + "' is no threshold the model reads with the separator '" +
                                        Spec.Run.Separator + "'");
        return *X;
    };
    const long double From = Value(Spec.From), To = Value(Spec.To);
    if (From > To)
        throw std::invalid_argument("the atlas' range " + Spec.From + ":" + Spec.To + " runs downwards: give the lower threshold first");
    return {From, To};
}

namespace {

// One part of the range walked: its classes in order, and whether it reached its top.
struct TPart {
    long double Low = 0, High = 0;
    std::vector<TRunRecord> Classes;
    bool Done = false;
};

} // namespace

TAtlas RunAtlas(const TAtlasSpec& Spec, const TRunOptions& Options, const std::function<void(const TRunRecord&)>& Ran)
{
    const auto [From, To] = AtlasRange(Spec);
    // The cuts, in extended arithmetic rounded to nearest: the same for every walk of this range.
    const std::size_t Count = std::max<std::size_t>(Spec.Jobs, 1);
    std::vector<TPart> Parts(Count);
    {
        TRoundingGuard Nearest(TRounding::ToNearest);
        long double Low = From;
        for (std::size_t k = 0; k < Count; ++k) {
            // The last part ends at To itself, so rounding cannot lose the top of the range. From
            // 0 to 8 in four parts, the tops are 2, 4, 6 and 8.
            const long double High = k + 1 == Count ? To : From + (To - From) * static_cast<long double>(k + 1) / static_cast<long double>(Count);
            Parts[k].Low = Low;
            Parts[k].High = std::max(High, Low);
            // The next part starts one extended value higher, so no value lies between two parts
            // and none belongs to both.
            Low = std::nextafter(Parts[k].High, std::numeric_limits<long double>::infinity());
        }
    }
    TRunOptions Tracked = Options;
    // The walk needs each run's class to know where to run next, so tracking is forced on.
    Tracked.ThresholdClass = true;
    std::atomic<std::size_t> Runs{0};
    const auto Walk = [&](std::size_t k) {
        // Each call writes only to its own part, so the parts need no lock; the run counter they
        // share is atomic.
        TPart& Part = Parts[k];
        if (Part.Low > Part.High) {
            Part.Done = true;
            return;
        }
        long double X = Part.Low;
        for (std::size_t Own = 0; Own < Spec.MaxRuns; ++Own) {
            ++Runs;
            TRunParameters Run = Spec.Run;
            Run.ThreshText = ThresholdEndText(X, Run.Separator);
            TRunRecord Record = RunModel(Run, Tracked);
            // A run refused before its first step compared nothing: it is the whole axis' run.
            if (!Record.Class)
                Record.Class = TThresholdClass{};
            if (!Record.Class->Contains(X))
                throw std::runtime_error("the run at the threshold " + Run.ThreshText + " found a class that does not hold it");
            if (Ran)
                Ran(Record);
            // Read before the record is moved into the list.
            const long double Top = Record.Class->High;
            Part.Classes.push_back(std::move(Record));
            if (Top >= Part.High) {
                Part.Done = true;
                return;
            }
            X = std::nextafter(Top, std::numeric_limits<long double>::infinity());
        }
    };
    RunPool(Count, Spec.Jobs, Walk, TPoolControl{});

    TAtlas Atlas;
    Atlas.Runs = Runs.load();
    // The classes in order, each once, up to the bound: the first part that did not reach its top,
    // or a class beyond the bound, ends the atlas.
    bool Whole = true;
    for (TPart& Part : Parts) {
        for (TRunRecord& Record : Part.Classes) {
            if (!Atlas.Classes.empty()) {
                const TThresholdClass& Last = *Atlas.Classes.back().Class;
                // The class that holds a cut is found from both sides of it.
                if (Record.Class->Low == Last.Low && Record.Class->High == Last.High)
                    continue;
                // Neighbouring classes must be adjacent extended values; a gap or an overlap would
                // make the atlas wrong, so it throws.
                if (Record.Class->Low != std::nextafter(Last.High, std::numeric_limits<long double>::infinity()))
                    throw std::runtime_error("the classes at the thresholds " + Atlas.Classes.back().Run.ThreshText + " and " +
                                             Record.Run.ThreshText + " do not meet end to end");
            }
            // Tested after duplicates are dropped and before adding, so a range of exactly MaxRuns
            // classes still counts as whole.
            if (Atlas.Classes.size() == Spec.MaxRuns) {
                Whole = false;
                break;
            }
            Record.Run.Number = Atlas.Classes.size() + 1;
            Atlas.Classes.push_back(std::move(Record));
        }
        // Classes of later parts would not join on to a part that stopped early, so they are left
        // out.
        if (!Whole || !Part.Done) {
            Whole = false;
            break;
        }
    }
    Atlas.Stopped = !Whole;
    // The last class may reach beyond the range, so To caps it.
    Atlas.Covered = Atlas.Classes.empty() ? From : std::min(To, Atlas.Classes.back().Class->High);
    return Atlas;
}

std::vector<TAtlasTransition> AtlasTransitions(const std::vector<TRunRecord>& Classes, TSweepMeasure Measure)
{
    // The transitions point into Classes, which must outlive them and not be resized meanwhile. A
    // missing value against a present one counts as a change, two missing ones do not.
    std::vector<TAtlasTransition> Transitions;
    for (std::size_t n = 1; n < Classes.size(); ++n)
        if (MeasuredValue(Classes[n - 1], Measure) != MeasuredValue(Classes[n], Measure))
            Transitions.push_back({&Classes[n - 1], &Classes[n]});
    return Transitions;
}
