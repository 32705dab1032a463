// The sweep's pictures from synthetic records: the phase diagram's data against values worked out
// by hand, thumbnails against the pictures they shrink, failed runs marked.
#include "cli/outputs/pictures/SweepPictures.h"
#include "tests/TestTables.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtTest>

namespace {

/// What one synthetic run gives: its measures, or an error message.
struct TOutcome {
    std::int32_t Developed;
    std::int32_t StepsRun;
    std::optional<std::int32_t> FilledStep;
    std::string Error;
};

const std::string Overflow = "Floating point overflow";
const std::string NotAFloat = "'abc' is not a valid floating point value";

/// Three thresholds (one the model refuses, one with a separator CSV must quote) by two death ages
/// by two seeds; each run's picture is 8 x 8 pixels of a grey made from its number.
TSweepAxes SmallAxes() { return {{"0,5", "0,6", "abc"}, {"80", "40"}, 2}; }

std::vector<TRunRecord> SmallSweep()
{
    const TOutcome Outcomes[] = {
        {100, 80, 30, ""}, {101, 80, 35, ""},           // 0,5 / 80
        {7, 40, std::nullopt, ""}, {9, 40, 20, ""},      // 0,5 / 40: one seed never fills
        {3, 12, std::nullopt, Overflow}, {50, 80, 60, ""}, // 0,6 / 80: one seed fails
        {0, 40, std::nullopt, ""}, {0, 40, std::nullopt, ""},
        {0, 0, std::nullopt, NotAFloat}, {0, 0, std::nullopt, NotAFloat},
        {0, 0, std::nullopt, NotAFloat}, {0, 0, std::nullopt, NotAFloat},
    };
    const TSweepAxes Axes = SmallAxes();
    std::vector<TRunRecord> Records;
    for (std::size_t k = 0; k < std::size(Outcomes); ++k) {
        TRunRecord Record;
        Record.Run.Number = k + 1;
        Record.Run.ThreshText = Axes.Thresholds[k / 4];
        Record.Run.DeathText = Axes.DeathAges[(k / 2) % 2];
        Record.Run.Seed = 7 + std::uint32_t(k % 2);
        Record.Developed = Outcomes[k].Developed;
        Record.StepsRun = Outcomes[k].StepsRun;
        Record.FilledStep = Outcomes[k].FilledStep;
        Record.Error = Outcomes[k].Error;
        Record.Ending = Record.Error.empty() ? TRunEnd::AutomaticStop : TRunEnd::Error;
        if (Record.Ending != TRunEnd::Error) {
            Record.PictureWidth = Record.PictureHeight = 8;
            Record.Picture.assign(64, std::uint8_t(10 * Record.Run.Number));
        }
        Records.push_back(Record);
    }
    return Records;
}

/// A picture of W x H pixels made of 4 x 4 squares, one per cell, as the model draws its grid:
/// the square of column j and row i has the grey (7j + 3i) mod 256.
TRunRecord GridPicture(int W, int H)
{
    TRunRecord Record;
    Record.Run.Number = 1;
    Record.PictureWidth = W;
    Record.PictureHeight = H;
    Record.Picture.resize(std::size_t(W) * std::size_t(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            Record.Picture[std::size_t(y) * std::size_t(W) + std::size_t(x)] = std::uint8_t((7 * (x / 4) + 3 * (y / 4)) % 256);
    return Record;
}

/// The grey of an 8-bit grey image's pixel.
int GreyAt(const QImage& Image, int x, int y) { return Image.constScanLine(y)[x]; }

int CountPixels(const QImage& Image, const QRect& Area, QRgb Colour)
{
    int Count = 0;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            Count += Image.pixel(x, y) == Colour;
    return Count;
}

} // namespace

class TSweepPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void MeasureNames_data();
    void MeasureNames();
    void Refusal_data();
    void Refusal();
    void DiagramData_data();
    void DiagramData();
    void DiagramStats_data();
    void DiagramStats();
    void HalfWidths_data();
    void HalfWidths();
    void RecordsNotTheSweep();
    void ThumbnailSizes_data();
    void ThumbnailSizes();
    void ThumbnailOfGridIsOnePixelPerCell();
    void ThumbnailRoundsBlockMeans();
    void ContactSheetHoldsThumbnails_data();
    void ContactSheetHoldsThumbnails();
    void HeatMapMarksFailedRuns();
    void TitlesFitTheirPictures_data();
    void TitlesFitTheirPictures();
    void LegendsFitTheirPictures_data();
    void LegendsFitTheirPictures();
};

void TSweepPicturesTest::MeasureNames_data()
{
    // measure: -1 when refused
    Columns<QString, int>("text", "measure");
    QTest::newRow("developed") << "developed" << int(TSweepMeasure::Developed);
    QTest::newRow("filled") << "filled" << int(TSweepMeasure::Filled);
    QTest::newRow("steps") << "steps" << int(TSweepMeasure::Steps);
    QTest::newRow("capitalised") << "Developed" << -1;
    QTest::newRow("prefix") << "fill" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TSweepPicturesTest::MeasureNames()
{
    QFETCH(QString, text);
    QFETCH(int, measure);
    const auto Measure = SweepMeasureOf(text.toStdString());
    QCOMPARE(Measure ? int(*Measure) : -1, measure);
    if (Measure)
        QCOMPARE(QString(SweepMeasureName(*Measure)), text);
}

void TSweepPicturesTest::Refusal_data()
{
    Columns<int, int, QString>("thresholds", "deathAges", "refusal");
    QTest::newRow("two by two") << 2 << 2 << "";
    QTest::newRow("one threshold")
        << 1 << 5 << "--heatmap needs at least two thresholds and two death ages; this sweep has 1 threshold and 5 death ages";
    QTest::newRow("one death age")
        << 3 << 1 << "--heatmap needs at least two thresholds and two death ages; this sweep has 3 thresholds and 1 death age";
    QTest::newRow("single run")
        << 1 << 1 << "--heatmap needs at least two thresholds and two death ages; this sweep has 1 threshold and 1 death age";
}

void TSweepPicturesTest::Refusal()
{
    QFETCH(int, thresholds);
    QFETCH(int, deathAges);
    QFETCH(QString, refusal);
    const TSweepAxes Axes{std::vector<std::string>(std::size_t(thresholds), "0,5"),
                          std::vector<std::string>(std::size_t(deathAges), "80"), 3};
    QCOMPARE(QString::fromStdString(SweepPictureRefusal(Axes, "--heatmap")), refusal);
}

void TSweepPicturesTest::DiagramData_data()
{
    Columns<int, QString>("measure", "csv");
    // Failed runs count for nothing; a cell with no run left has no value; for "filled" a cell
    // has a value only when every seed that ran filled the grid.
    QTest::newRow("developed") << int(TSweepMeasure::Developed)
                               << "threshold,death_age,runs,failed,never_filled,developed\n"
                                  "\"0,5\",80,2,0,0,100.5\n"
                                  "\"0,5\",40,2,0,1,8\n"
                                  "\"0,6\",80,2,1,0,50\n"
                                  "\"0,6\",40,2,0,2,0\n"
                                  "abc,80,2,2,0,\n"
                                  "abc,40,2,2,0,\n";
    QTest::newRow("filled") << int(TSweepMeasure::Filled)
                            << "threshold,death_age,runs,failed,never_filled,filled\n"
                               "\"0,5\",80,2,0,0,32.5\n"
                               "\"0,5\",40,2,0,1,\n"
                               "\"0,6\",80,2,1,0,60\n"
                               "\"0,6\",40,2,0,2,\n"
                               "abc,80,2,2,0,\n"
                               "abc,40,2,2,0,\n";
    QTest::newRow("steps") << int(TSweepMeasure::Steps)
                           << "threshold,death_age,runs,failed,never_filled,steps\n"
                              "\"0,5\",80,2,0,0,80\n"
                              "\"0,5\",40,2,0,1,40\n"
                              "\"0,6\",80,2,1,0,80\n"
                              "\"0,6\",40,2,0,2,40\n"
                              "abc,80,2,2,0,\n"
                              "abc,40,2,2,0,\n";
}

void TSweepPicturesTest::DiagramData()
{
    QFETCH(int, measure);
    QFETCH(QString, csv);
    const TPhaseDiagram Diagram = PhaseDiagramOf(SmallSweep(), SmallAxes(), TSweepMeasure(measure));
    // The columns before every measure's statistics (six of them per measure, DiagramStats') and
    // the last, never_settled.
    const int StatsColumns = 6 * int(std::size(AllSweepMeasures));
    QStringList Lines = QString::fromStdString(PhaseDiagramCsv(Diagram)).split('\n');
    for (QString& Line : Lines)
        Line = Line.section(',', 0, -2 - StatsColumns);
    QCOMPARE(Lines.join('\n'), csv);
    QCOMPARE(Diagram.Errors, (std::vector<std::string>{Overflow, NotAFloat}));
}

void TSweepPicturesTest::DiagramStats_data()
{
    Columns<int, bool, QString>("line", "alike", "stats");
    // Every measure's n, mean, sd, se and interval after the cell's first six columns: failed runs
    // are left out, and so are, for "filled", the runs that never filled the grid; one value has a
    // mean and no spread, none has no mean. Two seeds give one degree of freedom, t = 12.7062...
    // The runs did not track settling: nothing is known of the settled step and the period.
    QTest::newRow("header") << 0 << false
                            << "developed_n,developed_mean,developed_sd,developed_se,developed_ci_low,developed_ci_high,"
                               "filled_n,filled_mean,filled_sd,filled_se,filled_ci_low,filled_ci_high,"
                               "steps_n,steps_mean,steps_sd,steps_se,steps_ci_low,steps_ci_high,"
                               "settled_n,settled_mean,settled_sd,settled_se,settled_ci_low,settled_ci_high,"
                               "period_n,period_mean,period_sd,period_se,period_ci_low,period_ci_high";
    QTest::newRow("two seeds")
        << 1 << false
        << "2,100.5,0.7071067811865476,0.5,94.14689763191265,106.85310236808735,"
           "2,32.5,3.5355339059327378,2.5,0.7344881595632384,64.26551184043676,2,80,0,0,80,80,,,,,,,,,,,,";
    QTest::newRow("one seed never filled") << 2 << false << "2,8,1.4142135623730951,1,-4.706204736174705,20.706204736174705,"
                                                   "1,20,,,,,2,40,0,0,40,40,,,,,,,,,,,,";
    QTest::newRow("one seed failed") << 3 << false << "1,50,,,,,1,60,,,,,1,80,,,,,,,,,,,,,,,,";
    QTest::newRow("no seed filled") << 4 << false << "2,0,0,0,0,0,0,,,,,,2,40,0,0,40,40,,,,,,,,,,,,";
    QTest::newRow("every seed failed") << 5 << false << "0,,,,,,0,,,,,,0,,,,,,,,,,,,,,,,,";
    // Seeds alike (no random cells): a cell's runs are one run made twice, counted once, not two
    // replicates with an interval of width 0.
    QTest::newRow("seeds alike, counted once") << 1 << true << "1,100,,,,,1,30,,,,,1,80,,,,,,,,,,,,,,,,";
    QTest::newRow("seeds alike, failed") << 5 << true << "0,,,,,,0,,,,,,0,,,,,,,,,,,,,,,,,";
}

void TSweepPicturesTest::DiagramStats()
{
    QFETCH(int, line);
    QFETCH(bool, alike);
    QFETCH(QString, stats);
    TSweepAxes Axes = SmallAxes();
    Axes.SeedsAlike = alike;
    const TPhaseDiagram Diagram = PhaseDiagramOf(SmallSweep(), Axes, TSweepMeasure::Steps);
    const QStringList Lines = QString::fromStdString(PhaseDiagramCsv(Diagram)).split('\n');
    QCOMPARE(Lines[line].section(',', -1 - 6 * int(std::size(AllSweepMeasures)), -2), stats);
    // never_settled, last: empty without settling tracked.
    QCOMPARE(Lines[line].section(',', -1), line == 0 ? QString("never_settled") : QString());
}

void TSweepPicturesTest::HalfWidths_data()
{
    Columns<int, QString, QList<double>>("measure", "header", "values");
    // t * se for one degree of freedom (t = 12.7062047361747...); none where a cell has fewer than
    // two values, and for "filled" where the mean itself is withheld (a seed never filled the grid).
    const double t = 12.706204736174705;
    QTest::newRow("developed") << int(TSweepMeasure::Developed) << "developed_halfwidth"
                               << QList<double>{0.5 * t, t, qQNaN(), 0, qQNaN(), qQNaN()};
    QTest::newRow("filled") << int(TSweepMeasure::Filled) << "filled_halfwidth"
                            << QList<double>{2.5 * t, qQNaN(), qQNaN(), qQNaN(), qQNaN(), qQNaN()};
}

void TSweepPicturesTest::HalfWidths()
{
    QFETCH(int, measure);
    QFETCH(QString, header);
    QFETCH(QList<double>, values);
    const TPhaseDiagram Diagram = PhaseDiagramOf(SmallSweep(), SmallAxes(), TSweepMeasure(measure), TSweepValue::HalfWidth);
    QCOMPARE(QString::fromStdString(PhaseDiagramCsv(Diagram)).section('\n', 0, 0).section(',', 5, 5), header);
    for (qsizetype c = 0; c < values.size(); ++c) {
        const std::optional<double> Value = Diagram.Cells[std::size_t(c)].Value;
        if (qIsNaN(values[c]))
            QVERIFY2(!Value, qPrintable(QStringLiteral("cell %1 has %2").arg(c).arg(Value.value_or(0))));
        else
            QVERIFY2(Value && std::fabs(*Value - values[c]) <= 1e-15 * values[c],
                     qPrintable(QStringLiteral("cell %1: %2, expected %3").arg(c).arg(Value.value_or(-1), 0, 'g', 17).arg(values[c], 0, 'g', 17)));
    }
}

void TSweepPicturesTest::RecordsNotTheSweep()
{
    std::vector<TRunRecord> Records = SmallSweep();
    std::swap(Records[2], Records[3]);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PhaseDiagramOf(Records, SmallAxes(), TSweepMeasure::Developed));
    Records = SmallSweep();
    Records.pop_back();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ContactSheetOf(Records, SmallAxes()));
}

void TSweepPicturesTest::ThumbnailSizes_data()
{
    Columns<int, int, QSize>("width", "height", "thumbnail");
    QTest::newRow("fits already") << 128 << 40 << QSize(128, 40);
    QTest::newRow("design grid") << 404 << 404 << QSize(101, 101);
    QTest::newRow("just too wide") << 129 << 16 << QSize(65, 8);
    QTest::newRow("tall, partial blocks") << 200 << 1000 << QSize(25, 125);
    QTest::newRow("large grid") << 4040 << 4040 << QSize(127, 127);
}

void TSweepPicturesTest::ThumbnailSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, thumbnail);
    TRunRecord Record = GridPicture(width, height);
    const QImage Thumb = ThumbnailOf(Record);
    QCOMPARE(Thumb.size(), thumbnail);
    // Shrinking a record keeps exactly its thumbnail, and a kept thumbnail is its own thumbnail.
    ShrinkPicture(Record);
    QCOMPARE(QSize(Record.PictureWidth, Record.PictureHeight), thumbnail);
    QCOMPARE(ThumbnailOf(Record), Thumb);
}

void TSweepPicturesTest::ThumbnailOfGridIsOnePixelPerCell()
{
    // The design grid's 404 x 404 picture shrinks by 4: each thumbnail pixel is one cell's square.
    const QImage Thumb = ThumbnailOf(GridPicture(404, 404));
    QCOMPARE(Thumb.size(), QSize(101, 101));
    for (int i = 0; i < 101; ++i)
        for (int j = 0; j < 101; ++j)
            if (GreyAt(Thumb, j, i) != (7 * j + 3 * i) % 256)
                QFAIL(qPrintable(QStringLiteral("cell %1, %2 has %3").arg(j).arg(i).arg(GreyAt(Thumb, j, i))));
}

void TSweepPicturesTest::ThumbnailRoundsBlockMeans()
{
    // 130 x 129 shrinks by 2; the last row of blocks is one pixel high.
    TRunRecord Record;
    Record.PictureWidth = 130;
    Record.PictureHeight = 129;
    Record.Picture.assign(130 * 129, 0);
    auto Set = [&](int x, int y, std::uint8_t g) { Record.Picture[std::size_t(y) * 130 + std::size_t(x)] = g; };
    Set(0, 0, 10), Set(1, 0, 11), Set(0, 1, 11), Set(1, 1, 11);   // 10.75 -> 11
    Set(2, 0, 10), Set(3, 0, 10), Set(2, 1, 10), Set(3, 1, 12);   // 10.5 -> 11, halves round up
    Set(4, 0, 255), Set(5, 0, 0), Set(4, 1, 0), Set(5, 1, 0);     // 63.75 -> 64
    Set(128, 128, 1), Set(129, 128, 2);                           // bottom-right block: 1.5 -> 2
    const QImage Thumb = ThumbnailOf(Record);
    QCOMPARE(Thumb.size(), QSize(65, 65));
    QCOMPARE(GreyAt(Thumb, 0, 0), 11);
    QCOMPARE(GreyAt(Thumb, 1, 0), 11);
    QCOMPARE(GreyAt(Thumb, 2, 0), 64);
    QCOMPARE(GreyAt(Thumb, 3, 0), 0);
    QCOMPARE(GreyAt(Thumb, 64, 64), 2);
}

void TSweepPicturesTest::ContactSheetHoldsThumbnails_data()
{
    Columns<int>("seed");
    QTest::newRow("first seed") << 0;
    QTest::newRow("second seed") << 1;
}

void TSweepPicturesTest::ContactSheetHoldsThumbnails()
{
    QFETCH(int, seed);
    const std::vector<TRunRecord> Records = SmallSweep();
    const TSweepAxes Axes = SmallAxes();
    const TContactSheet Sheet = ContactSheetOf(Records, Axes, std::size_t(seed));
    QCOMPARE(Sheet.Thumbs.size(), std::size_t(6));
    for (std::size_t t = 0; t < 3; ++t)
        for (std::size_t d = 0; d < 2; ++d) {
            const TRunRecord& Record = Records[(t * 2 + d) * 2 + std::size_t(seed)];
            const QRect Place = Sheet.Thumbs[t * 2 + d];
            QVERIFY(Sheet.Image.rect().contains(Place));
            // Thresholds across, death ages down.
            if (t > 0)
                QVERIFY(Place.left() > Sheet.Thumbs[(t - 1) * 2 + d].right());
            if (d > 0)
                QVERIFY(Place.top() > Sheet.Thumbs[t * 2 + d - 1].bottom());
            const QString Where = QStringLiteral("run %1").arg(Record.Run.Number);
            if (Record.Ending == TRunEnd::Error) {
                QVERIFY2(CountPixels(Sheet.Image, Place, qRgb(FailedLineGrey, FailedLineGrey, FailedLineGrey)) >= Place.width(),
                         qPrintable(Where));
                continue;
            }
            const QRgb Grey = qRgb(10 * int(Record.Run.Number), 10 * int(Record.Run.Number), 10 * int(Record.Run.Number));
            QCOMPARE(Place.size(), QSize(8, 8));
            QVERIFY2(CountPixels(Sheet.Image, Place, Grey) == 64, qPrintable(Where));
        }
}

void TSweepPicturesTest::HeatMapMarksFailedRuns()
{
    // The small sweep has a threshold whose every run failed and a cell with one failed seed;
    // without that threshold and with that seed's run successful, nothing fails.
    const TSweepAxes Axes = SmallAxes();
    const TPhaseDiagram Failing = PhaseDiagramOf(SmallSweep(), Axes, TSweepMeasure::Developed);
    std::vector<TRunRecord> Records = SmallSweep();
    Records.resize(8);
    Records[4].Ending = TRunEnd::StepLimit;
    const TPhaseDiagram Clean = PhaseDiagramOf(Records, {{"0,5", "0,6"}, Axes.DeathAges, Axes.SeedCount}, TSweepMeasure::Developed);
    const QImage FailingImage = PhaseDiagramImage(Failing), CleanImage = PhaseDiagramImage(Clean);
    QVERIFY(FailingImage.width() >= 560 && FailingImage.height() >= 420);
    // Each failure reason its own hatch: the threshold that is no number fails two cells of at
    // least 30 x 30 pixels, hatched every 8 pixels in the second reason's colour; the overflow of
    // one seed marks a corner and the legend in the first reason's.
    QCOMPARE(Failing.Errors.size(), std::size_t(2));
    QVERIFY(CountPixels(FailingImage, FailingImage.rect(), FailedLineOf(1)) > 2 * 30 * 30 / 8);
    QVERIFY(CountPixels(FailingImage, FailingImage.rect(), FailedLine) > 30);
    QVERIFY(FailedLineOf(0) != FailedLineOf(1));
    for (const QRgb Line : {FailedLineOf(0), FailedLineOf(1)})
        QCOMPARE(CountPixels(CleanImage, CleanImage.rect(), Line), 0);
    // The same data gives the same bytes, whatever else ran before.
    QCOMPARE(PngOf(PhaseDiagramImage(Failing)), PngOf(FailingImage));
}

// A title wider than its picture is broken into lines (or drawn smaller), never cut off at the
// picture's edge: no dark pixel of it touches either side.
void TSweepPicturesTest::TitlesFitTheirPictures_data()
{
    Columns<int, int>("measure", "seeds");
    QTest::newRow("developed, 1 seed") << int(TSweepMeasure::Developed) << 1;
    QTest::newRow("filled, 12 seeds") << int(TSweepMeasure::Filled) << 12;
}

void TSweepPicturesTest::TitlesFitTheirPictures()
{
    QFETCH(int, measure);
    QFETCH(int, seeds);
    TPhaseDiagram Diagram;
    Diagram.Measure = TSweepMeasure(measure);
    Diagram.Axes = {{"0,1", "0,2"}, {"10", "20"}, std::size_t(seeds)};
    Diagram.Cells.resize(4);
    for (TPhaseCell& Cell : Diagram.Cells)
        Cell = {seeds, 0, 0, -1, 3.0, {}};
    const QImage Image = PhaseDiagramImage(Diagram);
    int DarkAtTheSides = 0, DarkInside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const bool Dark = qGray(Image.pixel(x, y)) < 128;
            (x < 3 || x >= Image.width() - 3 ? DarkAtTheSides : DarkInside) += Dark;
        }
    QVERIFY(DarkInside > 100);
    QCOMPARE(DarkAtTheSides, 0);
}

// A legend entry wider than its picture is broken into lines (or drawn smaller), and the picture is
// as high as its lines: no dark pixel of the legend touches a side or the bottom edge.
void TSweepPicturesTest::LegendsFitTheirPictures_data()
{
    Columns<QStringList, bool>("errors", "partly");
    const QString Long = QStringLiteral("the death age 'x' is not an integer value, and every seed of this cell ended at its "
                                        "first step with this same long message of the model");
    QTest::newRow("a long failure message") << QStringList{Long} << false;
    QTest::newRow("a word longer than the picture") << QStringList{QString(120, QLatin1Char('W'))} << false;
    QTest::newRow("the hatched corner's entry") << QStringList{QStringLiteral("Floating point overflow")} << true;
    QTest::newRow("many long messages") << QStringList{Long + " (1)", Long + " (2)", Long + " (3)", Long + " (4)", Long + " (5)",
                                                       Long + " (6)", Long + " (7)"}
                                        << true;
}

void TSweepPicturesTest::LegendsFitTheirPictures()
{
    QFETCH(QStringList, errors);
    QFETCH(bool, partly);
    TPhaseDiagram Diagram;
    Diagram.Measure = TSweepMeasure::Developed;
    Diagram.Axes = {{"0,1", "0,2"}, {"10", "20"}, 2};
    Diagram.Cells.resize(4);
    for (TPhaseCell& Cell : Diagram.Cells)
        Cell = {2, 0, 0, -1, 3.0, {}};
    for (const QString& Error : errors)
        Diagram.Errors.push_back(Error.toStdString());
    // A cell whose seeds all failed, and one of whose seeds one failed.
    Diagram.Cells[0] = {2, 2, 0, 0, std::nullopt, {}};
    if (partly)
        Diagram.Cells[3] = {2, 1, 0, 0, 3.0, {}};
    const QImage Image = PhaseDiagramImage(Diagram);
    int DarkAtTheEdges = 0, DarkBelowTheMap = 0;
    for (int y = Image.height() * 2 / 3; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const bool Dark = qGray(Image.pixel(x, y)) < 128;
            (x < 3 || x >= Image.width() - 3 || y >= Image.height() - 3 ? DarkAtTheEdges : DarkBelowTheMap) += Dark;
        }
    QVERIFY(DarkBelowTheMap > 100);
    QCOMPARE(DarkAtTheEdges, 0);
}

QTEST_MAIN(TSweepPicturesTest)
#include "tst_sweeppictures.moc"
