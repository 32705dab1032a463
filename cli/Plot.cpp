/*
 * Turns per-step cell counts into a titled chart image: the counts are split into parallel
 * columns, drawn as three graphs over the step, and rendered without showing a window.
 */
#include "cli/Plot.h"

#include <qcustomplot.h>

QImage SeriesChart(const std::vector<TStepCounts>& Series, const QString& Title, int Width, int Height)
{
    QCustomPlot Plot;
    Plot.setBackground(Qt::white);
    QVector<double> Steps, Developed, Born, Died;
    for (const TStepCounts& Counts : Series) {
        Steps.push_back(Counts.Step);
        Developed.push_back(Counts.Developed);
        Born.push_back(Counts.Born);
        Died.push_back(Counts.Died);
    }
    const auto AddGraph = [&Plot, &Steps](const QVector<double>& Values, const QString& Name, QColor Colour) {
        QCPGraph* Graph = Plot.addGraph();
        Graph->setName(Name);
        Graph->setPen(QPen(Colour, 2));
        // The true tells QCustomPlot the keys are already sorted, so Series must come in ascending
        // step order.
        Graph->setData(Steps, Values, true);
    };
    AddGraph(Developed, QStringLiteral("developed"), QColor(20, 20, 20));
    AddGraph(Born, QStringLiteral("born in the step"), QColor(0, 114, 178));
    AddGraph(Died, QStringLiteral("fell back in the step"), QColor(213, 94, 0));

    Plot.xAxis->setLabel(QStringLiteral("step"));
    Plot.yAxis->setLabel(QStringLiteral("cells"));
    Plot.rescaleAxes();
    Plot.yAxis->setRangeLower(0);
    // Leaves 5% headroom, so a peak of 200 gives 210; the floor of 1 keeps the axis from
    // collapsing.
    Plot.yAxis->setRangeUpper(std::max(1.0, Plot.yAxis->range().upper * 1.05));
    // One point spans no width, so step 7 gets 6 to 8; an empty series gets 0 to 1.
    if (Steps.size() < 2)
        Plot.xAxis->setRange(Steps.isEmpty() ? 0 : Steps.front() - 1, Steps.isEmpty() ? 1 : Steps.front() + 1);
    Plot.legend->setVisible(true);
    Plot.axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

    // Pushes the axis rect down to row 1, freeing cell (0, 0) for the title.
    Plot.plotLayout()->insertRow(0);
    QFont TitleFont = Plot.font();
    TitleFont.setPointSize(12);
    TitleFont.setBold(true);
    Plot.plotLayout()->addElement(0, 0, new QCPTextElement(&Plot, Title, TitleFont));
    return Plot.toPixmap(Width, Height).toImage();
}
