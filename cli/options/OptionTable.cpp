/*
 * Keeps the option tables of the sweep command line, of merge and of verify as constant data,
 * hands them out as views and turns a table into the OPTIONS section of the manual page. The
 * page's builder passes the view from CliOptionTable to ManualOptionsSection, which walks the
 * groups in turn, asks OptionGroupTitle for a subsection's title and Heading for an option's tag
 * line, and adds the option's own roff text unchanged. Heading relies on Roff to escape names and
 * values. OptionNamed looks one entry up in whichever table its caller passes. No call here
 * changes any state, so there is no order of calls to keep.
 */
#include "cli/options/OptionTable.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The help texts are what --help wraps; the manual texts are roff, each - of an option written \-
// as roff wants it.
constexpr TOptionSpec CliOptions[] = {
    {.Name = "threshold", .ValueName = "text", .Group = TOptionGroup::Parameters, .Repeatable = true,
        .Help = "The development threshold: a potential from 0 to 1 (a cell develops when its "
                "potential is above it), read as the window reads its box (the decimal separator "
                "in force, spaces, an exponent); a text the window refuses fails the run with the"
                " window's message. Give it several times for a sweep. Default: one half, written"
                " with the separator in force (0,5 or 0.5).",
        .Manual = R"roff(The development threshold, a potential from 0 to 1: a cell develops when its
potential rises above it.
Read as the window reads its box: with the decimal separator of
.BR \-\-separator ,
leading and trailing spaces and an exponent allowed.
Default: one half, written with the separator in force
.RB ( 0,5
or
.BR 0.5 ).
Several values, or a range
.IB start : stop : count
(the values computed in decimal, both ends included, upward from
.I start
to
.IR stop ,
e.g.
.B 0,1:0,9:9
for 0,1 to 0,9), make a sweep.
A text the model refuses ends its run with the window's message.
)roff",
    },
    {.Name = "death-age", .ValueName = "steps", .Group = TOptionGroup::Parameters, .Repeatable = true,
        .Help = "The death age in steps, read as the window reads its box (decimal, or "
                "hexadecimal after $ or 0x): with aging on, a developed cell older than this "
                "falls back; the run stops by itself at this step. A positive death age runs to "
                "that step; a negative one runs (every cell stays young, and the run never stops "
                "by itself, so it needs --steps); 0 fails every run at its first step with the "
                "window's message \"Floating point division by zero.\". Give it several times for"
                " a sweep. Default: 80.",
        .Manual = R"roff(The death age, in steps: with aging on, a developed cell falls back when it
gets older than this, and the run stops by itself when the step counter reaches
it.
Read as the window reads its box: a decimal integer or
.BI $ hex\fR.
Default: 80.
A death age of 0 fails every run at its first step with the window's message
.RI ( "Floating point division by zero." );
a negative one runs, but the run never stops by itself, so
.B \-\-steps
is needed.
Several values, or a range
.IB start : stop
or
.IB start : stop : step
(integers, both ends included), make a sweep.
)roff",
    },
    {.Name = "separator", .ValueName = ".|,", .Group = TOptionGroup::Parameters,
        .Help = "The decimal separator of the threshold: . or , (one character). Default: that of"
                " the regional settings (LC_ALL, LC_NUMERIC, LANG), as the window.",
        .Manual = R"roff(The decimal separator of the threshold, a full stop or a comma.
Default: that of the locale (see
.BR ENVIRONMENT ),
as in the window.
)roff",
    },
    {.Name = "aging", .ValueName = "on|off", .Default = "on", .Group = TOptionGroup::Parameters,
        .Help = "The \"activate aging\" box: on or off. Default: on.",
        .Manual = R"roff(The window's
.I activate aging
box: whether developed cells age and fall back.
Default: on.
)roff",
    },
    {.Name = "random", .ValueName = "on|off", .Default = "off", .Group = TOptionGroup::Parameters,
        .Help = "The \"random distributed cells\" box: on or off; not with --load-state. Default:"
                " off.",
        .Manual = R"roff(The window's
.I random distributed cells
box: 21 seeds at random places besides the centre one.
Default: off.
)roff",
    },
    {.Name = "seed", .ValueName = "n", .Group = TOptionGroup::Parameters, .Repeatable = true,
        .Help = "Seeds the set-up's generator (0 to 4294967295) so that random cells repeat; not "
                "with --load-state. Give it several times for a sweep. Default: with --random on,"
                " drawn at random and printed; else none (nothing random happens).",
        .Manual = R"roff(Seeds the set\-up's random generator (0 to 4294967295), so that the random
cells repeat.
Default: drawn at random and printed when something random happens (one seed
for the whole sweep, recorded in its fingerprint and used again by
.BR \-\-resume ;
none is drawn for a design with a seed column, and a shard of several needs
.BR \-\-seed ).
Several values, or a range
.IB start : stop
or
.IB start : stop : step\fR,
make a sweep.
)roff",
    },
    {.Name = "grid", .ValueName = "CxR", .Default = "101x101", .Group = TOptionGroup::Parameters,
        .Help = "A grid of C columns and R rows (1 to 4096 each), drawn on a 4C x 4R picture. "
                "Default: 101x101, or the grid of the --load-state file.",
        .Manual = R"roff(A grid of
.I C
columns and
.I R
rows (1 to 4096 each), drawn on a picture of 4\fIC\fR \(mu 4\fIR\fR pixels.
Default: 101x101, the window's grid; with
.BR \-\-load\-state ,
the grid of the state file.
)roff",
    },
    {.Name = "steps", .ValueName = "n", .Group = TOptionGroup::Parameters,
        .Help = "Runs N steps, going on past the automatic stop. Default: until the automatic "
                "stop at the death age; required when the death age is negative or not after a "
                "loaded state's step.",
        .Manual = R"roff(Runs
.I n
steps, going on past the automatic stop.
Default: until the automatic stop at the death age.
)roff",
    },
    {.Name = "until-settled", .Group = TOptionGroup::Parameters,
        .Help = "Stops a run once its configuration (every cell's state and potential, and a "
                "developed cell's age) repeats that of an earlier step, exactly, with the ending "
                "\"settled (period P)\": P steps make one cycle, 1 when nothing changes any more."
                " Needs --steps N, the bound: a run that has not settled by then ends at the step"
                " limit. Implies --settling.",
        .Manual = R"roff(Stops a run once its configuration (every cell's state and potential, and a
developed cell's age) repeats that of an earlier step, exactly, with the ending
.IR "settled (period P)" :
.I P
steps make one cycle, 1 when nothing changes any more.
Needs
.BR \-\-steps ,
the bound: a run that has not settled by then ends at the step limit.
Implies
.BR \-\-settling .
)roff",
    },
    {.Name = "threshold-class", .Group = TOptionGroup::Parameters,
        .Help = "Finds each run's threshold class: the thresholds for which the run is the same, "
                "bit for bit (cells, pictures, counts, settling). The summary's columns "
                "threshold_low and threshold_high and the pictures' texts \"Threshold low\" and "
                "\"Threshold high\" give its ends, both included, as the shortest texts that read "
                "back to them (inf where no cell developed, -inf where every compared cell did): "
                "every threshold typed from the one to the other gives this run, and one just "
                "beyond either end another. Costs a little on every step; the runs are the same "
                "either way.",
        .Manual = R"roff(Finds each run's threshold class: the thresholds for which the run is the
same, bit for bit (cells, pictures, counts, settling).
The summary's columns
.I threshold_low
and
.I threshold_high
and the pictures' texts
.I Threshold low
and
.I Threshold high
give its ends, both included, as the shortest texts that read back to them
.RB ( inf
where no cell developed,
.B \-inf
where every compared cell did): every threshold typed from the one to the other
gives this run, and one just beyond either end another.
Costs a little on every step; the runs are the same either way.
)roff",
    },
    {.Name = "settling", .Group = TOptionGroup::Parameters,
        .Help = "Tracks settling without stopping the run: the step from which the configuration "
                "repeats and the period of its cycle fill the summary's columns settled_step and "
                "period, two more columns of the series of the same names (filled from the step "
                "at which the repeat is seen), and the texts \"Settled step\" and \"Period\" of "
                "the pictures written once it is seen; all empty where a run has not settled. "
                "Costs a little on every step; the cells, pictures and counts are the same either"
                " way. Implied by --until-settled and by --measure settled or period.",
        .Manual = R"roff(Tracks settling without stopping the run: the step from which the
configuration repeats and the period of its cycle fill the summary's columns
.I settled_step
and
.IR period ,
the series' columns of the same names, and the texts
.I Settled step
and
.I Period
of the pictures written once the repeat is seen; all empty where a run has not
settled. Costs a little on every step; the cells, pictures and counts are the
same either way. Implied by
.B \-\-until\-settled
and by
.B \-\-measure settled
or
.BR period .
)roff",
    },
    {.Name = "load-state", .ValueName = "file", .Group = TOptionGroup::Parameters,
        .Help = "Starts from a state saved by --save-state instead of a set-up; the run takes its"
                " grid, and the threshold, separator, death age and aging of the run that saved "
                "it (a file of version 3) where those options are not given; a --threshold given "
                "is read with the command line's separator. A file of version 1 "
                "has no checksum: it is checked for its form and for values the model can reach, "
                "not for a changed digit (load it and save it again to get one).",
        .Manual = R"roff(Starts from a saved state (see
.BR FILES )
instead of a set\-up; the grid is that of the file.
A file of version 3 records the run that made it: its threshold, separator,
death age and aging are the defaults of the runs (and of a design's missing
columns), so a checkpoint goes on as it went; options given override them.
The state's separator comes only with its threshold: a
.B \-\-threshold
given is read with the command line's separator, as it is without a state.
The runs' summary rows and pictures name the state's content SHA\-256 and step.
)roff",
    },
    {.Name = "png", .ValueName = "file", .Group = TOptionGroup::RunOutputs,
        .Help = "Writes the picture after the last step (8-bit grey PNG).",
        .Manual = R"roff(Writes the picture after the last step, an 8\-bit grey PNG of 4\fIC\fR \(mu
4\fIR\fR pixels, as the window shows it.
)roff",
    },
    {.Name = "frames", .ValueName = "dir", .Group = TOptionGroup::RunOutputs,
        .Help = "Writes a picture every --every steps, and after the last step, into this folder,"
                " named by step (frame_000000.png is the set-up; six digits at least). A folder "
                "that already holds frame_*.png files is refused unless --overwrite is given.",
        .Manual = R"roff(Writes a picture every
.B \-\-every
steps into the folder
.I dir
(made when missing):
.B frame_000000.png
is the set\-up, the number is the step, padded to six digits, and the last step
is always written.
A folder that already holds frames is refused unless
.B \-\-overwrite
is given.
Other outputs may go into the folder, made or not, but not under a frame's name
.RB ( frame_*.png ).
)roff",
    },
    {.Name = "every", .ValueName = "k", .Default = "1", .Group = TOptionGroup::RunOutputs,
        .Help = "The steps between two --frames pictures (and --movie frames). Default: 1.",
        .Manual = R"roff(The steps between two
.B \-\-frames
pictures (and
.B \-\-movie
frames).
Default: 1.
)roff",
    },
    {.Name = "movie", .ValueName = "file.gif", .Group = TOptionGroup::RunOutputs,
        .Help = "Writes the run as an animated GIF: the picture of the set-up, every --every "
                "steps and after the last step, each frame the --frames picture of that step "
                "exactly (lossless, 8-bit grey), the parameters in its comment. A name ending in "
                ".mp4 or .webm makes a video instead (H.264 or VP9, lossy, smaller for long runs;"
                " an odd side gets one more row or column, at most 8192x4352 pixels); another "
                "ending is refused. A file takes its name only when the "
                "run ends well; a device or a FIFO takes a GIF's frames as they come.",
        .Manual = R"roff(Writes the run as an animated GIF: a frame of the set\-up, one every
.B \-\-every
steps and one after the last step, each the
.B \-\-frames
picture of that step exactly (lossless, a palette of the 256 greys), looping,
with the program, its version and the run's parameters in its comment.
A name ending in
.B .mp4
or
.B .webm
makes a video instead, H.264 or VP9: lossy (the greys are approximated) and
smaller for long runs, its comment in the container's metadata; a picture of
an odd side gets one more row or column, a copy of the last.
A video's picture has at most 35651584 pixels (8192x4352, the codecs' highest
level): a larger one is refused before any run.
A name with another ending is refused; one without an ending is a GIF.
A file takes its name only when the run ends well: an interrupted run leaves
no movie.
A device or a FIFO takes the frames as they come.
In a sweep the name needs
.B {run}
or
.BR {seed} .
)roff",
    },
    {.Name = "movie-scale", .ValueName = "n", .Default = "4", .Group = TOptionGroup::RunOutputs,
        .Help = "The --movie's pixels per cell edge, 1 to 4; 4 is the picture's size. Default: 4.",
        .Manual = R"roff(The movie's pixels per cell edge, 1 to 4; 4 is the picture's size.
Default: 4.
)roff",
    },
    {.Name = "fps", .ValueName = "n", .Default = "10", .Group = TOptionGroup::RunOutputs,
        .Help = "The --movie's frames per second, 1 to 50 (a frame shows 100/n hundredths of a "
                "second, rounded). Default: 10.",
        .Manual = R"roff(The movie's frames per second, 1 to 50; a frame shows 100/\fIn\fR hundredths of
a second, rounded.
Default: 10.
)roff",
    },
    {.Name = "overwrite", .Group = TOptionGroup::RunOutputs,
        .Help = "Removes the frame_*.png files a --frames folder already holds, and starts anew a"
                " sweep whose summary records it unfinished; no other option removes a file the"
                " sweep did not write.",
        .Manual = R"roff(Removes the frames already in the
.B \-\-frames
folder before writing new ones, and starts anew a sweep whose summary records
it unfinished (refused without it or
.BR \-\-resume ).
)roff",
    },
    {.Name = "series", .ValueName = "file", .Group = TOptionGroup::RunOutputs,
        .Help = "Writes a CSV row per step, of the columns step, developed, born, died and "
                "mean_potential, after a row for step 0; - is standard output.",
        .Manual = R"roff(Writes a CSV row per step with the columns
.BR step ,
.B developed
(developed cells),
.B born
(cells that developed in that step),
.B died
(cells that fell back in that step) and
.B mean_potential
(the mean potential of all cells), after a row for step 0;
.B \-
is standard output.
)roff",
    },
    {.Name = "plot", .ValueName = "file", .Group = TOptionGroup::RunOutputs,
        .Help = "Writes a PNG chart over the steps of the developed cells and of the cells born "
                "(developed) and died (fell back by aging) in each step, as the series' columns.",
        .Manual = R"roff(Writes a PNG chart of the developed, born and fallen\-back cells over the steps.
)roff",
    },
    {.Name = "save-state", .ValueName = "file", .Group = TOptionGroup::RunOutputs,
        .Help = "Writes the whole model state after the last step, exact to the bit.",
        .Manual = R"roff(Writes the whole state of the model after the last step, exact to the bit (see
.BR FILES ).
)roff",
    },
    {.Name = "design", .ValueName = "file", .Group = TOptionGroup::Sweeps,
        .Help = "Runs one run per row of a CSV table instead of the product of the values: a "
                "header row naming its columns, of threshold, death_age, seed, aging and random; "
                "a column left out takes the option's value. Runs are numbered by row.",
        .Manual = R"roff(Runs one run per row of a CSV table with a header row naming its columns:
.BR threshold ,
.B death_age
and
.BR seed ,
and optionally
.B aging
and
.B random
(on or off); runs are numbered by row.
Unknown columns are refused (a character that shows as nothing is named by its
code, as
.BR \eu00a0 );
spaces around a name, and the byte\-order mark that a spreadsheet's
\(lqCSV UTF\-8\(rq puts before the first, are not part of it.
A field holding a control character other than a tab (a NUL, a line break
within quotes) is refused.
)roff",
    },
    {.Name = "summary", .ValueName = "file", .Group = TOptionGroup::Sweeps,
        .Help = "Writes one CSV row per run: parameters, seed, steps, how it ended, developed "
                "cells; - is standard output (the default when no other output is asked).",
        .Manual = R"roff(Writes one CSV row per run as runs finish, and the whole table in run order at
the end (see
.BR FILES );
.B \-
is standard output, the default when no other output is asked.
Beside
.I name
goes
.IB name .json
.RI ( out.csv.json ),
the sweep's fingerprint: the version, the grid, the steps, every parameter
as given (a range as its text; with a design, its hash, the values of the
columns it lacks and its name), the loaded state's content, the per\-run
outputs (a movie with its scale and rate; relative to the summary's folder
when they are in it, so that a moved folder resumes and merges), the shard
and the command line.
A sweep runs each run once: a value given twice, one value written two ways
(0,5 and 0,50; 20 and 0x14) and a design's row that is an earlier row's run
again are refused, naming them.
No output may be a file the sweep reads (its design or loaded state), by
identity, not by name.
)roff",
    },
    {.Name = "jobs", .ValueName = "n", .Group = TOptionGroup::Sweeps,
        .Help = "Runs of a sweep in parallel. Default: the number of cores.",
        .Manual = R"roff(Runs of a sweep in parallel.
Default: the number of cores.
)roff",
    },
    {.Name = "threads", .ValueName = "n", .Default = "1", .Group = TOptionGroup::Sweeps,
        .Help = "Splits the rows of a big grid (512x512 cells or more) over N threads in each "
                "step; the result is the same bit for bit. The runs of a sweep take one thread "
                "each. Default: 1.",
        .Manual = R"roff(Threads for one run on a big grid (512 \(mu 512 cells or more): its rows are
split into bands, and the result is bit for bit that of one thread.
Default: 1.
)roff",
    },
    {.Name = "resume", .Group = TOptionGroup::Sweeps,
        .Help = "Goes on with an interrupted sweep: reads --summary and its fingerprint (the "
                "summary's whole name and .json), refuses when they record another sweep, a row"
                " is not its run's or a file a row stands for is another run's or sweep's, and "
                "runs only the runs not recorded, those whose files could not be written and those"
                " whose files are gone. Without a summary yet, starts the sweep as a fresh one.",
        .Manual = R"roff(Goes on with an interrupted sweep: reads the summary and its fingerprint,
refuses when the parameters differ (naming the first difference, both values
whole) or a row is not its run's, skips the runs already recorded and runs the
rest, and again the runs whose files could not be written or are gone.
Every file a recorded run wrote (picture, frames, series, chart, state, movie)
is checked by what it says of itself: a picture's, chart's and frame's text
chunks (run, parameters, grid, start, step), a movie's comment, a state's plan,
step and parameters, a series' last row; one that another run or sweep wrote
at the run's name is refused, naming the file and what differs.
A run that runs again has its
.B \-\-frames
folder emptied of its own frames; any other
.B frame_*.png
file there is refused, as without a summary yet, when
.B \-\-resume
starts the sweep as a fresh one does.
With
.BR \-\-contact\-sheet ,
the pictures of the runs recorded are read back from their
.B \-\-png
files.
A summary that is a device or a FIFO holds nothing to go on from and is
refused.
)roff",
    },
    {.Name = "shard", .ValueName = "K/N|slurm", .Group = TOptionGroup::Sweeps,
        .Help = "Runs the K-th of N contiguous slices of the run numbers (K from 1), which differ "
                "in size by one run at most; with --ci-target the slices are of the heat map's "
                "cells instead, each cell with the runs of all its seeds in one shard. slurm takes "
                "K and N from the task of a Slurm job array. {shard} in an output's name stands "
                "for K. The shards' summaries are joined by orvendale-cli merge.",
        .Manual = R"roff(Runs the
.IR K th
of
.I N
contiguous slices of the run numbers (from 1), which differ in size by one run
at most; with
.B \-\-ci\-target
the slices are of the heat map's cells instead, each cell with the runs of all
its seeds in one shard;
.B slurm
takes
.I K
and
.I N
from a Slurm array job
.RB ( SLURM_ARRAY_TASK_ID ,
.BR SLURM_ARRAY_TASK_MIN ,
.BR SLURM_ARRAY_TASK_COUNT ).
.B {shard}
in an output's name stands for the shard; with more than one shard the
summary's name needs it.
A slice of no runs (more shards than runs) says so in one line and writes an
empty summary, which
.B merge
reads like any other.
)roff",
    },
    {.Name = "heatmap", .ValueName = "file", .Group = TOptionGroup::Sweeps,
        .Help = "Writes the sweep's phase diagram as a PNG heat map: thresholds across, death "
                "ages down, each cell coloured by --measure averaged over the seeds; runs that "
                "failed hatched. Needs two thresholds and two death ages at least.",
        .Manual = R"roff(Writes the sweep's phase diagram as a PNG heat map: thresholds across, death
ages down, each cell coloured by
.B \-\-measure
averaged over the seeds, runs that failed hatched.
Needs two thresholds and two death ages at least.
)roff",
    },
    {.Name = "measure", .ValueName = "developed|filled|steps|settled|period", .Default = "developed",
        .Group = TOptionGroup::Sweeps,
        .Help = "What the heat map shows: developed (developed cells at the end), filled (the "
                "first step at which every cell had developed at least once), steps (steps run), "
                "settled (the step from which the configuration repeats) or period (the steps of "
                "its cycle); pale where a seed never filled the grid, or never settled within its"
                " steps. Default: developed.",
        .Manual = R"roff(What the heat map shows:
.B developed
(developed cells at the end),
.B filled
(the first step after which every cell had developed at least once),
.B steps
(steps run),
.B settled
(the step from which the configuration repeats) or
.B period
(the length of the cycle); the last two imply
.B \-\-settling
and leave the runs that did not settle out of the mean, counted apart.
Default: developed.
)roff",
    },
    {.Name = "heatmap-value", .ValueName = "mean|halfwidth", .Default = "mean", .Group = TOptionGroup::Sweeps,
        .Help = "What the heat map shows of --measure over the seeds: mean, or halfwidth (the "
                "half-width of the mean's 95% Student's t interval; needs two seeds). Default: "
                "mean.",
        .Manual = R"roff(What the heat map and the value column of its data show of the measure over
the seeds: the mean, or the half-width of the mean's 95% Student's t
confidence interval (needs at least two seeds); the title and the colour
scale say which.
Default: mean.
)roff",
    },
    {.Name = "heatmap-data", .ValueName = "file", .Group = TOptionGroup::Sweeps,
        .Help = "Writes the heat map's values as CSV, one row per threshold and death age, of the"
                " columns threshold, death_age, runs, failed, never_filled and the measure's, "
                "then every measure's n, mean, sd, se, ci_low and ci_high (95% Student's t "
                "interval) over the runs that did not fail (and, for settled and period, "
                "settled), then never_settled; the columns of settling are empty without "
                "--settling. - is standard output.",
        .Manual = R"roff(Writes the heat map's values as CSV, one row per threshold and death age, with
the columns
.BR threshold ,
.BR death_age ,
.BR runs ,
.BR failed ,
.B never_filled
and the measure, then for every measure
.I M
of
.BR developed ,
.B filled
and
.B steps
its statistics over the seeds:
.IB M _n\fR,
.IB M _mean\fR,
.IB M _sd
(standard deviation, n \- 1 in the denominator),
.IB M _se
(standard error),
.IB M _ci_low
and
.IB M _ci_high
(the 95% Student's t confidence interval of the mean).
Failed runs are counted in
.B failed
and left out of every measure; a field is empty where too few runs have a
value (a mean needs one, the rest two);
.B \-
is standard output.
)roff",
    },
    {.Name = "ci-target", .ValueName = "w", .Group = TOptionGroup::Sweeps,
        .Help = "Sizes the replicates to a precision by Stein's two-stage rule: with --random on "
                "and --seed B, each heat-map cell runs the seeds B, B+1, B+2, ...; the spread s0 "
                "of its first 20 values of --measure fixes how many values it takes, n = "
                "max(20, ceil((t s0 / w)^2)), and its 95% interval is the mean of all n -/+ "
                "t s0 / sqrt(n), at most w either side (t: Student's, 19 degrees of freedom); "
                "--max-seeds bounds n. Runs that fail, or give no value (filled: never filled the "
                "grid), count as seeds but give no value; a cell whose first 20 seeds all give "
                "none stops there. Runs are numbered as for --seed B:B+M-1 (M the --max-seeds); "
                "the runs made are the same for any --jobs, --shard (split by cells) and --resume.",
        .Manual = R"roff(Sizes the replicates to a precision by Stein's two-stage rule.
With
.B \-\-random on
and
.BI \-\-seed " B"\fR,
each heat-map cell runs the seeds
.IR B ,
.IR B +1,
.IR B +2, ...
The standard deviation
.I s0
of its first 20 values of the
.B \-\-measure
(the first stage) fixes how many values the cell takes,
.IR n " = max(20, ceil((" t " " s0 " / " w ")\(ha2)),"
with
.I t
Student's 95% quantile for 19 degrees of freedom, and the cell's 95% interval
is the mean of all
.I n
values \-/+
.IR t " " s0 " / sqrt(" n ),
at most
.I w
either side; it holds the true mean 95% of the time for values spread
normally, as
.I n
depends on the first stage alone.
.B \-\-max\-seeds
bounds
.IR n .
A run that fails, or gives no value (for
.BR filled :
never filled the grid), counts as a seed and gives no value; a cell whose
first 20 seeds all give none stops there.
The runs go round by round: the first stage of every cell, then every seed
the first stage fixed.
Runs are numbered as for
.BI \-\-seed " B" : B + M \- 1
.RI ( M
the
.BR \-\-max\-seeds );
the runs made are the same for any
.BR \-\-jobs ,
for shards (which split the sweep by cells) and after
.BR \-\-resume ,
and the fingerprint records the target, its seeds and its measure.
Needs
.B \-\-measure
or a heat map; not with
.B \-\-design
or
.BR \-\-contact\-sheet .
)roff",
    },
    {.Name = "max-seeds", .ValueName = "m", .Default = "100", .Group = TOptionGroup::Sweeps,
        .Help = "The most seeds a cell of --ci-target runs, from 20 (its first stage) to 10000. Default: 100.",
        .Manual = R"roff(The most seeds a cell of
.B \-\-ci\-target
runs, from 20 (its first stage) to 10000.
Default: 100.
)roff",
    },
    {.Name = "contact-sheet", .ValueName = "file", .Group = TOptionGroup::Sweeps,
        .Help = "Writes the final picture of every run, small, in a grid as the heat map's, for "
                "the first seed; {seed} in the name writes one sheet per seed. Needs two "
                "thresholds and two death ages at least.",
        .Manual = R"roff(Writes the last picture of every run, small, in a grid laid out as the heat
map, for the first seed;
.B {seed}
in the name writes one sheet per seed.
Needs two thresholds and two death ages at least.
)roff",
    },
    {.Name = "transitions", .ValueName = "file", .Group = TOptionGroup::Sweeps,
        .Help = "orvendale-cli atlas only: writes the transitions of --measure (default: developed)"
                " to file, one CSV row where the measure changes between two neighbouring classes,"
                " with the two threshold values that bound the change (the lower class's highest "
                "threshold and the upper class's lowest) and the measure on either side.",
        .Manual = R"roff(For
.B orvendale\-cli atlas
only: writes the transitions of
.B \-\-measure
(default: developed) to
.IR file ,
one CSV row where the measure changes between two neighbouring classes, with the
two threshold values that bound the change (the lower class's highest threshold
and the upper class's lowest) and the measure on either side.
)roff",
    },
    {.Name = "max-runs", .ValueName = "n", .Default = "100000", .Group = TOptionGroup::Sweeps,
        .Help = "orvendale-cli atlas only: the most classes the atlas finds; a range with more "
                "classes stops with the first ones and says up to which threshold they cover it. "
                "With --jobs N each of the N parts of the range makes up to this many runs, so that "
                "the classes kept are the same for any N. Default: 100000.",
        .Manual = R"roff(For
.B orvendale\-cli atlas
only: the most classes the atlas finds; a range with more classes stops with
the first ones and says up to which threshold they cover it.
With
.BI \-\-jobs " n"
each of the
.I n
parts of the range makes up to this many runs, so that the classes kept are the
same for any
.IR n .
Default: 100000.
)roff",
    },
    {.Name = "quiet", .Group = TOptionGroup::Other,
        .Help = "Shows no progress bar.",
        .Manual = R"roff(Shows no progress line.
)roff",
    },
    {.Name = "check", .Group = TOptionGroup::Other,
        .Help = "Runs nothing and writes nothing: checks the options, plans the runs (with "
                "--resume, those not recorded yet) and checks every output as a run would, then "
                "prints one line: runs=TOTAL shard=K/N first=F last=L to_run=R. Under --ci-target, "
                "where only bounds are known: max_runs=M cells=C shard=K/N shard_cells=S "
                "first_cell=A last_cell=B first=F last=L min_to_run=R max_to_run=X. Exit status 0, "
                "or 2 with the reason.",
        .Manual = R"roff(Runs nothing and writes nothing: checks the options, plans the runs (with
.BR \-\-resume ,
those not recorded yet) and checks every output as a run would, then prints
one line,
.BR runs= TOTAL
.BR shard= K/N
.BR first= F
.BR last= L
.BR to_run= R .
Under
.BR \-\-ci\-target ,
where the runs a sweep makes are known only within bounds, the line reads
.BR max_runs= M
.BR cells= C
.BR shard= K/N
.BR shard_cells= S
.BR first_cell= A
.BR last_cell= B
.BR first= F
.BR last= L
.BR min_to_run= R
.BR max_to_run= X :
the most runs of the sweep, its heat-map cells and those of the shard, the
run numbers of the shard's cells, the runs its next round makes for certain
and the most it may still make.
Exit status 0, or 2 with the reason.
)roff",
    },
    {.Name = "help", .ShortName = "h", .Group = TOptionGroup::Other,
        .Help = "Prints this help and exits.",
        .Manual = R"roff(Prints the options and exits
.RB ( \-\-help\-all
is another name for it).
)roff",
    },
    {.Name = "version", .ShortName = "v", .Group = TOptionGroup::Other,
        .Help = "Displays version information.",
        .Manual = R"roff(Prints the program's version and exits.
)roff",
    },
    {.Name = "list-outputs", .Group = TOptionGroup::Other,
        .Help = "Prints every option that names a file the program writes, one a line with where "
                "it is written: run (a file of every run), run-folder (a folder of every run, "
                "which the run makes), summary (the summary, each shard its own), merged (written"
                " by the sweep in one process or by merge from the shards' summaries), and exits.",
        .Manual = R"roff(Prints every option that names a file the program writes, one a line, the
option's name and where the file is written:
.B run
(a file of every run),
.B run\-folder
(a folder of every run, which the run makes),
.B summary
(the sweep's summary; each shard writes its own) or
.B merged
(written by the sweep in one process, or by
.B merge
from the shards' summaries), and exits.
Scripts that run a sweep as shards read it to know which names to make folders for and
which outputs go to the merge.
)roff",
    },
};

// The options of merge. Apart from allow-missing, the names here also stand in CliOptions with
// other texts, so a lookup has to be given the right table: summary here is the merged summary,
// there the sweep's own. The entries set no Group and no Manual text, as the page's builder makes
// its section from CliOptions alone. Unlike their namesakes there, heatmap-value and measure set
// no Default either, so code that reads a default has to be ready for an entry without one. A new
// word for measure has to be added to both tables, in the ValueName and in the Help.
constexpr TOptionSpec MergeOptions[] = {
    {.Name = "help", .ShortName = "h", .Help = "Prints this help and exits."},
    {.Name = "summary",
     .ValueName = "file",
     .Help = "Writes the merged summary; - is standard output (the default when no other output is asked)."},
    {.Name = "heatmap", .ValueName = "file", .Help = "Writes the sweep's phase diagram as a PNG heat map, as the sweep's --heatmap."},
    {.Name = "heatmap-value",
     .ValueName = "mean|halfwidth",
     .Help = "What the heat map shows of the measure: mean or halfwidth (of its 95% interval)."},
    {.Name = "heatmap-data", .ValueName = "file", .Help = "Writes the heat map's values as CSV; - is standard output."},
    {.Name = "contact-sheet",
     .ValueName = "file",
     .Help = "Writes the contact sheet of the runs' final pictures, read back from the PNG files the sweep wrote "
             "(its --png); {seed} in the name writes one sheet per seed."},
    {.Name = "measure",
     .ValueName = "developed|filled|steps|settled|period",
     .Help = "What the heat map shows: developed, filled, steps, settled or period (these two of a sweep that tracked "
             "settling)."},
    {.Name = "allow-missing", .Help = "Writes the summary even when runs are missing (the pictures need every run)."},
};

// The options of verify, which has help alone. It is still a table of its own, so that verify can
// be handled through the same kind of view as the other two: a lookup of summary or quiet in it
// throws, although both names exist in CliOptions. Help is written out in each of the three
// tables, with the same short name h, so a change to its wording has to be made in each of them.
constexpr TOptionSpec VerifyOptions[] = {
    {.Name = "help", .ShortName = "h", .Help = "Prints this help and exits."},
};

// A name or value as roff writes it: a - as \-, a backslash as \e.
std::string Roff(std::string_view Text)
{
    // Grows by one character for an ordinary one and by two for a - or a backslash, so the text is
    // at most doubled; an empty text gives an empty result.
    std::string Result;
    // Goes over the source once and writes to a separate string, so a backslash that was just
    // added is not seen again and escaped in its turn. Replacing in place, first - and then the
    // backslash, would turn a-b into a\-b and then into a\e-b. The loop works on single bytes;
    // those of a UTF-8 character outside ASCII match neither test and pass through unchanged.
    for (const char c : Text) {
        // roff may set a plain - as a typographic hyphen, which a reader can't search for or paste
        // into a shell, while \- gives the minus of the command line: death-age becomes
        // death\-age. A lone backslash would start an escape sequence and swallow what follows it,
        // so it is written \e. Nothing else is escaped: a double quote in a value would end the
        // quoted argument that Heading puts around it, so names and values must not hold one.
        if (c == '-')
            Result += "\\-";
        else if (c == '\\')
            Result += "\\e";
        else
            Result += c;
    }
    // The result is fit for the middle of a macro's line, which is where Heading puts it. A full
    // stop or an apostrophe at the start of a line would still be read by roff as the start of a
    // request, and neither is guarded against here: the separator's value .|, depends on the
    // macro's name and the option that come before it.
    return Result;
}

// The heading of an option's paragraph: its names in bold, a value in italics, or in bold where
// it is a choice of words (on|off) that the user types as written.
std::string Heading(const TOptionSpec& Option)
{
    // The two leading dashes aren't part of Name, so they are added here, already escaped, and
    // only the name goes through Roff; passing the finished string through it again would escape
    // the backslashes. For max-seeds this gives \-\-max\-seeds. The branches below share this
    // string, and each returns exactly one line with its newline, because .TP takes the one line
    // after it as the paragraph's tag. For help the short name comes first: .BR \-h ", " \-\-help,
    // where the quotes keep the comma and the space together as one argument. That branch returns
    // without looking at ValueName, so an option with a short name has to be one without a value,
    // as help and version are.
    const std::string Long = "\\-\\-" + Roff(Option.Name);
    if (Option.ShortName)
        return ".BR \\-" + Roff(Option.ShortName) + " \", \" " + Long + "\n";
    // A flag has no ValueName, and its line is the name alone, as .B \-\-quiet. The test has to
    // come before the view below is made, since building a string_view from a null pointer is
    // undefined behaviour.
    if (!Option.ValueName)
        return ".B " + Long + "\n";
    // Viewed as a string_view so that it can be searched for the | that separates alternatives.
    // The value is still unescaped here; Roff is applied when the line is put together.
    const std::string_view Value = Option.ValueName;
    // The | in the value picks the macro: on|off gives .BR \-\-aging " on|off" and steps gives .BI
    // \-\-death\-age " steps". K/N|slurm counts as a choice too, although K/N stands for numbers,
    // since one | anywhere in the value is enough. Both macros join their arguments with nothing
    // between them, so the space before the value is put inside the quotes; outside them it would
    // only separate the arguments, and the page would show --death-agesteps.
    return (Value.find('|') != std::string_view::npos ? ".BR " : ".BI ") + Long + " \" " + Roff(Value) + "\"\n";
}

} // namespace

// The view covers the array itself, without a copy, and takes its length from the array's type, so
// a new entry needs no count to be updated. The array lives as long as the program, so the view
// and references into it can be kept. The order of the entries matters: within a group, the manual
// lists the options as they stand in the table. A default written in Default is repeated by hand
// in Help and Manual, as the 101x101 of grid is, so a change has to be made in all three;
// death-age gives its 80 in the two texts alone.
std::span<const TOptionSpec> CliOptionTable() { return CliOptions; }

// A view of constant data that lasts as long as the program, as with CliOptionTable. Since these
// entries carry Help but no Manual text, the table serves the help and lookups by name, not the
// manual's OPTIONS section.
std::span<const TOptionSpec> MergeOptionTable() { return MergeOptions; }

// Returned as a view although it has a single entry, so that callers can treat the three tables
// alike and an option added to VerifyOptions reaches them without a change here.
std::span<const TOptionSpec> VerifyOptionTable() { return VerifyOptions; }

// Finds an entry by its long name without the dashes: png is found, --png is not. The short names
// aren't searched, so h throws while help is found. The same goes for help-all, which the manual
// text of help mentions as another name but which has no entry. A name missing from the table is
// an exception, not a null result, so callers get a reference they needn't test; use this for
// names known to be in the table, or catch the exception.
const TOptionSpec& OptionNamed(std::span<const TOptionSpec> Table, std::string_view Name)
{
    // Compares the characters, not the pointers, because Name is a string_view; the match is exact
    // and depends on case, and a prefix such as heatmap does not match heatmap-data. The search
    // goes from the front, so if a name stood twice in a table the first entry would be returned
    // and the second never reached. An empty table goes straight to the exception below.
    const auto Found = std::find_if(Table.begin(), Table.end(), [&](const TOptionSpec& Option) { return Name == Option.Name; });
    // The end of the range is no entry, so it must be ruled out before the dereference below. The
    // message puts the dashes back, as in: no option --foo. Name is turned into a std::string
    // first, since it may be a part of a longer text without a terminating zero.
    if (Found == Table.end())
        throw std::out_of_range("no option --" + std::string(Name));
    // Refers to the entry in the table's own storage, not to the span passed in, so the reference
    // outlives the parameter. For the three tables of this file it holds until the program ends;
    // for a table that a caller builds, only as long as that table does.
    return *Found;
}

// The title of a group as a string literal, so the pointer stays valid and nobody has to free it.
// ManualOptionsSection puts it on the .SS line without passing it through Roff, so a title must
// hold no backslash, and a - in it would have to be written with care for roff. The titles here
// have neither.
const char* OptionGroupTitle(TOptionGroup Group)
{
    // There is no default label on purpose of the check it allows: with the usual warnings on,
    // compilers name an enumerator of TOptionGroup that has no case. A new group needs a title
    // here and a place in the list of groups in ManualOptionsSection.
    switch (Group) {
    // What defines a run: its inputs, from threshold and grid to load-state, and how far it goes,
    // with steps and until-settled. Tracking options such as settling and threshold-class are here
    // too, though their texts say that the run stays the same with them. The apostrophe does no
    // harm in roff, because the title follows .SS and so never starts a line.
    case TOptionGroup::Parameters: return "The model's parameters";
    // Besides the options that name a file or a folder, this group has those that steer them:
    // every sets the spacing of the pictures of --frames and --movie, movie-scale and fps shape
    // the movie alone, and overwrite decides about frames already in the folder. Overwrite also
    // lets an unfinished sweep start anew, but it is listed here, not under the sweeps.
    case TOptionGroup::RunOutputs: return "Outputs of a run";
    // The largest of the groups. It also holds threads, which splits the grid of one run and not
    // the runs of a sweep, and transitions and max-runs, whose texts restrict them to the atlas
    // subcommand; the group sorts the page and doesn't say which command takes an option.
    case TOptionGroup::Sweeps: return "Sweeps";
    // Options that neither shape a run nor name an output: quiet and check, and those that print
    // something and exit. ManualOptionsSection puts this group last.
    case TOptionGroup::Other: return "Other options";
    }
    // Reached only for a value that is none of the enumerators above, such as one made by a cast.
    // It keeps the function from running off its end without a return value, which would be
    // undefined behaviour, and an empty string can still be joined to other text where a null
    // pointer could not.
    return "";
}

// Builds the section in memory and writes no file, so the page's builder can put it in the place
// of the marker line. The first two entries of the last group come out as .TP, .B \-\-quiet and
// its text, then .TP, .BR \-\-check's counterpart .B \-\-check and its text. Help, Default and
// ValueName's absence from a text are not checked against Manual: the two descriptions of an
// option are kept in step by hand.
std::string ManualOptionsSection(std::span<const TOptionSpec> Table)
{
    // The heading is written whatever the table holds, so a table without manual texts still gives
    // this one line. It is made here and not in the hand-written page, which therefore needs only
    // the marker and no OPTIONS heading of its own.
    std::string Section = ".SH OPTIONS\n";
    // This list fixes the order of the subsections, independent of the order of the enumerators
    // and of the groups in the table. An option whose group isn't in the list is left out of the
    // page without a message, so a new enumerator has to be added here as well as to
    // OptionGroupTitle.
    for (const TOptionGroup Group : {TOptionGroup::Parameters, TOptionGroup::RunOutputs, TOptionGroup::Sweeps, TOptionGroup::Other}) {
        // Collected apart from the section and started afresh for each group, so that the
        // subsection's title can be held back until it is known whether the group has a paragraph
        // at all.
        std::string Paragraphs;
        // One pass over the whole table for each group, so entries of a group needn't stand
        // together; their order among themselves is kept. An entry without a Manual text is
        // skipped, which also keeps a null pointer from being added to the string. The text goes
        // in as it is, since it is already roff and Roff would spoil its macros. It has to begin
        // with text right after the opening parenthesis and end with a newline: without that
        // newline the next .TP would be glued to its last line and print as text.
        for (const TOptionSpec& Option : Table)
            if (Option.Group == Group && Option.Manual)
                Paragraphs += ".TP\n" + Heading(Option) + Option.Manual;
        // A group without paragraphs gets no title, so the page has no empty subsection. The first
        // literal is made a std::string because + can't join it to the const char* of the title;
        // from there on the rest is appended as text. The sweeps' part thus starts with .SS
        // Sweeps, then .TP and .BI \-\-design " file".
        if (!Paragraphs.empty())
            Section += std::string(".SS ") + OptionGroupTitle(Group) + "\n" + Paragraphs;
    }
    // Ends with a newline, from the heading or from the last Manual text. The page's builder
    // depends on that: it adds a newline to each line it copies but none after this section, so
    // without one the next hand-written line would run on from the last option's text.
    return Section;
}
