// The files a finished run of a sweep left, checked against its row before a resume or a merge
// keeps them, and when a sweep's folder is verified: each file is read only as far as the texts
// that say whose it is (a picture's and a movie's texts, a state's lines before its cells, a
// series' first and last lines), never run again.
#pragma once

#include "cli/outputs/Summary.h"
#include "study/Run.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>

struct TCliOptions;

/// Where a sweep's runs wrote their files, and what those files say of the sweep.
struct TRunFileNames {
    /// The runs' outputs as named, with {run} and {seed} (and {shard}, replaced by ShardLabel);
    /// empty or "-" for one not written to a file.
    QString Png, Frames, Series, Plot, SaveState, Movie;
    /// The steps between two frames of --frames and --movie.
    std::int32_t Every = 1;
    /// Whether the series has the settled columns.
    bool Settling = false;
    /// The sweep's number of runs, to whose width {run} is padded.
    std::size_t RunCount = 1;
    /// The seed {seed} stands for in the names of a run that has none.
    std::uint32_t FallbackSeed = 0;
    /// The identity of the sweep's plan, which every state it saves records.
    std::string Plan;
    TSummaryContext Context;
    /// The label {shard} stands for in the names of run Number; none where no name holds {shard}.
    std::function<std::string(std::size_t Number)> ShardLabel;

    /// Pattern's name for the run of Record.
    QString PathOf(const QString& Pattern, const TRunRecord& Record) const;
};

/// The names of the files of this process' sweep, from its checked options.
TRunFileNames RunFileNamesOf(const TCliOptions& Options);

/// A file that a run's row stands for and that is missing or not the run's.
struct TFileProblem {
    QString Path;
    /// After the file's name: "is missing", "is not the state of run 3 of this sweep: its seed is 99, the run's 3".
    std::string Reason;
    bool Missing = false;
    /// The problem as one line: the file's name and the reason.
    std::string Line() const { return Path.toStdString() + " " + Reason; }
};

/// The files Record's run wrote (its picture, frames, series, chart, state and movie) that are
/// missing or are not its: a picture, chart, frame or movie whose texts are another run's, a frame
/// of a step the run did not draw, a state of another plan, step or run, a series whose header or
/// last row is not the run's. Nothing for a run that ended in error, which wrote no files.
std::vector<TFileProblem> RunFileProblems(const TRunFileNames& Names, const TRunRecord& Record);

/// Why the file Path in a frames' folder is not a frame that the run Run of this sweep draws (its
/// name is frame_<step>.png, and its texts are the run's at that step): a line naming the file and
/// the first difference; empty when it is one.
std::string FrameProblem(const QString& Path, const TRunParameters& Run, const TSummaryContext& Context);
