#include "cli/outputs/pictures/Plot.h"

#include "cli/outputs/pictures/SweepPictures.h"

#include <algorithm>

#include <qcustomplot.h>

namespace {

// Counts are whole numbers: a range of a few cells gets a tick at every whole number rather than
// at halves and fifths.
void WholeNumberTicks(QCPAxis* Axis)
{
    if (Axis->range().size() <= 8) {
        auto Ticker = QSharedPointer<QCPAxisTickerFixed>::create();
        Ticker->setTickStep(1);
        Axis->setTicker(Ticker);
        Axis->setSubTicks(false);
    }
    Axis->setNumberFormat(QStringLiteral("f"));
    Axis->setNumberPrecision(0);
}

// A count axis from 0 to a little above the largest value; a run that stays at 0 shows 0 to 4.
// The axis starts a hair below 0 so that a line at 0 is not hidden under the axis.
void CountRange(QCPAxis* Axis, double Largest)
{
    const double Upper = Largest > 0 ? Largest * 1.05 : 4;
    Axis->setRange(-Upper / 60, Upper);
    WholeNumberTicks(Axis);
}

} // namespace

QImage SeriesChart(const std::vector<TStepCounts>& Series, const QString& Title, int Width, int Height)
{
    QCustomPlot Plot;
    Plot.setBackground(Qt::white);
    QVector<double> Steps, Developed, Born, Died;
    double MostDeveloped = 0, MostChanged = 0;
    for (const TStepCounts& Counts : Series) {
        Steps.push_back(Counts.Step);
        Developed.push_back(Counts.Developed);
        Born.push_back(Counts.Born);
        Died.push_back(Counts.Died);
        MostDeveloped = std::max<double>(MostDeveloped, Counts.Developed);
        MostChanged = std::max<double>({MostChanged, double(Counts.Born), double(Counts.Died)});
    }
    // Born and died are often a few hundredths of the developed count: on the developed count's
    // axis they would be a flat line at 0. They get an axis of their own on the right then.
    const bool SecondAxis = MostChanged > 0 && MostChanged * 5 < MostDeveloped;
    QCPAxis* ChangeAxis = SecondAxis ? Plot.yAxis2 : Plot.yAxis;

    const auto AddGraph = [&Plot, &Steps](QCPAxis* Axis, const QVector<double>& Values, const QString& Name,
                                          const QPen& Pen) {
        QCPGraph* Graph = Plot.addGraph(Plot.xAxis, Axis);
        Graph->setName(Name);
        Graph->setPen(Pen);
        Graph->setData(Steps, Values, true);
        // One step alone draws no line: a dot shows its value.
        if (Steps.size() == 1)
            Graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Pen.color(), 8));
    };
    const QColor Black(20, 20, 20), Blue(0, 114, 178), Orange(213, 94, 0);
    AddGraph(Plot.yAxis, Developed, QStringLiteral("developed cells"), QPen(Black, 2));
    // Where as many cells die as are born the two lines coincide: born is drawn wide and pale
    // under died, drawn thin and dark, so both stay visible.
    QColor PaleBlue = Blue;
    PaleBlue.setAlpha(110);
    AddGraph(ChangeAxis, Born, QStringLiteral("born in the step (developed)"), QPen(PaleBlue, 6));
    AddGraph(ChangeAxis, Died, QStringLiteral("died in the step (fell back by aging)"), QPen(Orange, 1.5));

    Plot.xAxis->setLabel(QStringLiteral("step"));
    Plot.xAxis->rescale();
    // A run of no steps has one point: the axis runs from its step to the next (no step before it
    // is shown), starting a hair before it so that its dot is not hidden under the axis.
    if (Steps.size() < 2) {
        const double First = Steps.isEmpty() ? 0 : Steps.front();
        Plot.xAxis->setRange(First - 1.0 / 30, First + 1);
    }
    WholeNumberTicks(Plot.xAxis);
    if (SecondAxis) {
        Plot.yAxis->setLabel(QStringLiteral("developed cells"));
        Plot.yAxis2->setVisible(true);
        Plot.yAxis2->setLabel(QStringLiteral("cells born or died in the step"));
        Plot.yAxis2->setLabelColor(Blue.darker(130));
        Plot.yAxis2->setTickLabelColor(Blue.darker(130));
        CountRange(Plot.yAxis, MostDeveloped);
        CountRange(Plot.yAxis2, MostChanged);
    } else {
        Plot.yAxis->setLabel(QStringLiteral("cells"));
        CountRange(Plot.yAxis, std::max(MostDeveloped, MostChanged));
    }

    // The legend in a row of its own under the axes, so it never covers a line.
    Plot.legend->setVisible(true);
    Plot.axisRect()->insetLayout()->take(Plot.legend);
    Plot.plotLayout()->addElement(1, 0, Plot.legend);
    Plot.legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    Plot.legend->setBorderPen(Qt::NoPen);
    Plot.legend->setMargins(QMargins(7, 4, 7, 8));
    Plot.plotLayout()->setRowStretchFactor(1, 0.001);

    Plot.plotLayout()->insertRow(0);
    QFont TitleFont = Plot.font();
    TitleFont.setPointSize(12);
    TitleFont.setBold(true);
    Plot.plotLayout()->addElement(0, 0, new QCPTextElement(&Plot, FittedTitle(Title, TitleFont, Width - 20), TitleFont));
    return Plot.toPixmap(Width, Height).toImage();
}
