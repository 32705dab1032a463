/*
 * Checks, runs and records one model run, and makes keys and hashes by which equal inputs are
 * recognised. The checks and keys read the parameter texts with the simulation's conversions and
 * run nothing; a text those refuse becomes its own key. RunModel copies the parameters into the
 * model's settings, steps the model while calling the caller's hooks, and gathers the outcome in a
 * record, turning standard exceptions into an error ending.
 */
#include "study/Run.h"

#include "simulation/Convert.h"
#include "study/Sha256.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>

std::string EndingText(const TRunRecord& Record)
{
    switch (Record.Ending) {
    case TRunEnd::AutomaticStop:
        return "automatic stop";
    case TRunEnd::StepLimit:
        return "step limit";
    default:
        return Record.Error;
    }
}

std::optional<std::int32_t> DeathAgeValue(const std::string& Text)
{
    try {
        return StrToInt(Text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string ThresholdKey(const std::string& Text, const std::string& Separator)
{
    try {
        // The step reads the text under the mode in force: to nearest before the first step gets
        // past its threshold, toward zero after.
        TRoundingGuard Guard(TRounding::ToNearest);
        const double Nearest = StrToFloat(Text, Separator);
        Guard.Apply(TRounding::TowardZero);
        const double TowardZero = StrToFloat(Text, Separator);
        char Key[64];
        // %a writes a double exactly, so two keys match only when both readings do. With 0,5 both
        // readings give 0x1p-1; a decimal that no double holds, such as 0,1, can differ in its
        // last digit between them.
        std::snprintf(Key, sizeof Key, "%a %a", Nearest, TowardZero);
        return Key;
    } catch (const std::exception&) {
        return "text " + Text;
    }
}

std::string DeathAgeKey(const std::string& Text)
{
    const std::optional<std::int32_t> Value = DeathAgeValue(Text);
    return Value ? std::to_string(*Value) : "text " + Text;
}

// The separator acts only through the threshold's key. The grid and Steps are left out, so keys
// compare runs that share those. Threshold 0,5 read with a comma, death age 20, aging on and
// random off give the lines "0x1p-1 0x1p-1", "20", an empty one and "on off".
std::string RunKey(const TRunParameters& Run)
{
    return ThresholdKey(Run.ThreshText, Run.Separator) + "\n" + DeathAgeKey(Run.DeathText) + "\n" +
           (Run.Random && Run.Seed ? std::to_string(*Run.Seed) : std::string()) + "\n" + (Run.Aging ? "on" : "off") +
           (Run.Random ? " on" : " off");
}

std::optional<std::pair<std::string, std::string>> OneValueTwice(const std::vector<std::string>& Texts, bool Threshold,
                                                                 const std::string& Separator)
{
    std::map<std::string, const std::string*> Seen;
    for (const std::string& Text : Texts) {
        // emplace keeps the first entry, so for a known key At leads to the earlier text: death
        // ages 20, 30, 0x14 give the pair 20 and 0x14. The map points into Texts; the returned
        // pair holds copies.
        const auto [At, New] = Seen.emplace(Threshold ? ThresholdKey(Text, Separator) : DeathAgeKey(Text), &Text);
        if (!New)
            return std::pair{*At->second, Text};
    }
    return std::nullopt;
}

std::string StepsRequiredReason(const std::string& DeathText, bool FromState, std::int32_t StartStep)
{
    const std::optional<std::int32_t> Value = DeathAgeValue(DeathText);
    if (!Value || *Value == 0)
        return {};
    if (*Value < 0 && !FromState)
        return "the death age '" + DeathText + "' never stops the run by itself";
    // The age must lie beyond the start: from step 50, an age of 50 gets a reason and 51 does not.
    // A negative age with a loaded state also arrives here, since the test above lets it by.
    if (FromState && *Value <= StartStep)
        return "the loaded state is at step " + std::to_string(StartStep) + ", not before the death age '" + DeathText + "'";
    return {};
}

std::string GridRefusal(std::int64_t Cols, std::int64_t Rows)
{
    if (Cols >= 1 && Cols <= MaxGridSide && Rows >= 1 && Rows <= MaxGridSide)
        return {};
    return "a grid of " + std::to_string(Cols) + "x" + std::to_string(Rows) + " is outside 1 to " +
           std::to_string(MaxGridSide) + " columns and rows";
}

TRunRecord RunModel(const TRunParameters& Parameters, const TRunOptions& Options)
{
    TRunRecord Record;
    Record.Run = Parameters;
    TRunSettings Settings;
    Settings.Input = TStepInput{Parameters.ThreshText, Parameters.DeathText, Parameters.Aging, Parameters.Separator};
    Settings.Random = Parameters.Random;
    Settings.Seed = Parameters.Seed.value_or(Options.FallbackSeed);
    Settings.ColCount = Parameters.ColCount;
    Settings.RowCount = Parameters.RowCount;
    Settings.StepLimit = Parameters.Steps;
    // The record's totals of cells born and died (the step counts them as it goes).
    Settings.CountSteps = true;
    Settings.MeanPotential = Options.MeanPotential;
    Settings.TrackFilled = Options.TrackFilled;
    // The loop below ends a settled run by Run.Period(), so UntilSettled needs tracking even where
    // TrackSettling is off.
    Settings.TrackSettling = Options.TrackSettling || Options.UntilSettled;
    Settings.Threads = Options.Threads;
    Settings.TrackThresholdClass = Options.ThresholdClass;
    try {
        TModelRun Run(Settings);
        if (Options.State)
            ApplyState(*Options.State, Run.Sim);
        Run.Begin();
        if (Options.Started)
            Options.Started(Run);
        // Stop is asked first, so a true answer runs no further step, and none at all if it is
        // true at once.
        while (!(Options.Stop && Options.Stop()) && Run.Step()) {
            Record.Born += Run.Counts().Born;
            Record.Died += Run.Counts().Died;
            if (Options.Stepped)
                Options.Stepped(Run);
            if (Options.UntilSettled && Run.Period())
                break;
        }
        Record.StepsRun = Run.StepsRun();
        Record.Developed = Run.Counts().Developed;
        Record.FilledStep = Run.FilledStep();
        Record.SettledStep = Run.SettledStep();
        Record.Period = Run.Period().value_or(0);
        if (Options.ThresholdClass)
            Record.Class = Run.Sim.ThresholdClass();
        if (Options.KeepPicture) {
            Record.PictureWidth = Run.PictureWidth();
            Record.PictureHeight = Run.PictureHeight();
            Record.Picture = Run.GreyPicture();
        }
        if (Run.End() == TRunEnd::Error) {
            Record.Ending = TRunEnd::Error;
            Record.Error = Run.Error();
            return Record;
        }
        Record.Ending = Run.End() == TRunEnd::AutomaticStop ? TRunEnd::AutomaticStop : TRunEnd::StepLimit;
        // Settling outranks the other endings, even when the step that confirmed the repeat was
        // also the last one allowed.
        if (Options.UntilSettled && Run.Period())
            Record.Ending = TRunEnd::Settled;
        if (Options.Ended)
            Options.Ended(Run);
    } catch (const std::exception& Failure) {
        // Fields filled before the exception keep their values, so a throw from Ended turns a
        // finished record into an error with its counts intact.
        Record.Ending = TRunEnd::Error;
        Record.Error = Failure.what();
    }
    return Record;
}

std::string StateContentSha256(const TSavedState& State)
{
    // The 80-bit reals' ten bytes of value (the rest is padding, whatever the compiler left there).
    static_assert(std::numeric_limits<long double>::digits == 64);
    constexpr std::size_t RealBytes = 10;
    TSha256 Hash;
    Hash.Add("grid " + std::to_string(State.ColCount) + " " + std::to_string(State.RowCount) + "\nstep " +
             std::to_string(State.StepCount) + "\nrounding " +
             (State.Rounding == TRounding::ToNearest ? "to-nearest" : "toward-zero") + "\ncells\n");
    for (const TSavedCell& Cell : State.Cells) {
        // Two reals of 10 bytes and four whole numbers of 4 make 36 bytes a cell. Field order and
        // width are part of the hashed content, so changing either changes the hash of a state
        // with cells.
        char Bytes[2 * RealBytes + 4 * sizeof(std::int32_t)];
        char* At = Bytes;
        for (const long double* Real : {&Cell.Potential, &Cell.Next}) {
            std::memcpy(At, Real, RealBytes);
            At += RealBytes;
        }
        for (const std::int32_t Whole : {Cell.State, Cell.BirthStep, Cell.Age, Cell.Shade}) {
            std::memcpy(At, &Whole, sizeof Whole);
            At += sizeof Whole;
        }
        Hash.Add(Bytes, std::size_t(At - Bytes));
    }
    return Hash.Hex();
}
