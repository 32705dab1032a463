// The picture kit drawn with Qt's Gui and Widgets: the pictures module's work, linked into the
// module and into the programs that draw without loading it (the tests, the benchmark).
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/pictures/Plot.h"
#include "cli/outputs/pictures/SweepPictures.h"

#include "Version.h"

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QImage>

namespace {

// Gathers the drawing, picture-reading and video functions into one constant table, which callers
// reach through GuiPictureKit. The chart, heat map and contact sheet are each drawn as a QImage
// and encoded by PngOf; they need the application made first, since the plots draw with widgets. A
// video goes from NewVideo through AddVideoFrame to FinishVideo, and DeleteVideo ends its life.
std::unique_ptr<QCoreApplication> MakeApplication(int& Argc, char** Argv)
{
    // Qt picks its platform while the QApplication is constructed, so the default must be set
    // before that; a platform already chosen in the environment stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps the reference to Argc, so Argc and Argv must outlive it.
    return std::make_unique<QApplication>(Argc, Argv);
}

QByteArray ChartPng(const std::vector<TStepCounts>& Series, const QString& Title)
{
    return PngOf(SeriesChart(Series, Title));
}

QByteArray HeatmapPng(const TPhaseDiagram& Diagram)
{
    return PngOf(PhaseDiagramImage(Diagram));
}

QByteArray ContactSheetPng(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes, std::size_t SeedIndex,
                           int Quality)
{
    return PngOf(ContactSheetOf(Records, Axes, SeedIndex).Image, Quality);
}

void ReadRunPicture(const QString& Path, TRunRecord& Record)
{
    QImage Picture;
    // Throws before Record is touched, so a failed load leaves it unchanged.
    if (!Picture.load(Path, "PNG"))
        throw std::runtime_error(QStringLiteral("cannot read the picture of run %1 from %2")
                                     .arg(qulonglong(Record.Run.Number))
                                     .arg(Path)
                                     .toStdString());
    Picture = Picture.convertToFormat(QImage::Format_Grayscale8);
    Record.PictureWidth = Picture.width();
    Record.PictureHeight = Picture.height();
    Record.Picture.resize(std::size_t(Picture.width()) * std::size_t(Picture.height()));
    // QImage pads its lines to multiples of 4 bytes while Record.Picture is packed: at width 101 a
    // line takes 104 bytes, but row 2 starts at byte 202.
    for (int y = 0; y < Picture.height(); ++y)
        std::copy_n(Picture.constScanLine(y), Picture.width(),
                    Record.Picture.data() + std::size_t(y) * std::size_t(Picture.width()));
    ShrinkPicture(Record);
}

TVideoMovie* NewVideo(TVideoKind Kind, std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings,
                      TVideoSink Sink)
{
    return new TVideoMovie(Kind, ColCount, RowCount, Settings, std::move(Sink));
}

void AddVideoFrame(TVideoMovie& Video, const std::uint8_t* Greys) { Video.AddFrame(Greys); }

std::string FinishVideo(TVideoMovie& Video, const std::string& Closing) { return Video.Finish(Closing); }

// Pairs with the new in NewVideo, whose caller owns the raw pointer.
void DeleteVideo(TVideoMovie* Video) { delete Video; }

constexpr TPictureKit Kit{ORVENDALE_VERSION, MakeApplication, ChartPng,    HeatmapPng,  ContactSheetPng, ReadRunPicture,
                          NewVideo,          AddVideoFrame,   FinishVideo, DeleteVideo, VideoComment};

} // namespace

const TPictureKit& GuiPictureKit()
{
    // Kit has static storage, so its address may outlast this call.
    return Kit;
}
