// The pictures of a sweep's answer: the phase diagram of thresholds against death ages and the
// contact sheet of the runs' final pictures.
//
// A sweep's records come in its fixed order: thresholds outermost, then death ages, then seeds;
// record k (from 0) is threshold t = k / (D * S), death age d = (k / S) % D, seed s = k % S for D
// death ages and S seeds. Both pictures put the thresholds across (columns, left to right in the
// order given) and the death ages down (rows, top to bottom in the order given).
//
// The images are rendered off-screen; the phase diagram is drawn by QCustomPlot, a QWidget, so a
// QApplication must exist (QT_QPA_PLATFORM=offscreen serves where there is no display).
#pragma once

#include "cli/RunRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRect>

/// What a cell of the phase diagram shows, averaged over the sweep's seeds.
enum class TSweepMeasure {
    /// Developed cells after the last step.
    Developed,
    /// The first step after which every cell had developed at least once.
    Filled,
    /// Steps run before the automatic stop, the step limit or the error.
    Steps
};

/// The measure named by "developed", "filled" or "steps"; nothing for any other text.
std::optional<TSweepMeasure> SweepMeasureOf(std::string_view Text);

/// The measure's name as the command line writes it.
const char* SweepMeasureName(TSweepMeasure Measure);

/// The values of a sweep's axes, as given on the command line.
struct TSweepAxes {
    std::vector<std::string> Thresholds;
    std::vector<std::string> DeathAges;
    std::size_t SeedCount = 1;
    /// Whether the runs' seed means anything (given, or drawn for random cells); else no picture
    /// names it.
    bool SeedsRecorded = true;
};

/// The one-line reason why a sweep picture asked for by Option (e.g. "--heatmap") cannot be drawn
/// for these axes (one value on an axis), or an empty text when it can.
std::string SweepPictureRefusal(const TSweepAxes& Axes, std::string_view Option);

/// One cell of the phase diagram: one threshold and one death age over all seeds.
struct TPhaseCell {
    /// Runs of this cell (one per seed), of which Failed ended with an error and NeverFilled ran
    /// to their end without every cell having developed once.
    int Runs = 0;
    int Failed = 0;
    int NeverFilled = 0;
    /// The index in the diagram's Errors of the first failed run's message; -1 when none failed.
    int FirstError = -1;
    /// The measure's mean over the runs that did not fail. None when every run failed, and for the
    /// measure Filled also when any run that did not fail never filled the grid: a number then
    /// always means "every seed filled it, at this step on average".
    std::optional<double> Value;
};

/// The phase diagram's data.
struct TPhaseDiagram {
    TSweepMeasure Measure = TSweepMeasure::Developed;
    TSweepAxes Axes;
    /// Cells[t * DeathAges.size() + d], in the sweep's order.
    std::vector<TPhaseCell> Cells;
    /// The distinct messages of the failed runs, in the order of the runs.
    std::vector<std::string> Errors;

    const TPhaseCell& Cell(std::size_t t, std::size_t d) const { return Cells[t * Axes.DeathAges.size() + d]; }
};

/// The phase diagram of a sweep's records for the measure. Throws std::invalid_argument when the
/// records are not the sweep of these axes in its order.
TPhaseDiagram PhaseDiagramOf(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes, TSweepMeasure Measure);

/// The phase diagram's data as CSV: a header line, then one line per cell in the sweep's order,
/// "threshold,death_age,runs,failed,never_filled,<measure>", the measure's value empty where the
/// cell has none and written as the shortest text that reads back as the same double.
std::string PhaseDiagramCsv(const TPhaseDiagram& Diagram);

/// The phase diagram as a heat map: thresholds across, death ages down, the colour scale with the
/// measure's unit, cells without a value hatched (failed) or pale (never filled) and named in
/// the legend.
QImage PhaseDiagramImage(const TPhaseDiagram& Diagram);

/// The colour of the lines that hatch a failed run's cell on the heat map (the first failure
/// reason's).
constexpr QRgb FailedLine = 0xFFA04646;

/// The colour of the hatch of the failure reason with index Kind in a diagram's Errors: each of
/// the first three has its own, the rest share a grey.
constexpr QRgb FailedLineOf(std::size_t Kind)
{
    constexpr QRgb Lines[] = {FailedLine, 0xFF1E3C96, 0xFF6E5000, 0xFF505050};
    return Lines[Kind < 3 ? Kind : 3];
}

/// The grey of the lines that hatch a failed run's place on the contact sheet (a grey image).
constexpr int FailedLineGrey = 96;

/// The largest side of a thumbnail in pixels.
constexpr int ThumbnailMaxSide = 128;

/// The run's final picture scaled down by the smallest whole factor k that brings both sides to
/// at most ThumbnailMaxSide: each thumbnail pixel is the rounded mean of a k x k block (a smaller
/// block at the right and bottom edges). A picture that already fits is returned unchanged, so
/// shrinking twice gives what shrinking once gives. Null when the record holds no picture.
QImage ThumbnailOf(const TRunRecord& Record);

/// Replaces the record's picture by its thumbnail, so a large sweep keeps only small pictures.
void ShrinkPicture(TRunRecord& Record);

/// A contact sheet and where each run's thumbnail sits on it.
struct TContactSheet {
    QImage Image;
    /// Thumbs[t * DeathAges.size() + d]: the thumbnail's rectangle (or the failed run's mark).
    std::vector<QRect> Thumbs;
};

/// The final pictures of the runs of one seed (SeedIndex, from 0) as a grid: thresholds across,
/// death ages down, each labelled with its run number, failed runs hatched. When the sweep has
/// more seeds, a note says which one is shown. An 8-bit grey image, as the pictures are (it
/// encodes three times faster than a colour one). Throws std::invalid_argument as PhaseDiagramOf.
TContactSheet ContactSheetOf(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes, std::size_t SeedIndex = 0);

/// Title broken into lines at its commas (else its spaces) so that no line is wider than Width
/// pixels in Font, and Font made smaller down to 9 points where a word alone is wider still: a
/// title is never cut off at the picture's edge.
QString FittedTitle(const QString& Title, QFont& Font, int Width);

/// The image as PNG bytes; Quality as QImageWriter takes it (higher packs less and faster; -1 is
/// Qt's default).
QByteArray PngOf(const QImage& Image, int Quality = -1);
