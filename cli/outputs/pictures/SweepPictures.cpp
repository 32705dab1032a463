// The pictures of a sweep's answer: the phase diagram and the contact sheet.
#include "cli/outputs/pictures/SweepPictures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QSharedPointer>

#include <qcustomplot.h>

namespace {

/// The largest side of the heat map in pixels.
constexpr int MaxHeatMapSide = 4000;

/// How many failure messages the heat map's legend names before it only counts the rest.
constexpr std::size_t MaxNamedErrors = 3;

/// The font of every text on the pictures, in pixels so the pictures do not depend on the
/// screen's resolution.
QFont PictureFont(int PixelSize, bool Bold = false)
{
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setPixelSize(PixelSize);
    Font.setBold(Bold);
    return Font;
}

QString QStr(const std::string& Text) { return QString::fromStdString(Text); }

/// The brush that marks a failed run: lines of Line on light grey, rising (/) for the first kind
/// of failure, falling (\\) for the second, upright (|) for the third and crossed (x) for the rest,
/// so that each failure reason has a hatch of its own even in grey print.
QBrush FailedBrush(QRgb Line = FailedLine, std::size_t Kind = 0)
{
    QImage Tile(8, 8, QImage::Format_RGB32);
    Tile.fill(QColor(215, 215, 215));
    for (int i = 0; i < 8; ++i) {
        if (Kind == 0 || Kind >= 3)
            Tile.setPixel(7 - i, i, Line);
        if (Kind == 1 || Kind >= 3)
            Tile.setPixel(i, i, Line);
        if (Kind == 2)
            Tile.setPixel(3, i, Line);
    }
    return QBrush(Tile);
}

/// The brush of the failure reason with index Kind in the diagram's Errors.
QBrush FailedBrushOf(std::size_t Kind)
{
    return FailedBrush(FailedLineOf(Kind), std::min(Kind, MaxNamedErrors));
}

/// The colour of a cell in which some seed never filled the grid (or, for the measures of
/// settling, never settled).
const QColor NeverFilledColour(238, 238, 238);

/// The picture's title: what the measure is.
QString MeasureTitle(TSweepMeasure Measure)
{
    switch (Measure) {
    case TSweepMeasure::Developed: return QStringLiteral("Developed cells at the end");
    case TSweepMeasure::Filled: return QStringLiteral("First step at which every cell had developed once");
    case TSweepMeasure::Steps: return QStringLiteral("Steps run");
    case TSweepMeasure::Settled: return QStringLiteral("Step from which the configuration repeats");
    case TSweepMeasure::Period: return QStringLiteral("Period of the cycle the run settled in");
    }
    return {};
}

/// The colour scale's label: what the measure is, in its unit.
QString ScaleLabel(TSweepMeasure Measure)
{
    switch (Measure) {
    case TSweepMeasure::Developed: return QStringLiteral("developed cells at the end (cells)");
    case TSweepMeasure::Filled: return QStringLiteral("first step with every cell developed once (step)");
    case TSweepMeasure::Steps: return QStringLiteral("steps run (steps)");
    case TSweepMeasure::Settled: return QStringLiteral("settled step (step)");
    case TSweepMeasure::Period: return QStringLiteral("period (steps)");
    }
    return {};
}

/// A colour gradient that rises steadily in lightness from dark violet over teal to yellow, so
/// a larger value always looks lighter, in colour and in grey print.
QCPColorGradient MeasureGradient()
{
    QCPColorGradient Gradient;
    Gradient.clearColorStops();
    Gradient.setColorStopAt(0.0, QColor(68, 1, 84));
    Gradient.setColorStopAt(0.25, QColor(59, 82, 139));
    Gradient.setColorStopAt(0.5, QColor(33, 145, 140));
    Gradient.setColorStopAt(0.75, QColor(94, 201, 98));
    Gradient.setColorStopAt(1.0, QColor(253, 231, 37));
    Gradient.setNanHandling(QCPColorGradient::nhTransparent);
    return Gradient;
}

/// A legend entry: an empty bar plottable whose legend icon is a square of the brush, its text
/// broken into lines (or drawn smaller) to be at most Width pixels wide, as a title is.
void AddLegendEntry(QCustomPlot& Plot, const QString& Name, const QBrush& Brush, int Width)
{
    QFont Font = Plot.legend->font();
    // A word too wide even in the smallest font loses its middle.
    QStringList Lines = FittedTitle(Name, Font, Width).split(QLatin1Char('\n'));
    for (QString& Line : Lines)
        Line = QFontMetrics(Font).elidedText(Line, Qt::ElideMiddle, Width);
    const QString Fitted = Lines.join(QLatin1Char('\n'));
    auto* Entry = new QCPBars(Plot.xAxis, Plot.yAxis);
    Entry->setName(Fitted);
    Entry->setBrush(Brush);
    Entry->setPen(QPen(QColor(90, 90, 90)));
    Entry->addToLegend();
    Plot.legend->itemWithPlottable(Entry)->setFont(Font);
}

/// Marks one cell of the map with a brush drawn over it: the whole cell, or with Part below 1 a
/// square of that fraction of its side in its top right corner.
void MarkCell(QCustomPlot& Plot, std::size_t t, std::size_t d, const QBrush& Brush, double Part = 1)
{
    auto* Mark = new QCPItemRect(&Plot);
    Mark->topLeft->setCoords(double(t) + 0.5 - Part, double(d) - 0.5);
    Mark->bottomRight->setCoords(double(t) + 0.5, double(d) - 0.5 + Part);
    // A corner is outlined so it stands apart from a failed neighbour.
    Mark->setPen(Part < 1 ? QPen(QColor(40, 40, 40)) : QPen(Qt::NoPen));
    Mark->setBrush(Brush);
}

/// The picture of a record as an 8-bit grey image (a deep copy).
QImage PictureOf(const TRunRecord& Record)
{
    const int W = Record.PictureWidth, H = Record.PictureHeight;
    if (W <= 0 || H <= 0 || Record.Picture.size() != std::size_t(W) * std::size_t(H))
        return {};
    QImage Image(W, H, QImage::Format_Grayscale8);
    for (int y = 0; y < H; ++y)
        std::copy_n(Record.Picture.data() + std::size_t(y) * std::size_t(W), W, Image.scanLine(y));
    return Image;
}

} // namespace

QImage PhaseDiagramImage(const TPhaseDiagram& Diagram)
{
    const TSweepAxes& Axes = Diagram.Axes;
    const std::size_t T = Axes.Thresholds.size(), D = Axes.DeathAges.size();
    const std::string Refusal = SweepPictureRefusal(Axes, "a phase diagram");
    if (!Refusal.empty())
        throw std::invalid_argument(Refusal);

    QCustomPlot Plot;
    Plot.setAutoAddPlottableToLegend(false);
    Plot.setFont(PictureFont(12));
    // Room below the last row, so the legend's frame is not cut at the picture's edge.
    Plot.plotLayout()->setMargins(QMargins(0, 0, 0, 4));

    // Cells shrink rather than the picture growing past what a screen or a page shows.
    const int CellWidth = 44, CellHeight = 32;
    const int Width = std::clamp(230 + CellWidth * int(T), 560, MaxHeatMapSide);

    // The title in as many lines as the picture's width needs.
    const bool HalfWidths = Diagram.Shown == TSweepValue::HalfWidth;
    // Under a precision target each cell took its own seeds: the title says the number in each
    // cell is how many, not the most any cell could take.
    const QString Seeds = Axes.SeedsVary  ? (HalfWidths ? QStringLiteral("half-width of the mean's 95% two-stage interval, "
                                                                         "each cell's seeds in it")
                                                        : QStringLiteral("mean over each cell's seeds (the number in it)"))
                          : Axes.SeedCount == 1 ? QStringLiteral("1 seed")
                          : Axes.SeedsAlike     ? QStringLiteral("%1 seeds alike, each cell's run counted once").arg(Axes.SeedCount)
                          : HalfWidths          ? QStringLiteral("half-width of the mean's 95% interval over %1 seeds").arg(Axes.SeedCount)
                                                : QStringLiteral("mean over %1 seeds").arg(Axes.SeedCount);
    QFont TitleFont = PictureFont(14, true);
    const QString Title = FittedTitle(MeasureTitle(Diagram.Measure) + QStringLiteral(", ") + Seeds, TitleFont, Width - 20);
    Plot.plotLayout()->insertRow(0);
    Plot.plotLayout()->addElement(0, 0, new QCPTextElement(&Plot, Title, TitleFont));

    // Thresholds across, death ages down: cell (t, d) is centred on key t and value d, and the value
    // axis is reversed so the first death age is the top row, as on the contact sheet.
    QCPAxis* X = Plot.xAxis;
    QCPAxis* Y = Plot.yAxis;
    auto XTicks = QSharedPointer<QCPAxisTickerText>::create();
    auto YTicks = QSharedPointer<QCPAxisTickerText>::create();
    int LongestThreshold = 0;
    for (std::size_t t = 0; t < T; ++t) {
        XTicks->addTick(double(t), QStr(Axes.Thresholds[t]));
        LongestThreshold = std::max(LongestThreshold, QFontMetrics(PictureFont(12)).horizontalAdvance(QStr(Axes.Thresholds[t])));
    }
    for (std::size_t d = 0; d < D; ++d)
        YTicks->addTick(double(d), QStr(Axes.DeathAges[d]));
    for (QCPAxis* Axis : {X, Y}) {
        Axis->setTickLabelFont(PictureFont(12));
        Axis->setLabelFont(PictureFont(13));
        Axis->setSubTicks(false);
        Axis->grid()->setVisible(false);
    }
    X->setTicker(XTicks);
    Y->setTicker(YTicks);
    X->setLabel(QStringLiteral("threshold"));
    Y->setLabel(QStringLiteral("death age"));
    if (LongestThreshold > CellWidth - 6)
        X->setTickLabelRotation(-45);
    X->setRange(-0.5, double(T) - 0.5);
    Y->setRange(-0.5, double(D) - 0.5);
    Y->setRangeReversed(true);

    auto* Map = new QCPColorMap(X, Y);
    Map->setInterpolate(false);
    Map->setTightBoundary(false);
    Map->data()->setSize(int(T), int(D));
    Map->data()->setRange(QCPRange(0, double(T) - 1), QCPRange(0, double(D) - 1));
    double Low = std::numeric_limits<double>::infinity(), High = -Low;
    bool AnyNeverFilled = false;
    int PartlyFailed = 0;
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t d = 0; d < D; ++d) {
            const TPhaseCell& Cell = Diagram.Cell(t, d);
            Map->data()->setCell(int(t), int(d), Cell.Value ? *Cell.Value : std::numeric_limits<double>::quiet_NaN());
            if (Cell.Value) {
                Low = std::min(Low, *Cell.Value);
                High = std::max(High, *Cell.Value);
                if (Cell.Failed > 0) {
                    MarkCell(Plot, t, d, FailedBrushOf(std::size_t(Cell.FirstError)), 0.3);
                    ++PartlyFailed;
                }
            } else if (Cell.Failed == Cell.Runs) {
                MarkCell(Plot, t, d, FailedBrushOf(std::size_t(Cell.FirstError)));
            } else {
                MarkCell(Plot, t, d, NeverFilledColour);
                AnyNeverFilled = true;
            }
        }
    if (!(Low <= High))
        Low = 0, High = 1;
    // One value everywhere: a scale of whole numbers around it, not of fractions nobody measured.
    const bool Constant = Low == High;
    if (Constant)
        Low = std::floor(Low) - 1, High = std::ceil(High) + 1;

    // The map and its colour scale side by side in a grid of their own: the title above and the
    // legend below then take the picture's whole width, not the map's column of it, where a title
    // fitted to the picture would be cut at both ends.
    auto* Scale = new QCPColorScale(&Plot);
    auto* MapAndScale = new QCPLayoutGrid;
    QCPAxisRect* MapRect = Plot.axisRect();
    Plot.plotLayout()->take(MapRect);
    Plot.plotLayout()->addElement(1, 0, MapAndScale);
    MapAndScale->addElement(0, 0, MapRect);
    MapAndScale->addElement(0, 1, Scale);
    Scale->setType(QCPAxis::atRight);
    Scale->axis()->setLabel((HalfWidths ? QStringLiteral("95% half-width, ") : QString()) + ScaleLabel(Diagram.Measure));
    Scale->axis()->setLabelFont(PictureFont(13));
    Scale->axis()->setTickLabelFont(PictureFont(12));
    Scale->setBarWidth(16);
    if (Constant) {
        auto Whole = QSharedPointer<QCPAxisTickerFixed>::create();
        Whole->setTickStep(1);
        Scale->axis()->setTicker(Whole);
        Scale->axis()->setSubTicks(false);
        Scale->axis()->setNumberFormat(QStringLiteral("f"));
        Scale->axis()->setNumberPrecision(0);
    }
    Map->setColorScale(Scale);
    Map->setGradient(MeasureGradient());
    Map->setDataRange(QCPRange(Low, High));
    if (Axes.SeedsVary)
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t d = 0; d < D; ++d) {
                const TPhaseCell& Cell = Diagram.Cell(t, d);
                auto* Count = new QCPItemText(&Plot);
                Count->position->setCoords(double(t), double(d));
                Count->setText(QString::number(Cell.Runs));
                Count->setFont(PictureFont(12));
                // Light on the dark end of the scale, dark on the light end and on marked cells.
                const bool Dark = Cell.Value && (*Cell.Value - Low) <= 0.6 * (High - Low);
                Count->setColor(Dark ? Qt::white : Qt::black);
            }
    auto* Margins = new QCPMarginGroup(&Plot);
    Plot.axisRect()->setMarginGroup(QCP::msTop | QCP::msBottom, Margins);
    Scale->setMarginGroup(QCP::msTop | QCP::msBottom, Margins);

    // The legend names what the colours cannot say: runs that failed, and cells some seed never
    // filled. It sits below the map so it covers no cell, and each entry's text is fitted to the
    // picture's width less the legend's frame, margins and icon, so none runs past its edge.
    Plot.legend->setFont(PictureFont(12));
    Plot.legend->setMargins(QMargins(8, 4, 8, 10));
    constexpr int LegendSide = 6;
    const int LegendText = Width - 2 * LegendSide - 2 * 8 - Plot.legend->iconSize().width() - Plot.legend->iconTextPadding() - 24;
    for (std::size_t e = 0; e < Diagram.Errors.size() && e < MaxNamedErrors; ++e)
        AddLegendEntry(Plot, QStringLiteral("failed: ") + QStr(Diagram.Errors[e]), FailedBrushOf(e), LegendText);
    if (Diagram.Errors.size() > MaxNamedErrors)
        AddLegendEntry(Plot,
                                       QStringLiteral("failed: %1 other messages (see the summary)").arg(Diagram.Errors.size() - MaxNamedErrors),
                                       FailedBrushOf(MaxNamedErrors), LegendText);
    if (PartlyFailed > 0)
        AddLegendEntry(Plot,
                                       QStringLiteral("hatched corner: some seeds failed (the hatch of the first failure), the mean "
                                                      "of the others (%1 %2)")
                                           .arg(PartlyFailed)
                                           .arg(PartlyFailed == 1 ? QStringLiteral("cell") : QStringLiteral("cells")),
                                       QColor(215, 215, 215), LegendText);
    if (AnyNeverFilled)
        AddLegendEntry(Plot,
                                       NeedsSettling(Diagram.Measure) ? QStringLiteral("some seed never settled within its steps")
                                                                      : QStringLiteral("some seed never filled the grid"),
                                       NeverFilledColour, LegendText);
    int Height = 150 + CellHeight * int(D) + (X->tickLabelRotation() != 0 ? LongestThreshold * 3 / 4 : 0) +
                 QFontMetrics(TitleFont).lineSpacing() * int(Title.count(QLatin1Char('\n')));
    if (Plot.legend->itemCount() > 0) {
        Plot.legend->setVisible(true);
        Plot.axisRect()->insetLayout()->take(Plot.legend);
        // In a grid of its own with room around it, so that its frame is inside the picture.
        auto* LegendRoom = new QCPLayoutGrid;
        Plot.plotLayout()->addElement(2, 0, LegendRoom);
        LegendRoom->setMargins(QMargins(LegendSide, 0, LegendSide, 4));
        LegendRoom->addElement(0, 0, Plot.legend);
        Plot.plotLayout()->setRowStretchFactor(2, 0.001);
        // As high as its lines: the picture grows with them rather than the map's row taking them.
        Height += 30 + Plot.legend->minimumOuterSizeHint().height();
    }

    Height = std::clamp(Height, 420, MaxHeatMapSide);
    return Plot.toPixmap(Width, Height).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage ThumbnailOf(const TRunRecord& Record)
{
    TRunRecord Thumb;
    Thumb.PictureWidth = Record.PictureWidth;
    Thumb.PictureHeight = Record.PictureHeight;
    Thumb.Picture = Record.Picture;
    ShrinkPicture(Thumb);
    return PictureOf(Thumb);
}

TContactSheet ContactSheetOf(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes, std::size_t SeedIndex)
{
    CheckSweep(Records, Axes);
    if (SeedIndex >= Axes.SeedCount)
        throw std::invalid_argument("the sweep has no seed number " + std::to_string(SeedIndex + 1));
    const std::size_t T = Axes.Thresholds.size(), D = Axes.DeathAges.size(), S = Axes.SeedCount;
    auto RecordAt = [&](std::size_t t, std::size_t d) -> const TRunRecord& { return Records[(t * D + d) * S + SeedIndex]; };

    std::vector<QImage> Thumbs(T * D);
    int ThumbWidth = 0, ThumbHeight = 0;
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t d = 0; d < D; ++d) {
            QImage& Thumb = Thumbs[t * D + d];
            Thumb = ThumbnailOf(RecordAt(t, d));
            ThumbWidth = std::max(ThumbWidth, Thumb.width());
            ThumbHeight = std::max(ThumbHeight, Thumb.height());
        }
    if (ThumbWidth == 0)
        ThumbWidth = ThumbHeight = 64;

    const QFont Text = PictureFont(12), Title = PictureFont(14, true), Small = PictureFont(11);
    const QFontMetrics TextMetrics(Text), TitleMetrics(Title), SmallMetrics(Small);
    const int Margin = 12, Gap = 10;
    const QString ThresholdTitle = QStringLiteral("threshold \u2192"), DeathAgeTitle = QStringLiteral("death age \u2193");
    int ColumnWidth = std::max(ThumbWidth, SmallMetrics.horizontalAdvance(QStringLiteral("run %1").arg(Records.size())));
    int RowLabelWidth = TextMetrics.horizontalAdvance(DeathAgeTitle);
    for (const std::string& Threshold : Axes.Thresholds)
        ColumnWidth = std::max(ColumnWidth, TextMetrics.horizontalAdvance(QStr(Threshold)));
    for (const std::string& DeathAge : Axes.DeathAges)
        RowLabelWidth = std::max(RowLabelWidth, TextMetrics.horizontalAdvance(QStr(DeathAge)));
    const int RowHeight = ThumbHeight + SmallMetrics.height() + Gap;

    const TRunRecord& First = RecordAt(0, 0);
    QStringList TitleLines{First.Run.Seed ? QStringLiteral("Final pictures of the runs, seed %1").arg(*First.Run.Seed)
                                      : QStringLiteral("Final pictures of the runs")};
    if (S > 1)
        TitleLines << (SeedIndex == 0 ? QStringLiteral("The sweep has %1 seeds; this sheet shows the first, the others are not shown.").arg(S)
                                      : QStringLiteral("The sweep has %1 seeds; this sheet shows seed number %2.").arg(S).arg(SeedIndex + 1));
    int Top = Margin + TitleMetrics.height() * int(TitleLines.size()) + Gap;
    const int AxisTitleTop = Top;
    Top += TextMetrics.height();
    const int HeaderTop = Top;
    Top += TextMetrics.height() + Gap / 2;
    const int Left = Margin + RowLabelWidth + Gap;

    int Width = Left + int(T) * (ColumnWidth + Gap) - Gap + Margin;
    for (const QString& Line : TitleLines)
        Width = std::max(Width, 2 * Margin + TitleMetrics.horizontalAdvance(Line));
    const int Height = Top + int(D) * RowHeight - Gap + Margin;

    TContactSheet Sheet;
    Sheet.Image = QImage(Width, Height, QImage::Format_RGB32);
    Sheet.Image.fill(Qt::white);
    Sheet.Thumbs.resize(T * D);
    QPainter Painter(&Sheet.Image);
    Painter.setPen(Qt::black);
    for (int l = 0; l < TitleLines.size(); ++l) {
        Painter.setFont(l == 0 ? Title : Text);
        Painter.drawText(QRect(Margin, Margin + l * TitleMetrics.height(), Width - 2 * Margin, TitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, TitleLines[l]);
    }
    Painter.setFont(Text);
    Painter.drawText(QRect(Left, AxisTitleTop, Width - Left - Margin, TextMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     ThresholdTitle);
    Painter.drawText(QRect(Margin, HeaderTop, RowLabelWidth, TextMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                     DeathAgeTitle);
    for (std::size_t t = 0; t < T; ++t)
        Painter.drawText(QRect(Left + int(t) * (ColumnWidth + Gap), HeaderTop, ColumnWidth, TextMetrics.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter, QStr(Axes.Thresholds[t]));
    for (std::size_t d = 0; d < D; ++d)
        Painter.drawText(QRect(Margin, Top + int(d) * RowHeight, RowLabelWidth, ThumbHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QStr(Axes.DeathAges[d]));

    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t d = 0; d < D; ++d) {
            const TRunRecord& Record = RecordAt(t, d);
            const QImage& Thumb = Thumbs[t * D + d];
            const int x = Left + int(t) * (ColumnWidth + Gap), y = Top + int(d) * RowHeight;
            QRect Place(x + (ColumnWidth - ThumbWidth) / 2, y, ThumbWidth, ThumbHeight);
            QString Label = QStringLiteral("run %1").arg(Record.Run.Number);
            if (Record.Ending == TRunEnd::Error || Thumb.isNull()) {
                Painter.fillRect(Place, FailedBrush(qRgb(FailedLineGrey, FailedLineGrey, FailedLineGrey)));
                const QString Mark = Record.Ending == TRunEnd::Error ? QStringLiteral("failed") : QStringLiteral("no picture");
                if (SmallMetrics.horizontalAdvance(Mark) < Place.width()) {
                    Painter.setFont(Small);
                    Painter.drawText(Place, Qt::AlignCenter, Mark);
                }
            } else {
                Place = QRect(x + (ColumnWidth - Thumb.width()) / 2, y, Thumb.width(), Thumb.height());
                Painter.drawImage(Place.topLeft(), Thumb);
            }
            Sheet.Thumbs[t * D + d] = Place;
            Painter.setFont(Small);
            Painter.drawText(QRect(x, y + ThumbHeight, ColumnWidth, SmallMetrics.height()), Qt::AlignHCenter | Qt::AlignTop, Label);
        }
    Painter.end();
    // Everything on the sheet is grey, so the conversion keeps every pixel's level.
    Sheet.Image = Sheet.Image.convertToFormat(QImage::Format_Grayscale8);
    return Sheet;
}

namespace {

// Pieces joined greedily into lines no wider than Width, each piece kept whole.
QStringList Wrapped(const QStringList& Pieces, const QFontMetrics& Metrics, int Width)
{
    QStringList Lines;
    for (const QString& Piece : Pieces) {
        if (!Lines.isEmpty() && Metrics.horizontalAdvance((Lines.back() + Piece).trimmed()) <= Width)
            Lines.back() += Piece;
        else
            Lines.push_back(Piece);
    }
    for (QString& Line : Lines)
        Line = Line.trimmed();
    return Lines;
}

// Text cut after each occurrence of Separator, which stays at the end of its piece.
QStringList Pieces(const QString& Text, const QString& Separator)
{
    QStringList Result = Text.split(Separator);
    for (qsizetype n = 0; n + 1 < Result.size(); ++n)
        Result[n] += Separator;
    return Result;
}

} // namespace

QString FittedTitle(const QString& Title, QFont& Font, int Width)
{
    for (;;) {
        const QFontMetrics Metrics(Font);
        QStringList Lines;
        bool Fits = true;
        for (const QString& Line : Wrapped(Pieces(Title, QStringLiteral(", ")), Metrics, Width)) {
            const QStringList Words = Metrics.horizontalAdvance(Line) <= Width
                                          ? QStringList{Line}
                                          : Wrapped(Pieces(Line, QStringLiteral(" ")), Metrics, Width);
            for (const QString& Word : Words)
                Fits = Fits && Metrics.horizontalAdvance(Word) <= Width;
            Lines += Words;
        }
        const bool Pixels = Font.pixelSize() > 0;
        const int Size = Pixels ? Font.pixelSize() : Font.pointSize();
        if (Fits || Size <= (Pixels ? 11 : 8))
            return Lines.join(QLatin1Char('\n'));
        if (Pixels)
            Font.setPixelSize(Size - 1);
        else
            Font.setPointSize(Size - 1);
    }
}

QByteArray PngOf(const QImage& Image, int Quality)
{
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    if (!Image.save(&Buffer, "PNG", Quality))
        throw std::runtime_error("the picture could not be encoded as PNG");
    return Bytes;
}
