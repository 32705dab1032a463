// The pictures the console program draws with Qt's Gui and Widgets (a run's chart, a sweep's heat
// map and contact sheet), the runs' PNG files it reads back for them, and the videos it encodes
// with libav. They live in a module of their own, orvendale-cli-pictures.so, loaded the first time
// a picture or a video is asked for: a run or a sweep that makes none starts without loading Qt's
// Gui, Widgets, the plotting library and libav's hundred-odd libraries, which would be most of a
// short run's time and memory (a shard of a sweep on a cluster, a merge).
#pragma once

#include "simulation/Run.h"
#include "study/PhaseDiagram.h"
#include "study/Run.h"
#include "media/VideoMovie.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

/// What the pictures module does. Every picture comes back as PNG bytes without text chunks.
struct TPictureKit {
    /// The program's version, which a module must share with the program that loads it.
    const char* Version;
    /// The application of a program that draws: a QApplication (the chart and the heat map are
    /// widgets), on Qt's offscreen platform unless another is set.
    std::unique_ptr<QCoreApplication> (*MakeApplication)(int& Argc, char** Argv);
    /// A run's chart of its series.
    QByteArray (*ChartPng)(const std::vector<TStepCounts>& Series, const QString& Title);
    /// The phase diagram as a heat map.
    QByteArray (*HeatmapPng)(const TPhaseDiagram& Diagram);
    /// The contact sheet of the sweep's runs of one seed (SeedIndex from 0), packed at Quality as
    /// QImageWriter takes it.
    QByteArray (*ContactSheetPng)(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes, std::size_t SeedIndex,
                                  int Quality);
    /// Reads a run's final picture from its PNG file into the record, shrunk to its thumbnail;
    /// throws std::runtime_error naming the run and the file when it cannot.
    void (*ReadRunPicture)(const QString& Path, TRunRecord& Record);
    /// A new video of the kind and the picture's cells (TVideoMovie's constructor, which throws
    /// std::runtime_error); the encoder lives in the module, so the program reaches it only
    /// through these entries (TKitVideo).
    TVideoMovie* (*NewVideo)(TVideoKind Kind, std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings,
                             TVideoSink Sink);
    void (*AddVideoFrame)(TVideoMovie& Video, const std::uint8_t* Greys);
    std::string (*FinishVideo)(TVideoMovie& Video, const std::string& Closing);
    void (*DeleteVideo)(TVideoMovie* Video);
    /// A video file's comment (VideoComment).
    std::string (*VideoComment)(const std::string& Name);
};

/// The kit: the one given to UsePictureKit, else the module's, loaded on the first call from beside
/// the program (its build folder) or from its installed place. Throws std::runtime_error when the
/// module is missing or not of this version.
const TPictureKit& PictureKit();

/// Makes PictureKit() return Kit from now on: for programs that link the pictures in (the tests,
/// the benchmark).
void UsePictureKit(const TPictureKit& Kit);

/// The kit drawn with Qt's Gui and Widgets, linked into this program (clipictures).
const TPictureKit& GuiPictureKit();

/// A video made by the kit's encoder, with TVideoMovie's calls: frames of the cells' greys in
/// (row-major, i * ColCount + j), the file's bytes out or into the sink. Loads the module when it
/// is made.
class TKitVideo {
public:
    TKitVideo(TVideoKind Kind, std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings,
              TVideoSink Sink = {})
        : FKit(PictureKit()), FVideo(FKit.NewVideo(Kind, ColCount, RowCount, Settings, std::move(Sink)))
    {
    }
    ~TKitVideo() { FKit.DeleteVideo(FVideo); }
    TKitVideo(const TKitVideo&) = delete;
    TKitVideo& operator=(const TKitVideo&) = delete;

    void AddFrame(const std::uint8_t* Greys) { FKit.AddVideoFrame(*FVideo, Greys); }
    std::string Finish(const std::string& Closing = {}) { return FKit.FinishVideo(*FVideo, Closing); }

private:
    const TPictureKit& FKit;
    TVideoMovie* FVideo;
};
