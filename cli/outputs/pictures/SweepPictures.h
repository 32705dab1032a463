// The pictures of a sweep's answer: the phase diagram of thresholds against death ages and the
// contact sheet of the runs' final pictures (their data and order: study/PhaseDiagram.h).
//
// The images are rendered off-screen; the phase diagram is drawn by QCustomPlot, a QWidget, so a
// QApplication must exist (QT_QPA_PLATFORM=offscreen serves where there is no display).
#pragma once

#include "study/PhaseDiagram.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRect>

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

/// The run's final picture scaled down by the smallest whole factor k that brings both sides to
/// at most ThumbnailMaxSide: each thumbnail pixel is the rounded mean of a k x k block (a smaller
/// block at the right and bottom edges). A picture that already fits is returned unchanged, so
/// shrinking twice gives what shrinking once gives. Null when the record holds no picture.
QImage ThumbnailOf(const TRunRecord& Record);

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
