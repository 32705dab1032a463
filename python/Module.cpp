// orvendale._core: the model for Python. A Model is one TModelRun without a picture; its fields are
// handed out as read-only numpy views into the model's own memory or copied at one moment (a
// snapshot, the greys a picture is made of), and sweep runs the study's runs on its worker pool.
// The package orvendale checks the parameters and hands the model texts. Long work runs with the
// interpreter's lock released.
#include "media/GifMovie.h"
#include "simulation/Convert.h"
#include "simulation/Run.h"
#include "simulation/StateFile.h"
#include "study/Atlas.h"
#include "study/Plan.h"
#include "study/Pool.h"
#include "study/Run.h"

#include "Version.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

static_assert(std::endian::native == std::endian::little, "the byte views read the low byte of each field first");
static_assert(sizeof(long double) == 16, "np.longdouble views need the 16-byte x86-64 long double");

namespace {

// How often a long run looks for Ctrl-C (and any other signal Python handles).
constexpr auto SignalCheckInterval = std::chrono::milliseconds(100);

// orvendale.ModelError (the package's orvendale._errors), taken when the module is imported.
PyObject* ModelErrorType = nullptr;

// ModelError with the model's message, a long quoted text in it shortened as the window's box
// shortens it.
[[noreturn]] void RaiseModelError(const std::string& Message)
{
    const std::string Text = ShortenedQuote(Message);
    const py::object Value = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(Text.data(), py::ssize_t(Text.size()), "replace"));
    if (!Value)
        throw py::error_already_set();
    PyErr_SetObject(ModelErrorType, Value.ptr());
    throw py::error_already_set();
}

// ModelError "line <n>: the <parameter> '<value>' of the file's run is refused: <reason>", for a
// parameter a state file records that the model would refuse; load_state adds the file's name.
[[noreturn]] void RaiseStateRunError(std::int32_t Line, const std::string& Parameter, const std::string& Value,
                                     const std::string& Reason)
{
    const std::string Shown = ShortenedQuote("'" + Value + "'");
    const py::object Error = py::reinterpret_borrow<py::object>(ModelErrorType)(
        "line " + std::to_string(Line) + ": the " + Parameter + " " + Shown + " of the file's run is refused: " + Reason,
        Parameter, Value);
    PyErr_SetObject(ModelErrorType, Error.ptr());
    throw py::error_already_set();
}

std::size_t FieldOffset(const TCell& Cell, const void* Field)
{
    return std::size_t(static_cast<const char*>(Field) - reinterpret_cast<const char*>(&Cell));
}

// One row of Model.series.
struct TSeriesRecord {
    std::int32_t Step, Developed, Born, Died;
    long double MeanPotential;
};

// A parameter's text: a str as it is; a number as Python writes it (repr), its full stop replaced by
// the separator, so that the model reads the same number.
std::string ParameterText(py::handle Value, const std::string& Separator, bool Real, const char* Name)
{
    if (py::isinstance<py::str>(Value)) {
        std::string Text = Value.cast<std::string>();
        // The model's messages end at a NUL (they are C strings), so a text with one would be
        // reported cut short; it is refused here, as Python refuses a path with one.
        if (Text.find('\0') != std::string::npos)
            throw py::value_error(std::string(Name) + " must not contain a NUL character");
        return Text;
    }
    if (!py::isinstance<py::bool_>(Value)) {
        // Integers of any kind (numpy's too) in decimal.
        if (PyIndex_Check(Value.ptr()))
            return py::str(py::int_(py::reinterpret_borrow<py::object>(Value))).cast<std::string>();
        if (Real && py::isinstance<py::float_>(Value)) {
            std::string Text = py::repr(py::float_(py::reinterpret_borrow<py::object>(Value))).cast<std::string>();
            const std::size_t Stop = Text.find('.');
            if (Stop != std::string::npos)
                Text.replace(Stop, 1, Separator);
            return Text;
        }
    }
    throw py::type_error(std::string(Name) + (Real ? " must be a str, an int or a float" : " must be a str or an int"));
}

std::pair<std::int32_t, std::int32_t> CheckedGrid(std::pair<std::int64_t, std::int64_t> Grid)
{
    if (!GridRefusal(Grid.first, Grid.second).empty())
        throw py::value_error("grid takes (columns, rows), each from 1 to " + std::to_string(MaxGridSide));
    return {std::int32_t(Grid.first), std::int32_t(Grid.second)};
}

// The separators a person can have, as the console program takes them.
void CheckSeparator(const std::string& Separator)
{
    if (Separator != "." && Separator != ",")
        throw py::value_error("separator must be '.' or ','");
}

// What the model says of a threshold text at the first step (rounding to nearest, where a text is
// refused if it is refused at all: narrowed toward zero no finite value overflows), as its error
// box shows it; none when it reads.
std::optional<std::string> ThresholdRefusal(const std::string& Text, const std::string& Separator)
{
    CheckSeparator(Separator);
    TRoundingGuard Nearest(TRounding::ToNearest);
    try {
        StrToFloat(Text, Separator);
        return std::nullopt;
    } catch (const std::runtime_error& Refused) {
        return ShortenedQuote(MessageWithFullStop(Refused.what()));
    }
}

// What the model says of a death age text at every step: not an integer, or 0, which the shade
// step divides by; none when it reads.
std::optional<std::string> DeathAgeRefusal(const std::string& Text)
{
    try {
        if (StrToInt(Text) == 0)
            return MessageWithFullStop("Floating point division by zero");
        return std::nullopt;
    } catch (const std::runtime_error& Refused) {
        return ShortenedQuote(MessageWithFullStop(Refused.what()));
    }
}

// Whether the model reads Text (full stop as separator) as exactly Value in 80 bits. The reading
// is narrowed to a double once upward and once downward: both give Value only when the 80-bit
// value is Value itself, since a double is exact in 80 bits.
bool ReadsExactly(const std::string& Text, double Value)
{
    const int Saved = std::fegetround();
    bool Exact = true;
    for (const int Mode : {FE_UPWARD, FE_DOWNWARD}) {
        std::fesetround(Mode);
        try {
            Exact = Exact && StrToFloat(Text, ".") == Value;
        } catch (const std::runtime_error&) {
            Exact = false;
        }
    }
    std::fesetround(Saved);
    return Exact;
}

// The text a threshold given as a number reaches the model as: the shortest (in significant digits)
// that the model reads into exactly that double. So the step's narrowing gives the number itself,
// under rounding to nearest and toward zero alike, as it would from the number's exact decimal
// expansion. Python's shortest text is not enough: "0.1" reads as the 80-bit value nearest to a
// tenth, which toward zero narrows to the double below 0.1. 21 significant digits always do.
std::string ThresholdText(double Value, const std::string& Separator)
{
    CheckSeparator(Separator);
    if (!std::isfinite(Value))
        throw py::value_error("threshold must be a finite number");
    char Buffer[64];
    std::string Text;
    for (int Digits = 1; Digits <= 40; ++Digits) {
        const std::to_chars_result Written =
            std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::general, Digits);
        Text.assign(Buffer, Written.ptr);
        if (ReadsExactly(Text, Value))
            break;
    }
    if (!ReadsExactly(Text, Value))
        throw std::logic_error("no text of the threshold reads back exactly");
    const std::size_t Stop = Text.find('.');
    if (Stop != std::string::npos)
        Text.replace(Stop, 1, Separator);
    return Text;
}

const char* RoundingName(TRounding Mode)
{
    return Mode == TRounding::ToNearest ? "to-nearest" : "toward-zero";
}

std::uint32_t DrawnSeed()
{
    return std::random_device{}();
}

// The state in the open file Fd, read by the console program's reader with the interpreter free:
// ValueError "line <n>: <reason>" for a file it refuses, OSError for one it cannot read.
TSavedState LoadedState(int Fd)
{
    const auto Runnable = [](std::int32_t Cols, std::int32_t Rows) {
        if (Cols <= MaxGridSide && Rows <= MaxGridSide)
            return std::string();
        return "the state is of a " + std::to_string(Cols) + "x" + std::to_string(Rows) + " grid, larger than " +
               std::to_string(MaxGridSide) + " a side";
    };
    std::string Reason;
    {
        py::gil_scoped_release Free;
        try {
            return ReadStateFile(Fd, std::int64_t(MaxGridSide) * MaxGridSide, Runnable);
        } catch (const std::runtime_error& Refused) {
            Reason = Refused.what();
        }
    }
    if (Reason.rfind("line ", 0) == 0)
        throw py::value_error(Reason);
    PyErr_SetString(PyExc_OSError, Reason.c_str());
    throw py::error_already_set();
}

py::array ReadOnly(py::array Array)
{
    py::detail::array_proxy(Array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return Array;
}

// The most threads one model's step may use: far more than the cores of any machine it runs on.
constexpr std::int32_t MaxThreads = 256;

// The model's lock as its holder has it, with the process that holds it noted while it does.
class THeld {
public:
    THeld() = default;
    THeld(std::mutex& Lock, std::atomic<pid_t>& HeldIn) : FLock(Lock), FHeldIn(&HeldIn) { HeldIn = getpid(); }
    THeld(THeld&& Other) noexcept : FLock(std::move(Other.FLock)), FHeldIn(std::exchange(Other.FHeldIn, nullptr)) {}
    THeld& operator=(THeld&&) = delete;
    // The note goes before the lock is let go.
    ~THeld()
    {
        if (FHeldIn)
            *FHeldIn = 0;
    }

private:
    std::unique_lock<std::mutex> FLock;
    std::atomic<pid_t>* FHeldIn = nullptr;
};

class TPyModel {
public:
    // With a state file, a parameter given as None (separator, aging, random: none) is the one the
    // file records of the run that made it, else the default of Model().
    // Given names the parameters the caller sets after the model is made from a state file: the
    // file's value of any other is checked here, as Model() checks one given.
    TPyModel(std::pair<std::int64_t, std::int64_t> Grid, py::handle Threshold, py::handle DeathAge,
             std::optional<std::string> GivenSeparator, std::optional<bool> Aging, std::optional<bool> Random,
             std::optional<std::uint32_t> Seed, bool Series, std::int32_t Threads, bool TrackSettling,
             std::optional<int> StateFile, const std::vector<std::string>& Given)
        : FSeries(Series), FThreads(Threads), FTrackSettling(TrackSettling)
    {
        if (GivenSeparator)
            CheckSeparator(*GivenSeparator);
        if (Threads < 1 || Threads > MaxThreads)
            throw py::value_error("threads must be a whole number from 1 to " + std::to_string(MaxThreads));
        // The open state file StateFile is read as the console program reads it, and gives the grid.
        TSavedState State;
        if (StateFile) {
            State = LoadedState(*StateFile);
            Grid = {State.ColCount, State.RowCount};
        }
        const TStateRun* Made = State.Run ? &*State.Run : nullptr;
        FLoadedRun = Made != nullptr;
        const auto Taken = [&](const char* Name) {
            return Made && std::find(Given.begin(), Given.end(), Name) == Given.end();
        };
        if (!GivenSeparator && Made && Made->Separator != "." && Made->Separator != ",")
            RaiseStateRunError(State.RunLine + 1, "separator", Made->Separator, "it must be '.' or ','");
        const std::string Separator = GivenSeparator ? *GivenSeparator : Made ? Made->Separator : std::string(",");
        FRandom = Random.value_or(Made && Made->Random);
        FSeed = Seed ? *Seed : Made && Made->Seed ? *Made->Seed : DrawnSeed();
        const bool FromFile = StateFile.has_value();
        const std::string ThreshText = FromFile && Threshold.is_none()
                                           ? (Made ? ThresholdWithSeparator(*Made, Separator) : "0" + Separator + "5")
                                           : ParameterText(Threshold, Separator, true, "threshold");
        const std::string DeathText = FromFile && DeathAge.is_none() ? (Made ? Made->DeathText : std::string("80"))
                                                                     : ParameterText(DeathAge, Separator, false, "death_age");
        // What the file's run gives is refused here, at its line, rather than by the first step.
        if (Taken("threshold"))
            if (const auto Refusal = ThresholdRefusal(ThreshText, Separator))
                RaiseStateRunError(State.RunLine, "threshold", ThreshText, "read with the separator '" + Separator + "', " + *Refusal);
        if (Taken("death_age"))
            if (const auto Refusal = DeathAgeRefusal(DeathText))
                RaiseStateRunError(State.RunLine + 2, "death_age", DeathText, *Refusal);
        const auto [Cols, Rows] = CheckedGrid(Grid);
        TRunSettings Settings;
        Settings.Input = TStepInput{ThreshText, DeathText, Aging.value_or(Made ? Made->Aging : true), Separator};
        Settings.Random = FRandom;
        Settings.Seed = FSeed;
        Settings.ColCount = Cols;
        Settings.RowCount = Rows;
        Settings.CountSteps = FSeries;
        Settings.Threads = Threads;
        // Settling costs a hash of the live cells every step: only a model that asks for it pays.
        Settings.TrackSettling = TrackSettling;
        FInput = Settings.Input;
        // A big grid takes a while to build and a big state to apply: other threads go on meanwhile.
        py::gil_scoped_release Free;
        FRun = std::make_unique<TModelRun>(Settings);
        if (StateFile)
            ApplyState(State, FRun->Sim);
        Restart();
    }

    // Holds the model for the caller; waits with the interpreter's lock released, so that a run on
    // another thread, which needs that lock now and then, can finish. A run's callback reads the
    // model its run holds (paused between two steps) without waiting for it, and must not change
    // it: Changing names what would, refused there with a RuntimeError.
    // A model held in a process that forked is held for ever in the child, whose copy of it stopped
    // wherever the holder was: the child is refused with a RuntimeError rather than left waiting.
    THeld Hold(const char* Changing = nullptr)
    {
        if (FCallbackThread.load() == std::this_thread::get_id()) {
            if (Changing)
                throw std::runtime_error(std::string(Changing) + " is refused in the callback of run(): the run holds "
                                         "the model (return False to stop the run, then change it)");
            return THeld();
        }
        if (const pid_t Holder = FHeldIn.load(); Holder != 0 && Holder != getpid())
            throw std::runtime_error("the model was in use on another thread when this process was forked from "
                                     "process " + std::to_string(Holder) + ": its copy here stopped there and cannot be "
                                     "used (make the model anew here, or fork before running models on threads)");
        py::gil_scoped_release Free;
        return THeld(FLock, FHeldIn);
    }

    // Steps with the interpreter free; Callback (not None) hears Self after every Every-th step of
    // this run and after its last, with the interpreter's lock, while the run holds the model.
    std::string Run(py::handle Self, std::optional<std::int64_t> Steps, bool PastStop, py::object Callback,
                    std::int64_t Every)
    {
        if (Steps && *Steps < 0)
            throw py::value_error("steps must not be negative");
        if (PastStop && !Steps)
            throw py::value_error("past_stop needs a number of steps");
        if (Every < 1)
            throw py::value_error("every must be 1 or more");
        const auto Lock = Hold("Model.run()");
        // Without a step limit the run ends at the automatic stop, which a death age at or behind
        // the step count never reaches. (A text that is no number is the step's to refuse.)
        if (!Steps && DeathAgeValue(FInput.DeathText).value_or(INT32_MAX) <= FRun->Sim.StepCount)
            throw py::value_error("steps is required: the model is at step " + std::to_string(FRun->Sim.StepCount) +
                                  ", not before the death age '" + FInput.DeathText + "'");
        std::string How = "step limit";
        bool Interrupted = false;
        std::optional<py::error_already_set> Raised;
        {
            py::gil_scoped_release Free;
            if (FRun->End() != TRunEnd::Running)
                FRun->Resume();
            auto Checked = std::chrono::steady_clock::now();
            for (std::int64_t Done = 0; !Steps || Done < *Steps;) {
                if (!FRun->Step())
                    break;
                ++Done;
                FStepCount.store(FRun->Sim.StepCount);
                if (FSeries)
                    FHistory.push_back(FRun->Counts());
                bool Last = Steps && Done == *Steps;
                if (FRun->End() == TRunEnd::AutomaticStop) {
                    if (!PastStop) {
                        How = "automatic stop";
                        Last = true;
                    } else {
                        FRun->Resume();
                    }
                }
                if (!Callback.is_none() && (Done % Every == 0 || Last)) {
                    if (FAgeViews.load() > 0)
                        FRun->Sim.SyncCells();
                    if (!Heard(Self, Callback, Raised)) {
                        if (!Raised)
                            How = "stopped";
                        break;
                    }
                    // The interpreter looked for signals while the callback ran.
                    Checked = std::chrono::steady_clock::now();
                }
                if (Last)
                    break;
                if (std::chrono::steady_clock::now() - Checked > SignalCheckInterval) {
                    Checked = std::chrono::steady_clock::now();
                    py::gil_scoped_acquire Gil;
                    if (PyErr_CheckSignals() != 0) {
                        Interrupted = true;
                        break;
                    }
                }
            }
            // A view of Age cannot tell the model when it is read: while one is alive its Ages are
            // paid after every run; else they stay owed until something reads them (SyncedSim).
            if (FAgeViews.load() > 0)
                FRun->Sim.SyncCells();
        }
        if (Raised)
            throw std::move(*Raised);
        if (Interrupted)
            throw py::error_already_set();
        if (FRun->End() == TRunEnd::Error)
            RaiseModelError(FRun->Error());
        return How;
    }

    void Setup(std::optional<bool> Random, std::optional<std::uint32_t> Seed, bool Fresh)
    {
        const auto Lock = Hold("Model.setup()");
        FRandom = Random.value_or(FRandom);
        FSeed = Seed ? *Seed : DrawnSeed();
        TSimulation& Sim = FRun->Sim;
        if (Fresh) {
            // A set-up as a new model makes it: the arithmetic back to nearest (which places the
            // centre seed of an odd side) and every Age 0, so the run is Model(seed=...)'s.
            Sim.SyncCells();
            for (TCell& Cell : Sim.Cells.Data())
                Cell.Age = 0;
            Sim.CellsWritten();
            Sim.Rounding = TRounding::ToNearest;
        }
        Sim.FixSeed(FSeed);
        Sim.StepCount = 0;
        Sim.ResetCells(FRandom);
        Restart();
    }

    // Puts a state file's text into the model (its grid must be the model's) and the series kept
    // with it: the model then goes on as the one that wrote them.
    // Settling, when given, is what the copied model knew of settling (SettlingText), which holds
    // for this one from the same cells under the same parameters.
    void Restore(const py::bytes& State, std::optional<py::array_t<TSeriesRecord>> Series,
                 std::optional<py::bytes> Settling)
    {
        char* Data = nullptr;
        py::ssize_t Size = 0;
        if (PyBytes_AsStringAndSize(State.ptr(), &Data, &Size) != 0)
            throw py::error_already_set();
        std::vector<TStepCounts> History;
        if (Series) {
            if (Series->ndim() != 1)
                throw py::value_error("the series must be one record per step");
            for (py::ssize_t n = 0; n < Series->shape(0); ++n) {
                const TSeriesRecord& Record = Series->at(n);
                History.push_back({Record.Step, Record.Developed, Record.Born, Record.Died, Record.MeanPotential});
            }
        }
        const auto Lock = Hold("Model._restore()");
        std::string Refusal;
        {
            py::gil_scoped_release Free;
            try {
                ReadState(std::string_view(Data, std::size_t(Size)), FRun->Sim);
                FRun->Sim.SyncCells();
            } catch (const std::runtime_error& Refused) {
                Refusal = Refused.what();
            }
        }
        if (!Refusal.empty())
            throw py::value_error("the state does not fit this model: " + Refusal);
        FRun->Begin();
        if (Settling && FTrackSettling) {
            try {
                FRun->RestoreSettling(std::string_view(*Settling));
            } catch (const std::invalid_argument& Refused) {
                throw py::value_error(std::string("the settling record does not fit this model: ") + Refused.what());
            }
        }
        FRun->Sim.TrackThresholdClass(FTrackClass);
        FStepCount.store(FRun->Sim.StepCount);
        FHistory = FSeries ? std::move(History) : std::vector<TStepCounts>();
    }

    // Every field of every cell and the step's scratch, copied into arrays of their own [row, column]
    // at one moment: (step_count, rounding, potential, next_potential, state, birth_step, age, shade).
    py::tuple Snapshot()
    {
        const auto Lock = Hold();
        TSimulation& Sim = FRun->Sim;
        const std::vector<py::ssize_t> Shape{py::ssize_t(Sim.RowCount), py::ssize_t(Sim.ColCount)};
        py::array_t<long double> Potential(Shape), Next(Shape);
        py::array_t<std::int32_t> State(Shape), BirthStep(Shape), Age(Shape), Shade(Shape);
        long double* PotentialOut = Potential.mutable_data();
        long double* NextOut = Next.mutable_data();
        std::int32_t* StateOut = State.mutable_data();
        std::int32_t* BirthStepOut = BirthStep.mutable_data();
        std::int32_t* AgeOut = Age.mutable_data();
        std::int32_t* ShadeOut = Shade.mutable_data();
        {
            py::gil_scoped_release Free;
            Sim.SyncCells();
            for (const TCell& Cell : Sim.Cells.Data()) {
                *PotentialOut++ = Cell.Potential;
                *StateOut++ = Cell.State();
                *BirthStepOut++ = Cell.BirthStep;
                *AgeOut++ = Cell.Age;
                *ShadeOut++ = Cell.Shade;
            }
            const auto& Scratch = Sim.NextPotential.Data();
            std::memcpy(NextOut, Scratch.data(), Scratch.size() * sizeof(long double));
        }
        return py::make_tuple(Sim.StepCount, RoundingName(Sim.Rounding), Potential, Next, State, BirthStep, Age, Shade);
    }

    // The grey each cell is drawn in (the low byte of its Shade), uint8 [row, column], a new array.
    py::array_t<std::uint8_t> Shades()
    {
        const auto Lock = Hold();
        const TSimulation& Sim = FRun->Sim;
        py::array_t<std::uint8_t> Grey({py::ssize_t(Sim.RowCount), py::ssize_t(Sim.ColCount)});
        std::uint8_t* Out = Grey.mutable_data();
        {
            py::gil_scoped_release Free;
            for (const TCell& Cell : Sim.Cells.Data())
                *Out++ = std::uint8_t(std::uint32_t(Cell.Shade) & 0xFFu);
        }
        return Grey;
    }

    // What every step reads from now on, changed at once.
    void SetInput(const std::string& Threshold, const std::string& DeathAge, bool Aging, const std::string& Separator)
    {
        CheckSeparator(Separator);
        Change([&](TStepInput& In) { In = TStepInput{Threshold, DeathAge, Aging, Separator}; });
    }

    // What the model knows of settling, as bytes for a copy of it (empty when it does not track it).
    py::bytes SettlingText()
    {
        const auto Lock = Hold();
        return py::bytes(FRun->SavedSettling());
    }

    py::bytes StateText()
    {
        std::string Text;
        {
            const auto Lock = Hold();
            py::gil_scoped_release Free;
            // The seed is the set-up's only where the set-up was random.
            Text = WriteState(FRun->Sim, TStateRun{FInput.ThreshText, FInput.DecimalSeparator, FInput.DeathText, FInput.Aging,
                                                   FRandom, FRandom ? std::optional<std::uint32_t>(FSeed) : std::nullopt,
                                                   std::string()});
        }
        // The bytes object is made with the interpreter's lock; its pages are filled without it.
        auto Bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, py::ssize_t(Text.size())));
        if (!Bytes)
            throw py::error_already_set();
        {
            py::gil_scoped_release Free;
            std::memcpy(PyBytes_AS_STRING(Bytes.ptr()), Text.data(), Text.size());
        }
        return Bytes;
    }

    // A view of one field of every cell, [row, column]: the cells lie row-major, sizeof(TCell) apart.
    // A view of Age (Ages) is owned by a token that counts it among the live ones (AgeViewOwner).
    py::array CellView(py::object Self, py::dtype Type, std::size_t Offset, bool Ages)
    {
        const auto Lock = Hold();
        const TSimulation& Sim = Ages ? SyncedSim() : FRun->Sim;
        const char* First = reinterpret_cast<const char*>(Sim.Cells.Data().data()) + Offset;
        const auto Cell = py::ssize_t(sizeof(TCell));
        return ReadOnly(py::array(Type, {py::ssize_t(Sim.RowCount), py::ssize_t(Sim.ColCount)},
                                  {Cell * Sim.ColCount, Cell}, First, Ages ? AgeViewOwner(Self) : Self));
    }

    py::array NextPotentialView(py::object Self)
    {
        const auto Lock = Hold();
        const TSimulation& Sim = FRun->Sim;
        const auto Real = py::ssize_t(sizeof(long double));
        return ReadOnly(py::array(py::dtype::of<long double>(), {py::ssize_t(Sim.RowCount), py::ssize_t(Sim.ColCount)},
                                  {Real * Sim.ColCount, Real}, Sim.NextPotential.Data().data(), Self));
    }

    py::object Series()
    {
        const auto Lock = Hold();
        if (!FSeries)
            return py::none();
        py::array_t<TSeriesRecord> Records(py::ssize_t(FHistory.size()));
        TSeriesRecord* Out = Records.mutable_data();
        for (const TStepCounts& Counts : FHistory)
            *Out++ = {Counts.Step, Counts.Developed, Counts.Born, Counts.Died, Counts.MeanPotential};
        return Records;
    }

    // Read without the model's lock, so a run on another thread never makes it wait.
    std::int32_t StepCount() const { return FStepCount.load(); }
    std::pair<std::int32_t, std::int32_t> Grid() const { return {FRun->Sim.ColCount, FRun->Sim.RowCount}; }
    std::optional<std::int32_t> SettledStep()
    {
        CheckTracked("settled_step");
        const auto Lock = Hold();
        return FRun->SettledStep();
    }
    std::optional<std::int32_t> Period()
    {
        CheckTracked("period");
        const auto Lock = Hold();
        return FRun->Period();
    }
    bool TrackSettling() const { return FTrackSettling; }
    std::string Rounding()
    {
        const auto Lock = Hold();
        return RoundingName(FRun->Sim.Rounding);
    }

    std::string Threshold() const { return FInput.ThreshText; }
    std::string DeathAge() const { return FInput.DeathText; }
    std::string Separator() const { return FInput.DecimalSeparator; }
    bool Aging() const { return FInput.Aging; }
    bool Random() const { return FRandom; }
    std::uint32_t Seed() const { return FSeed; }
    bool RecordsSeries() const { return FSeries; }
    std::int32_t Threads() const { return FThreads; }
    bool LoadedRun() const { return FLoadedRun; }

    void SetRandom(bool Value)
    {
        const auto Lock = Hold("setting Model.random");
        FRandom = Value;
    }

private:
    // The model with every cell's fields exact: the Ages that the step's skipped blocks owe are paid
    // first (TSimulation::SyncCells). Whatever hands out Ages goes through here, holding the lock;
    // the other fields and the picture are always exact, and a run leaves Ages owed.
    TSimulation& SyncedSim()
    {
        FRun->Sim.SyncCells();
        return FRun->Sim;
    }

    // The owner of an Age view and of every array numpy makes from it (their base): it keeps the
    // model alive and counts in FAgeViews until numpy lets go of it.
    py::capsule AgeViewOwner(py::object Self)
    {
        struct TOwner {
            py::object Model;
            TPyModel* Counted;
        };
        auto Owner = std::make_unique<TOwner>(TOwner{std::move(Self), this});
        py::capsule Token(Owner.get(), [](void* Gone) {
            const std::unique_ptr<TOwner> Owner(static_cast<TOwner*>(Gone));
            --Owner->Counted->FAgeViews;
        });
        Owner.release();
        ++FAgeViews;
        return Token;
    }

    template <typename TEdit>
    void Change(TEdit Edit)
    {
        TStepInput Input = FInput;
        Edit(Input);
        const auto Lock = Hold("changing a parameter");
        FInput = Input;
        FRun->SetInput(FInput);
        // The class held for the steps of the texts before: it starts again.
        FRun->Sim.TrackThresholdClass(FTrackClass);
    }

public:
    // Whether the steps from now on bound the threshold's comparisons, starting afresh.
    void TrackThresholdClass(bool On)
    {
        const auto Lock = Hold("tracking the threshold class");
        FTrackClass = On;
        FRun->Sim.TrackThresholdClass(On);
    }
    bool TrackingThresholdClass() const { return FTrackClass; }
    // The class of the steps since the last set-up (or loaded state, or change of a parameter), as
    // the texts of its ends with the model's separator.
    std::pair<std::string, std::string> ThresholdClass()
    {
        if (!FTrackClass)
            throw py::value_error("threshold_class is not tracked: make the model with track_threshold_class=True");
        const auto Lock = Hold();
        const TThresholdClass Class = FRun->Sim.ThresholdClass();
        return {ThresholdEndText(Class.Low, FInput.DecimalSeparator), ThresholdEndText(Class.High, FInput.DecimalSeparator)};
    }

private:

    void CheckTracked(const char* Name) const
    {
        if (!FTrackSettling)
            throw py::value_error(std::string(Name) + " is not tracked: make the model with track_settling=True");
    }

    // Calls Callback(Self) with the interpreter's lock, the model marked as its run's to read from
    // this thread; false when the run stops there: the callback returned a false value (not None),
    // or raised, which Raised then holds.
    bool Heard(py::handle Self, const py::object& Callback, std::optional<py::error_already_set>& Raised)
    {
        py::gil_scoped_acquire Gil;
        struct TReading {
            std::atomic<std::thread::id>& Thread;
            explicit TReading(std::atomic<std::thread::id>& Thread) : Thread(Thread) { Thread = std::this_thread::get_id(); }
            ~TReading() { Thread = std::thread::id(); }
        } Reading(FCallbackThread);
        try {
            const py::object Answer = Callback(Self);
            if (Answer.is_none())
                return true;
            const int True = PyObject_IsTrue(Answer.ptr());
            if (True < 0)
                throw py::error_already_set();
            return True != 0;
        } catch (py::error_already_set& Error) {
            Raised.emplace(std::move(Error));
            return false;
        }
    }

    // Counting starts afresh from the grid as it is (after a set-up or a loaded state).
    void Restart()
    {
        FRun->Begin();
        FRun->Sim.TrackThresholdClass(FTrackClass);
        FStepCount.store(FRun->Sim.StepCount);
        FRun->Sim.SyncCells();
        FHistory.clear();
        if (FSeries)
            FHistory.push_back(FRun->Counts());
    }

    std::mutex FLock;
    // The process whose thread holds FLock (Hold), 0 while none does.
    std::atomic<pid_t> FHeldIn = 0;
    std::unique_ptr<TModelRun> FRun;
    TStepInput FInput;
    bool FRandom = false;
    std::uint32_t FSeed = 0;
    // Whether the state file the model was made from records the run that made it.
    bool FLoadedRun = false;
    bool FSeries;
    std::int32_t FThreads;
    bool FTrackSettling;
    bool FTrackClass = false;
    std::vector<TStepCounts> FHistory;
    // The step count as the last step (or set-up, or loaded state) left it, for readers that do
    // not wait for a run.
    std::atomic<std::int32_t> FStepCount = 0;
    // The thread of a run's callback while it is heard (Hold), none otherwise.
    std::atomic<std::thread::id> FCallbackThread{};
    // Age views alive (AgeViewOwner); changed with the interpreter's lock, read by runs without it.
    std::atomic<std::int64_t> FAgeViews = 0;
};

// Model.__new__ alone gives an object with room for a model but none in it; every entry point
// finds its model here, which refuses such an object (and anything that is no Model).
TPyModel* MadeOrNull(py::handle Self)
{
    const py::detail::type_info* Type = py::detail::get_type_info(typeid(TPyModel));
    if (!PyObject_TypeCheck(Self.ptr(), Type->type))
        throw py::type_error("not an orvendale.Model");
    auto* Instance = reinterpret_cast<py::detail::instance*>(Self.ptr());
    const py::detail::value_and_holder Value = Instance->get_value_and_holder(Type);
    return Value.holder_constructed() ? Value.value_ptr<TPyModel>() : nullptr;
}

TPyModel& Made(py::handle Self)
{
    if (TPyModel* Model = MadeOrNull(Self))
        return *Model;
    throw py::value_error("the Model was never made: its __init__ did not run");
}

// A method of the model for the bindings, called only on a model that was made.
template <typename TResult, typename... TArgs>
auto OnMade(TResult (TPyModel::*Method)(TArgs...))
{
    return [Method](py::handle Self, TArgs... Args) -> TResult { return (Made(Self).*Method)(std::forward<TArgs>(Args)...); };
}
template <typename TResult, typename... TArgs>
auto OnMade(TResult (TPyModel::*Method)(TArgs...) const)
{
    return [Method](py::handle Self, TArgs... Args) -> TResult { return (Made(Self).*Method)(std::forward<TArgs>(Args)...); };
}

// A run's record as a row of the console program's summary, with the numbers beside the texts.
py::dict SummaryRow(const TRunRecord& Record, const std::optional<std::pair<std::int32_t, std::string>>& Start)
{
    const auto Optional = [](const auto& Value) { return Value ? py::cast(*Value) : py::none(); };
    const TRunParameters& Run = Record.Run;
    py::dict Item;
    Item["run"] = Run.Number;
    Item["threshold"] = Run.ThreshText;
    Item["threshold_value"] = Optional(ThresholdValue(Run.ThreshText, Run.Separator));
    Item["death_age"] = Run.DeathText;
    Item["death_age_value"] = Optional(DeathAgeValue(Run.DeathText));
    Item["aging"] = Run.Aging ? "on" : "off";
    Item["random"] = Run.Random ? "on" : "off";
    Item["seed"] = Optional(Run.Seed);
    Item["columns"] = Run.ColCount;
    Item["rows"] = Run.RowCount;
    Item["steps"] = Record.StepsRun;
    Item["ending"] = EndingText(Record);
    Item["developed"] = Record.Developed;
    Item["filled_step"] = Optional(Record.FilledStep);
    Item["born"] = Record.Born;
    Item["died"] = Record.Died;
    Item["start_step"] = Start ? py::cast(Start->first) : py::none();
    Item["start_state_sha256"] = Start ? py::cast(Start->second) : py::none();
    Item["settled_step"] = Optional(Record.SettledStep);
    Item["period"] = Record.SettledStep ? py::cast(Record.Period) : py::none();
    // The run's threshold class, when tracked: its ends as the texts that read back to them.
    if (Record.Class) {
        Item["threshold_low"] = ThresholdEndText(Record.Class->Low, Run.Separator);
        Item["threshold_high"] = ThresholdEndText(Record.Class->High, Run.Separator);
    }
    return Item;
}

// The atlas of the thresholds From to To (study/Atlas.h) for every death age, then every seed: one
// row per class, numbered from 1, each with its class's ends as texts; and, when MaxRuns stopped a
// walk, the line that says so (else empty).
py::tuple Atlas(py::handle From, py::handle To, const std::vector<py::object>& DeathAges,
                std::vector<std::optional<std::uint32_t>> Seeds, std::optional<std::pair<std::int64_t, std::int64_t>> Grid,
                std::optional<std::int32_t> Steps, const std::string& Separator, bool Aging, bool Random, int Jobs,
                std::size_t MaxRuns, bool Settling)
{
    CheckSeparator(Separator);
    const auto [Cols, Rows] = CheckedGrid(Grid.value_or(std::pair<std::int64_t, std::int64_t>{101, 101}));
    if (Steps && *Steps < 0)
        throw py::value_error("steps must not be negative");
    if (Jobs < 1 || MaxRuns < 1)
        throw py::value_error("jobs and max_runs must be 1 or more");
    TAtlasSpec Spec;
    Spec.From = ParameterText(From, Separator, true, "threshold");
    Spec.To = ParameterText(To, Separator, true, "threshold");
    Spec.Jobs = std::size_t(Jobs);
    Spec.Run.Separator = Separator;
    Spec.Run.Aging = Aging;
    Spec.Run.Random = Random;
    Spec.Run.ColCount = Cols;
    Spec.Run.RowCount = Rows;
    Spec.Run.Steps = Steps;
    TRunOptions Options;
    Options.TrackSettling = Settling;
    std::vector<TRunRecord> Classes;
    std::string Stopped;
    std::size_t Runs = 0;
    for (const py::object& Death : DeathAges) {
        Spec.Run.DeathText = ParameterText(Death, Separator, false, "death_ages");
        for (std::optional<std::uint32_t> Seed : Seeds) {
            if (!Seed && Random)
                Seed = DrawnSeed();
            Spec.Run.Seed = Seed;
            Options.FallbackSeed = Seed.value_or(0);
            Spec.MaxRuns = MaxRuns - Classes.size();
            TAtlas Found;
            try {
                py::gil_scoped_release Free;
                Found = RunAtlas(Spec, Options);
            } catch (const std::invalid_argument& Refused) {
                throw py::value_error(Refused.what());
            }
            Runs += Found.Runs;
            for (TRunRecord& Record : Found.Classes) {
                Record.Run.Number = Classes.size() + 1;
                Classes.push_back(std::move(Record));
            }
            if (Found.Stopped) {
                Stopped = "stopped at max_runs " + std::to_string(MaxRuns) + " with " + std::to_string(Classes.size()) +
                          " classes found, every class up to the threshold " + ThresholdEndText(Found.Covered, Separator) +
                          " of death age " + Spec.Run.DeathText;
                break;
            }
        }
        if (!Stopped.empty())
            break;
    }
    py::list Items;
    for (const TRunRecord& Record : Classes)
        Items.append(SummaryRow(Record, std::nullopt));
    return py::make_tuple(Items, Stopped);
}

// The runs of a sweep: the product of the values, thresholds outermost, then death ages, then
// seeds, run on the study's worker pool; with Runs (first, last), only the runs so numbered of that
// plan (an executor's batch: none when last < first, which checks and counts the plan). Progress hears (done, total) as each run ends; Ctrl-C (or
// an exception of Progress) stops the taking of runs, lets those under way stop after their step,
// and raises with the finished runs' rows as the exception's rows.
py::tuple Sweep(const std::vector<py::object>& Thresholds, const std::vector<py::object>& DeathAges,
                std::vector<std::optional<std::uint32_t>> Seeds, std::optional<std::pair<std::int64_t, std::int64_t>> Grid,
                std::optional<std::int32_t> Steps, const std::string& Separator, bool Aging, bool Random, int Jobs,
                py::object Progress, std::optional<std::pair<py::bytes, std::string>> DesignFile,
                std::optional<int> StateFile, bool Settling, bool ThresholdClass,
                std::optional<std::pair<std::size_t, std::size_t>> Runs)
{
    CheckSeparator(Separator);
    auto [Cols, Rows] = CheckedGrid(Grid.value_or(std::pair<std::int64_t, std::int64_t>{101, 101}));
    if (Steps && *Steps < 0)
        throw py::value_error("steps must not be negative");
    if (Jobs < 1)
        throw py::value_error("jobs must be 1 or more");
    std::vector<std::string> ThreshTexts, DeathTexts;
    for (const py::object& Thresh : Thresholds)
        ThreshTexts.push_back(ParameterText(Thresh, Separator, true, "thresholds"));
    for (const py::object& Death : DeathAges)
        DeathTexts.push_back(ParameterText(Death, Separator, false, "death_ages"));
    if (ThreshTexts.empty() || DeathTexts.empty() || Seeds.empty())
        throw py::value_error("thresholds, death_ages and seeds each need a value");
    // A value given twice, or written two ways (0,5 and 0,50; 20 and 0x14), would run the same runs
    // twice.
    for (const auto& [Name, Texts] : {std::pair{"thresholds", &ThreshTexts}, std::pair{"death_ages", &DeathTexts}})
        if (const auto Twice = OneValueTwice(*Texts, Texts == &ThreshTexts, Separator))
            throw py::value_error(std::string(Name) + ": '" + Twice->second + "' is '" + Twice->first +
                                  "' again: a sweep runs each run once");
    for (std::size_t s = 0; s < Seeds.size(); ++s)
        if (Seeds[s] && std::find(Seeds.begin(), Seeds.begin() + std::ptrdiff_t(s), Seeds[s]) != Seeds.begin() + std::ptrdiff_t(s))
            throw py::value_error("seeds: " + std::to_string(*Seeds[s]) + " is given twice: a sweep runs each run once");
    // A state has its cells already: nothing of a set-up applies to it, and it gives the grid.
    std::optional<TSavedState> State;
    if (StateFile) {
        if (Random || Seeds.size() > 1 || Seeds.front())
            throw py::value_error("random and seeds do not apply to load_state: the loaded state's cells are the run's, "
                                  "no set-up is made");
        State = LoadedState(*StateFile);
        if (Grid && (Grid->first != State->ColCount || Grid->second != State->RowCount))
            throw py::value_error("grid (" + std::to_string(Grid->first) + ", " + std::to_string(Grid->second) +
                                  ") is not the loaded state's grid (" + std::to_string(State->ColCount) + ", " +
                                  std::to_string(State->RowCount) + ")");
        Cols = State->ColCount;
        Rows = State->RowCount;
        if (Steps && std::int64_t(State->StepCount) + *Steps > INT32_MAX)
            throw py::value_error("steps " + std::to_string(*Steps) + " from the loaded state's step " +
                                  std::to_string(State->StepCount) + " would pass step " + std::to_string(INT32_MAX));
    }
    // No seed given: one drawn seed serves every run, and none is named when nothing is random.
    for (std::optional<std::uint32_t>& Seed : Seeds)
        if (!Seed && Random)
            Seed = DrawnSeed();

    // The runs: a design's rows (the columns it lacks from the values given), or the product of
    // the values, thresholds outermost, then death ages, then seeds.
    std::vector<TRunParameters> Plan;
    if (DesignFile) {
        if (ThreshTexts.size() > 1 || DeathTexts.size() > 1 || Seeds.size() > 1)
            throw py::value_error("design takes one threshold, death age and seed, for the columns it lacks");
        TRunParameters Defaults;
        Defaults.ThreshText = ThreshTexts.front();
        Defaults.DeathText = DeathTexts.front();
        Defaults.Seed = Seeds.front();
        Defaults.Aging = Aging;
        Defaults.Separator = Separator;
        Defaults.Random = Random;
        try {
            Plan = ReadDesign(DesignFile->first, DesignFile->second, Defaults).Runs;
        } catch (const std::invalid_argument& Refused) {
            // The reader names the console program's option; Python's keyword is design.
            const std::string_view Reason = Refused.what();
            throw py::value_error(std::string(Reason.starts_with("--") ? Reason.substr(2) : Reason));
        }
    } else {
        // Every run has a seed (given, or drawn for random cells), or none has.
        const bool Seeded = Seeds.front().has_value();
        std::vector<std::string> SeedTexts;
        for (const std::optional<std::uint32_t>& Seed : Seeds) {
            if (Seed.has_value() != Seeded)
                throw py::value_error("seeds: None goes alone (no seed), not among seeds");
            SeedTexts.push_back(std::to_string(Seed.value_or(0)));
        }
        const TAxis ThreshAxis = TAxis::OfValues(TAxisKind::Threshold, ThreshTexts);
        const TAxis DeathAxis = TAxis::OfValues(TAxisKind::DeathAge, DeathTexts);
        const TAxis SeedAxis = TAxis::OfValues(TAxisKind::Seed, SeedTexts);
        for (std::size_t Number = 1; Number <= ThreshAxis.size() * DeathAxis.size() * SeedAxis.size(); ++Number)
            Plan.push_back(ProductRun(ThreshAxis, DeathAxis, SeedAxis, Number, Seeded, Aging, Random));
    }
    for (TRunParameters& Run : Plan) {
        Run.Separator = Separator;
        Run.ColCount = Cols;
        Run.RowCount = Rows;
        Run.Steps = Steps;
        if (const std::string Reason = StepsRequiredReason(Run.DeathText, bool(State), State ? State->StepCount : 0);
            !Steps && !Reason.empty())
            throw py::value_error("steps is required: " + Reason);
    }

    const std::size_t Total = Plan.size();
    if (Runs) {
        if (Runs->first < 1 || (Runs->second >= Runs->first && Runs->second > Total))
            throw py::value_error("runs (" + std::to_string(Runs->first) + ", " + std::to_string(Runs->second) +
                                  ") are not in the plan's runs 1 to " + std::to_string(Total));
        const std::size_t Begin = std::min(Runs->first - 1, Total);
        const std::size_t End = Runs->second >= Runs->first ? Runs->second : Begin;
        Plan = std::vector<TRunParameters>(Plan.begin() + std::ptrdiff_t(Begin), Plan.begin() + std::ptrdiff_t(End));
    }

    std::vector<TRunRecord> Records(Plan.size());
    // Whether each run ran to its end (not cut short by a stop).
    std::unique_ptr<std::atomic<bool>[]> Whole(new std::atomic<bool>[Plan.size()]);
    std::atomic<bool> Stop{false};
    std::optional<py::error_already_set> Raised;
    std::string Refusal;
    std::size_t Done = 0;
    TPoolControl Control;
    Control.Stop = [&] { return Stop.load(); };
    Control.Asked = "jobs=" + std::to_string(Jobs);
    Control.Note = [&](const std::string& Refused, std::size_t Started) {
        Refusal = Refused + ": the runs went on " + (Started ? std::to_string(Started) + " at a time" : std::string("one at a time"));
    };
    // Python is heard on this thread only, with the interpreter's lock.
    const auto Heard = [&](const auto& Call) {
        py::gil_scoped_acquire Gil;
        if (Raised)
            return;
        try {
            Call();
        } catch (py::error_already_set& Error) {
            Raised.emplace(std::move(Error));
            Stop = true;
        }
    };
    Control.Finished = [&](std::size_t) {
        ++Done;
        if (!Progress.is_none())
            Heard([&] { Progress(Done, Plan.size()); });
    };
    Control.Tick = [&] {
        Heard([] {
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
        });
    };
    const auto Work = [&](std::size_t n) {
        TRunOptions Options;
        Options.State = State ? &*State : nullptr;
        Options.Stop = [&] { return Stop.load(); };
        Options.TrackSettling = Settling;
        Options.ThresholdClass = ThresholdClass;
        Records[n] = RunModel(Plan[n], Options);
        Whole[n] = !Stop;
    };
    {
        py::gil_scoped_release Free;
        RunPool(Plan.size(), std::size_t(Jobs), Work, Control);
    }
    py::list Result;
    // Runs from a loaded state say where they started, as the console program's summary does.
    std::optional<std::pair<std::int32_t, std::string>> Start;
    if (State)
        Start.emplace(State->StepCount, StateContentSha256(*State));
    for (std::size_t n = 0; n < Records.size(); ++n)
        if (!Raised || Whole[n])
            Result.append(SummaryRow(Records[n], Start));
    if (Raised) {
        // The rows of the runs that finished go with the exception, so an interrupted sweep loses none.
        if (py::hasattr(Raised->value(), "__dict__"))
            Raised->value().attr("rows") = Result;
        throw *Raised;
    }
    return py::make_tuple(Result, Refusal.empty() ? py::object(py::none()) : py::object(py::str(Refusal)), Total);
}

} // namespace

PYBIND11_MODULE(_core, Module)
{
    Module.doc() = "The model's C++ core; use the package orvendale, which wraps it.";
    Module.attr("__version__") = ORVENDALE_VERSION;
    // A Python class of the package (its __init__ takes the message, parameter and value), kept for
    // the life of the process.
    ModelErrorType = py::object(py::module_::import("orvendale._errors").attr("ModelError")).release().ptr();
    Module.attr("ModelError") = py::reinterpret_borrow<py::object>(ModelErrorType);

    const TCell Probe;
    const std::size_t State = FieldOffset(Probe, &Probe.StateField());
    const std::size_t Potential = FieldOffset(Probe, &Probe.Potential);
    const std::size_t BirthStep = FieldOffset(Probe, &Probe.BirthStep);
    const std::size_t Age = FieldOffset(Probe, &Probe.Age);
    const std::size_t Shade = FieldOffset(Probe, &Probe.Shade);
    PYBIND11_NUMPY_DTYPE_EX(TSeriesRecord, Step, "step", Developed, "developed", Born, "born", Died, "died",
                            MeanPotential, "mean_potential");

    const auto Field = [Age](py::dtype Type, std::size_t Offset) {
        return [Type, Offset, Age](py::object Self) { return Made(Self).CellView(Self, Type, Offset, Offset == Age); };
    };
    const py::dtype Int32 = py::dtype::of<std::int32_t>();

    py::class_<TPyModel>(Module, "Model", R"doc(The model of one grid: the window's model without the window.

Arrays are indexed [row, column] as numpy expects (the model's own Cells[j][i] is column first).
Every array property here is a read-only view into the model's memory, never a copy: it follows
later steps, and it keeps the model alive while it exists. Do not read a view while run() works
on the same model in another thread.)doc")
        .def(py::init<std::pair<std::int64_t, std::int64_t>, py::handle, py::handle, std::optional<std::string>,
                      std::optional<bool>, std::optional<bool>,
                      std::optional<std::uint32_t>, bool, std::int32_t, bool, std::optional<int>,
                      const std::vector<std::string>&>(),
             py::arg("grid"), py::arg("threshold"), py::arg("death_age"), py::arg("separator"), py::arg("aging"),
             py::arg("random"), py::arg("seed"), py::arg("series"), py::arg("threads"), py::arg("track_settling"),
             py::arg("state_file"), py::arg("given") = std::vector<std::string>())
        .def("run",
             [](py::handle Self, std::optional<std::int64_t> Steps, bool PastStop, py::object Callback, std::int64_t Every) {
                 return Made(Self).Run(Self, Steps, PastStop, std::move(Callback), Every);
             },
             py::arg("steps") = py::none(), py::arg("past_stop") = false, py::arg("callback") = py::none(),
             py::arg("every") = 1,
             R"doc(Runs steps of the model in C++ with the interpreter free, and says how the run ended.

steps=None runs until the model stops the run (the step count equals the death age), as the
window's timer stops. steps=N runs at most N steps and stops earlier at the automatic stop,
unless past_stop=True, which runs all N, as orvendale-cli --steps N does. Returns
"automatic stop" or "step limit", or "stopped" when callback(model), heard after every
every-th step and after the last, returned a false value. A refused parameter raises ModelError
with the window's message; the steps before it stand and the refused step changed nothing.
Ctrl-C stops the run after the current step; so does an exception of the callback, raised
then.)doc")
        .def("setup", OnMade(&TPyModel::Setup), py::arg("random") = py::none(), py::arg("seed") = py::none(),
             py::arg("fresh") = false, "The set-up; see orvendale.Model.setup.")
        .def("_state_text", OnMade(&TPyModel::StateText), "The state file's text of the model as it is now.")
        .def("_restore", OnMade(&TPyModel::Restore), py::arg("state"), py::arg("series"), py::arg("settling") = py::none(),
             "Puts a state file's text, the series kept with it and what was known of settling into the model.")
        .def("_settling", OnMade(&TPyModel::SettlingText), "What the model knows of settling, as bytes for a copy.")
        .def("_snapshot", OnMade(&TPyModel::Snapshot),
             "(step_count, rounding, potential, next_potential, state, birth_step, age, shade), copied.")
        .def("_shades", OnMade(&TPyModel::Shades), "Each cell's grey, uint8 [row, column], copied.")
        .def("_set_input", OnMade(&TPyModel::SetInput), py::arg("threshold"), py::arg("death_age"), py::arg("aging"),
             py::arg("separator"), "The texts, aging box and separator every later step reads, changed at once.")
        .def_property_readonly("step_count", OnMade(&TPyModel::StepCount),
                               "Steps since the last set-up: the window's step counter. Read without waiting: during a "
                               "run on another thread it is the count after the run's latest step.")
        .def_property_readonly("grid", OnMade(&TPyModel::Grid), "The grid as (columns, rows), as the console program's --grid CxR.")
        .def_property_readonly("settled_step", OnMade(&TPyModel::SettledStep),
                               "The step from which the configuration repeats (every cell's state and potential, and a "
                               "developed cell's age), found exactly; None until a repeat is seen. Sought afresh after "
                               "a set-up, a loaded state or a changed parameter. Only a model made with "
                               "track_settling=True seeks it; reading it on another raises ValueError.")
        .def_property_readonly("period", OnMade(&TPyModel::Period),
                               "The number of steps after which the configuration repeats from settled_step (1: it no "
                               "longer changes); None until a repeat is seen. Only with track_settling=True, as "
                               "settled_step.")
        .def("_track_threshold_class", OnMade(&TPyModel::TrackThresholdClass), py::arg("on"),
             "Whether the steps from now on bound the threshold's comparisons, starting afresh.")
        .def_property_readonly("_threshold_class", OnMade(&TPyModel::ThresholdClass),
                               "The ends of the threshold class of the steps since the last set-up, as texts.")
        .def_property_readonly("track_threshold_class", OnMade(&TPyModel::TrackingThresholdClass),
                               "Whether the model finds its threshold class (Model(track_threshold_class=True)).")
        .def_property_readonly("track_settling", OnMade(&TPyModel::TrackSettling),
                               "Whether the model seeks settled_step and period (Model(track_settling=True)): a hash "
                               "of the live cells after every step, about 3 to 30 % of a step.")
        .def_property_readonly("rounding", OnMade(&TPyModel::Rounding),
             "The mode of the model's arithmetic: 'to-nearest' until the first step gets past its\n"
             "threshold, 'toward-zero' from then on.")
        .def_property_readonly("_threshold_text", OnMade(&TPyModel::Threshold), "The threshold's text the steps read.")
        .def_property_readonly("_death_age_text", OnMade(&TPyModel::DeathAge), "The death age's text the steps read.")
        .def_property_readonly("separator", OnMade(&TPyModel::Separator), "The decimal separator the threshold is read with.")
        .def_property_readonly("aging", OnMade(&TPyModel::Aging), "The \"activate aging\" box.")
        .def_property("random", OnMade(&TPyModel::Random), OnMade(&TPyModel::SetRandom),
             "The \"random distributed cells\" box, read by the next setup().")
        .def_property_readonly("seed", OnMade(&TPyModel::Seed), "The seed of the last set-up's generator.")
        .def_property_readonly("potential", Field(py::dtype::of<long double>(), Potential),
             "Each cell's potential, np.longdouble [row, column]: the model's 80-bit values, exact.")
        .def_property_readonly("state", Field(Int32, State), "Each cell's State, int32 [row, column]: 1 developed, 0 not.")
        .def_property_readonly("developed", Field(py::dtype::of<bool>(), State),
             "Whether each cell is developed, bool [row, column] (a view of State).")
        .def_property_readonly("age", Field(Int32, Age), "Each cell's Age, int32 [row, column]: steps since it developed.")
        .def_property_readonly("shade", Field(Int32, Shade),
             "Each cell's Shade, int32 [row, column]: the grey it is drawn in (its low 8 bits).")
        .def_property_readonly("birth_step", Field(Int32, BirthStep),
             "Each cell's BirthStep, int32 [row, column]: the step count when it last developed.")
        .def_property_readonly("next_potential", [](py::object Self) { return Made(Self).NextPotentialView(Self); },
             "The step's scratch NextPotential, np.longdouble [row, column].")
        .def_property_readonly("series", OnMade(&TPyModel::Series),
             "The counts after the set-up (or the loaded state) and after every step since, as the\n"
             "console program's --series: a numpy record array of step, developed, born, died and\n"
             "mean_potential (np.longdouble). None when the model was made with series=False.")
        .def_property_readonly("records_series", OnMade(&TPyModel::RecordsSeries), "Whether the model keeps the series.")
        .def_property_readonly("threads", OnMade(&TPyModel::Threads), "The threads a step may use (threads=N).")
        .def_property_readonly("_loaded_run", OnMade(&TPyModel::LoadedRun),
             "Whether the model was made from a state file that records the run that made it (version 3).")
        .def_property_readonly("_made", [](py::handle Self) { return MadeOrNull(Self) != nullptr; },
             "Whether __init__ made the model; False for an object of Model.__new__ alone.");

    // The console program's movie writer: the package's Model.movie() adds the frames.
    py::class_<TGifMovie>(Module, "_GifMovie", "An animated GIF being made, frame by frame, in memory.")
        .def(py::init([](std::int32_t Cols, std::int32_t Rows, int Scale, int Fps, const std::string& Comment) {
                 return std::make_unique<TGifMovie>(Cols, Rows, TMovieSettings{Scale, Fps, Comment});
             }),
             py::arg("columns"), py::arg("rows"), py::arg("scale"), py::arg("fps"), py::arg("comment"))
        .def(
            "add",
            [](TGifMovie& Movie, const py::array_t<std::uint8_t, py::array::c_style>& Shades) {
                if (Shades.size() != py::ssize_t(Movie.CellCount()))
                    throw std::invalid_argument("a movie's frame must have a grey for every cell of the grid");
                const std::uint8_t* Greys = Shades.data();
                py::gil_scoped_release Free;
                Movie.AddFrame(Greys);
            },
            py::arg("shades"), "Adds a frame of the cells' greys, uint8 [row, column].")
        .def(
            "finish", [](TGifMovie& Movie) { return py::bytes(Movie.Finish()); },
            "Ends the movie and returns the GIF file's bytes.");

    Module.def("_threshold_refusal", &ThresholdRefusal, py::arg("text"), py::arg("separator"),
               "The model's message for a threshold text it refuses at the first step, or None.");
    Module.def("_death_age_refusal", &DeathAgeRefusal, py::arg("text"),
               "The model's message for a death age text it refuses, or None.");
    Module.def("_threshold_text", &ThresholdText, py::arg("value"), py::arg("separator"),
               "The shortest text the model reads as exactly the double value.");
    Module.def("_atlas", &Atlas, py::arg("start"), py::arg("stop"), py::arg("death_ages"), py::arg("seeds"), py::arg("grid"),
               py::arg("steps"), py::arg("separator"), py::arg("aging"), py::arg("random"), py::arg("jobs"),
               py::arg("max_runs"), py::arg("settling"), "The classes of a threshold range, one run each; see orvendale.atlas.");
    Module.def("_sweep", &Sweep, py::arg("thresholds"), py::arg("death_ages"), py::arg("seeds"), py::arg("grid"),
               py::arg("steps"), py::arg("separator"), py::arg("aging"), py::arg("random"), py::arg("jobs"),
               py::arg("progress"), py::arg("design"), py::arg("state_file"), py::arg("settling"), py::arg("threshold_class"),
               py::arg("runs") = py::none(),
               "The rows of a sweep's runs (all, or those numbered first to last of runs) on C++ threads, what\n"
               "the system's refusal of a thread (if any) made of them, and the plan's number of runs; see\n"
               "orvendale.sweep.");
}
