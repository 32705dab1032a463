// The sweep's own files, written once every run has ended: the heat map, its data and the contact
// sheets, the pictures with texts taken from the fingerprint.
#pragma once

#include "media/GreyPng.h"
#include "study/PhaseDiagram.h"
#include "study/Run.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QJsonObject>
#include <QString>

/// The texts of the sweep's pictures (heat map, contact sheets), from its fingerprint.
TPngText SweepPngText(const QJsonObject& Fingerprint);

/// The sweep's pictures and where they go.
struct TSweepPictures {
    QString Heatmap;
    QString HeatmapData;
    TSweepMeasure Measure = TSweepMeasure::Developed;
    /// A {seed} in the name makes one sheet per seed.
    QString ContactSheet;
    /// What the heat map shows of the measure: its mean or its interval's half-width.
    TSweepValue Shown = TSweepValue::Mean;
    /// Whether the runs tracked settling (their settled steps and periods are known).
    bool Settling = false;
};

/// The one line that says a sweep's Seeds seeds per cell are one run made again (without random
/// cells, or FromState: every run from one loaded state), and that the heat map counts it once.
QString SeedsAlikeNote(std::size_t Seeds, bool FromState);

/// The contact sheet's file for the seed Seed: {seed} replaced by it.
QString SheetPath(const QString& ContactSheet, std::uint32_t Seed);

/// Writes the sweep's pictures that Pictures ask for, once every run has ended: the heat map, its
/// data and the contact sheets, the pictures with the texts of the fingerprint. Seeds are the
/// sweep's seeds (for the sheets' names). Throws std::runtime_error for a file that cannot be
/// written. The heat map and the sheets need a QApplication.
void WriteSweepPictures(const TSweepPictures& Pictures, const TSweepAxes& Axes, const std::vector<std::uint32_t>& Seeds,
                        const QJsonObject& Fingerprint, const std::vector<TRunRecord>& Records);
