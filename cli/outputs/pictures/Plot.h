// The chart of a run: developed, born and died cells over the steps, drawn off-screen.
#pragma once

#include "simulation/Run.h"

#include <vector>

#include <QImage>
#include <QString>

/// A chart of Series (one point per step) with axes, labels, a legend and Title on top, Width x
/// Height pixels. Needs a QApplication: the plotting library draws with widgets.
QImage SeriesChart(const std::vector<TStepCounts>& Series, const QString& Title, int Width = 900, int Height = 520);
