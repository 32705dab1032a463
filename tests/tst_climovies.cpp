// Movies: the GIF encoder's frames read back by giflib's own decoder, and the console program's
// --movie through the built executable, its frames decoded by Pillow and compared with the PNG
// frames of the same steps; refusals, the sweep's fingerprint, and no file left by a signal.
#include "media/GifMovie.h"
#include "media/VideoMovie.h"
#include "tests/CliProcess.h"
#include "tests/TestFiles.h"
#include "tests/TestTables.h"

#include "Version.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <unistd.h>

namespace {

using TFrame = std::vector<std::uint8_t>;

// The frames of a small grid as one case of the encoder's table makes them.
std::vector<TFrame> MakeFrames(const QString& Kind, int Cols, int Rows)
{
    const std::size_t Cells = std::size_t(Cols) * std::size_t(Rows);
    std::mt19937 Random(27);
    std::vector<TFrame> Frames;
    if (Kind == QLatin1String("noise of every grey")) {
        for (int n = 0; n < 6; ++n) {
            TFrame Frame(Cells);
            for (std::uint8_t& Grey : Frame)
                Grey = std::uint8_t(Random() & 0xFF);
            Frames.push_back(Frame);
        }
    } else if (Kind == QLatin1String("few greys in patches")) {
        TFrame Frame(Cells, 255);
        for (int n = 0; n < 12; ++n) {
            // A few cells change, in rows and columns of their own, so each frame's rectangle differs.
            for (int k = 0; k < 1 + n % 4; ++k)
                Frame[Random() % Cells] = std::uint8_t(40 * (Random() % 5));
            Frames.push_back(Frame);
        }
    } else if (Kind == QLatin1String("one grey, unchanged")) {
        Frames.assign(4, TFrame(Cells, 7));
    } else if (Kind == QLatin1String("stripes")) {
        for (int n = 0; n < 5; ++n) {
            TFrame Frame(Cells);
            for (std::size_t c = 0; c < Cells; ++c)
                Frame[c] = std::uint8_t((c / std::size_t(1 + n)) % 2 ? 200 : 10);
            Frames.push_back(Frame);
        }
    }
    return Frames;
}

// The picture of a frame at Scale pixels per cell edge.
TFrame Scaled(const TFrame& Frame, int Cols, int Rows, int Scale)
{
    TFrame Picture(std::size_t(Cols) * std::size_t(Rows) * std::size_t(Scale * Scale));
    for (int y = 0; y < Rows * Scale; ++y)
        for (int x = 0; x < Cols * Scale; ++x)
            Picture[std::size_t(y) * std::size_t(Cols * Scale) + std::size_t(x)] =
                Frame[std::size_t(y / Scale) * std::size_t(Cols) + std::size_t(x / Scale)];
    return Picture;
}

// giflib's reader over bytes in memory.
struct TReadState {
    const std::string* Bytes;
    std::size_t At = 0;
};

int ReadBytes(GifFileType* Gif, GifByteType* Out, int Length)
{
    auto* State = static_cast<TReadState*>(Gif->UserData);
    const int Taken = int(std::min<std::size_t>(std::size_t(Length), State->Bytes->size() - State->At));
    std::memcpy(Out, State->Bytes->data() + State->At, std::size_t(Taken));
    State->At += std::size_t(Taken);
    return Taken;
}

// Decodes MOVIE with Pillow, composing its frames as a viewer does, and compares each with the PNG
// frame of the same place in FRAMES (sorted by name) sampled at SCALE pixels per cell: prints the
// frame counts, the number of frames equal pixel for pixel, the first line of the comment, the
// delay and the loop count.
const char* const ComparePillow = R"(
import glob, sys
import numpy as np
from PIL import Image, ImageSequence
movie, frames, scale = sys.argv[1], sys.argv[2], int(sys.argv[3])
gif = Image.open(movie)
info = dict(gif.info)
pngs = sorted(glob.glob(frames + "/frame_*.png"))
equal = 0
for n, frame in enumerate(ImageSequence.Iterator(gif)):
    got = np.asarray(frame.convert("L"))
    if n < len(pngs):
        png = np.asarray(Image.open(pngs[n]).convert("L"))
        rows, cols = png.shape[0] // 4, png.shape[1] // 4
        want = png[(np.arange(rows * scale) // scale) * 4][:, (np.arange(cols * scale) // scale) * 4]
        equal += got.shape == want.shape and bool((got == want).all())
print(gif.n_frames, len(pngs), equal, info["comment"].decode().splitlines()[0], info["duration"], info["loop"])
)";

QString Python(const QStringList& Arguments)
{
    QProcess Process;
    Process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(ComparePillow)} + Arguments);
    if (!Process.waitForFinished(120000)) {
        Process.kill();
        Process.waitForFinished(10000);
        return QStringLiteral("python3 did not finish");
    }
    return QString::fromUtf8(Process.readAllStandardOutput() + Process.readAllStandardError()).trimmed();
}

const QStringList SmallRun{"--separator", ",", "--grid", "10x10", "--steps", "3", "--seed", "5", "--quiet"};

} // namespace

class TestCliMovies : public QObject {
    Q_OBJECT

private slots:
    // The encoder's codes read back by giflib's decoder: every frame, composed over the one before
    // as the file says, is the cells' picture at the scale; the palette is the greys, and the delay,
    // the loop and the comment are there. Noise of every grey fills the code table many times over;
    // a grid of one grey makes runs longer than any code can say.
    void encoder_data()
    {
        Columns<QString, int, int, int, int>("Kind", "Cols", "Rows", "Scale", "Fps");
        for (const int Scale : {1, 2, 3, 4}) {
            QTest::addRow("noise of every grey, scale %d", Scale) << "noise of every grey" << 61 << 47 << Scale << 10;
            QTest::addRow("few greys in patches, scale %d", Scale) << "few greys in patches" << 33 << 20 << Scale << 25;
        }
        QTest::newRow("one grey, unchanged, runs past any code") << "one grey, unchanged" << 1500 << 30 << 4 << 1;
        QTest::newRow("stripes across rows") << "stripes" << 7 << 9 << 3 << 50;
        QTest::newRow("one cell") << "few greys in patches" << 1 << 1 << 4 << 7;
    }

    void encoder()
    {
        QFETCH(QString, Kind);
        QFETCH(int, Cols);
        QFETCH(int, Rows);
        QFETCH(int, Scale);
        QFETCH(int, Fps);
        const std::vector<TFrame> Frames = MakeFrames(Kind, Cols, Rows);
        QVERIFY(!Frames.empty());
        TGifMovie Movie(Cols, Rows, {Scale, Fps, "Software: a test\nRun: 1\n" + std::string(300, 'x')});
        std::string Bytes;
        for (const TFrame& Frame : Frames) {
            Movie.AddFrame(Frame);
            Bytes += Movie.TakeBytes();
        }
        Bytes += Movie.Finish();

        TReadState State{&Bytes};
        int Error = 0;
        GifFileType* Gif = DGifOpen(&State, ReadBytes, &Error);
        QVERIFY2(Gif, GifErrorString(Error));
        const int Read = DGifSlurp(Gif);
        const auto Close = qScopeGuard([&] { DGifCloseFile(Gif, &Error); });
        QVERIFY2(Read == GIF_OK, GifErrorString(Gif->Error));
        QCOMPARE(Gif->SWidth, Cols * Scale);
        QCOMPARE(Gif->SHeight, Rows * Scale);
        QVERIFY(Gif->SColorMap && Gif->SColorMap->ColorCount == 256);
        for (int g = 0; g < 256; ++g) {
            const GifColorType Colour = Gif->SColorMap->Colors[g];
            QVERIFY(Colour.Red == g && Colour.Green == g && Colour.Blue == g);
        }
        QCOMPARE(std::size_t(Gif->ImageCount), Frames.size());
        // The loop and the comment come before the first frame, each as the blocks the format has.
        // giflib keeps them with the image they come before; a block that goes on an extension
        // is its continuation.
        std::string Loop, Comment;
        int Function = 0;
        for (int e = 0; e < Gif->SavedImages[0].ExtensionBlockCount; ++e) {
            const ExtensionBlock& Block = Gif->SavedImages[0].ExtensionBlocks[e];
            const std::string Data(reinterpret_cast<const char*>(Block.Bytes), std::size_t(Block.ByteCount));
            if (Block.Function != CONTINUE_EXT_FUNC_CODE)
                Function = Block.Function;
            if (Function == APPLICATION_EXT_FUNC_CODE)
                Loop += Data;
            else if (Function == COMMENT_EXT_FUNC_CODE)
                Comment += Data;
        }
        QCOMPARE(Loop, std::string("NETSCAPE2.0\1\0\0", 14));
        QCOMPARE(Comment, "Software: a test\nRun: 1\n" + std::string(300, 'x'));

        TFrame Canvas(std::size_t(Cols * Scale) * std::size_t(Rows * Scale));
        for (int n = 0; n < Gif->ImageCount; ++n) {
            const SavedImage& Image = Gif->SavedImages[n];
            GraphicsControlBlock Control;
            QCOMPARE(DGifSavedExtensionToGCB(Gif, n, &Control), GIF_OK);
            QCOMPARE(Control.DelayTime, MovieFrameDelay(Fps));
            QCOMPARE(Control.DisposalMode, DISPOSE_DO_NOT);
            QCOMPARE(Control.TransparentColor, NO_TRANSPARENT_COLOR);
            const GifImageDesc& Desc = Image.ImageDesc;
            QVERIFY(!Desc.ColorMap && !Desc.Interlace);
            QVERIFY(Desc.Left >= 0 && Desc.Top >= 0 && Desc.Left + Desc.Width <= Cols * Scale &&
                    Desc.Top + Desc.Height <= Rows * Scale);
            for (int y = 0; y < Desc.Height; ++y)
                std::memcpy(&Canvas[std::size_t(Desc.Top + y) * std::size_t(Cols * Scale) + std::size_t(Desc.Left)],
                            Image.RasterBits + std::size_t(y) * std::size_t(Desc.Width), std::size_t(Desc.Width));
            if (Canvas != Scaled(Frames[std::size_t(n)], Cols, Rows, Scale))
                QFAIL(qPrintable(QStringLiteral("frame %1 differs").arg(n)));
        }
    }

    // The delay of a frame in hundredths of a second, and what the encoder refuses.
    void settings_data()
    {
        Columns<int, int, int, int, QString>("Cols", "Scale", "Fps", "Delay", "Message");
        QTest::newRow("1 fps") << 5 << 4 << 1 << 100 << QString();
        QTest::newRow("7 fps, rounded") << 5 << 4 << 7 << 14 << QString();
        QTest::newRow("30 fps, rounded") << 5 << 4 << 30 << 3 << QString();
        QTest::newRow("50 fps") << 5 << 4 << 50 << 2 << QString();
        QTest::newRow("scale 0") << 5 << 0 << 10 << 0 << "the movie's scale must be from 1 to 4 pixels per cell";
        QTest::newRow("scale 5") << 5 << 5 << 10 << 0 << "the movie's scale must be from 1 to 4 pixels per cell";
        QTest::newRow("fps 0") << 5 << 4 << 0 << 0 << "the movie's frame rate must be from 1 to 50 frames per second";
        QTest::newRow("fps 51") << 5 << 4 << 51 << 0 << "the movie's frame rate must be from 1 to 50 frames per second";
        QTest::newRow("wider than a GIF") << 20000 << 4 << 10 << 0 << "the movie's picture must be from 1 to 65535 pixels a side";
    }

    void settings()
    {
        QFETCH(int, Cols);
        QFETCH(int, Scale);
        QFETCH(int, Fps);
        QFETCH(int, Delay);
        QFETCH(QString, Message);
        if (Message.isEmpty()) {
            QCOMPARE(MovieFrameDelay(Fps), Delay);
            TGifMovie Movie(Cols, 3, {Scale, Fps, {}});
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Movie.AddFrame(TFrame(std::size_t(Cols) * 3 - 1)));
            QVERIFY_THROWS_EXCEPTION(std::logic_error, Movie.Finish());
            return;
        }
        try {
            TGifMovie Movie(Cols, 3, {Scale, Fps, {}});
            QFAIL("not refused");
        } catch (const std::invalid_argument& Refused) {
            QCOMPARE(QString::fromUtf8(Refused.what()), Message);
        }
    }

    // The console program's movie against its PNG frames of the same run, decoded by Pillow: one
    // frame per PNG frame (the set-up, every --every steps, the last step), each equal pixel for
    // pixel at the scale; a sweep writes a movie per run.
    void cliMovie_data()
    {
        Columns<QStringList, int, int, int>("Arguments", "Scale", "Frames", "Delay");
        const QStringList Grid{"--separator", ",", "--grid", "23x17", "--quiet"};
        QTest::newRow("scale 4, every step") << Grid + QStringList{"--steps", "12"} << 4 << 13 << 10;
        QTest::newRow("scale 1, every 5 of 12, 25 fps")
            << Grid + QStringList{"--steps", "12", "--every", "5", "--movie-scale", "1", "--fps", "25"} << 1 << 4 << 4;
        QTest::newRow("scale 4, every 7, random, to the automatic stop")
            << Grid + QStringList{"--random", "on", "--seed", "3", "--death-age", "30", "--every", "7", "--movie-scale", "4"}
            << 4 << 6 << 10;
        QTest::newRow("scale 3, every 4, aging off")
            << Grid + QStringList{"--aging", "off", "--steps", "30", "--every", "4", "--movie-scale", "3", "--fps", "1"}
            << 3 << 9 << 100;
        QTest::newRow("scale 2, a sweep of two runs")
            << Grid + QStringList{"--steps", "9", "--every", "3", "--movie-scale", "2", "--threshold", "0,5", "--threshold",
                                  "0,25", "--jobs", "2"}
            << 2 << 4 << 10;
    }

    void cliMovie()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(int, Scale);
        QFETCH(int, Frames);
        QFETCH(int, Delay);
        QTemporaryDir Folder;
        const bool Sweep = Arguments.contains(QStringLiteral("--threshold"));
        const TResult Run = Cli(Arguments + QStringList{"--frames", Sweep ? "f{run}" : "f1", "--movie", Sweep ? "m{run}.gif" : "m1.gif"},
                                Folder.path());
        QCOMPARE(Run.Err, QByteArray());
        QCOMPARE(Run.Exit, 0);
        for (const QString& Number : Sweep ? QStringList{"1", "2"} : QStringList{"1"}) {
            const QString Result = Python({Folder.filePath("m" + Number + ".gif"), Folder.filePath("f" + Number), QString::number(Scale)});
            QCOMPARE(Result, QStringLiteral("%1 %1 %1 Software: orvendale-cli %2 %3 0").arg(Frames).arg(ORVENDALE_VERSION).arg(Delay * 10));
        }
        const QStringList Movies = Sweep ? QStringList{"m1.gif", "m2.gif"} : QStringList{"m1.gif"};
        QCOMPARE(Listing(Folder.path()).filter(QStringLiteral(".gif")), Movies);
    }

    // A name ending in .mp4 or .webm makes a lossy video: ffprobe finds its codec, its size (an odd
    // side made even), one frame per --frames picture, and the comment.
    void video_data()
    {
        Columns<QStringList, QString, QString>("Arguments", "Movie", "Probed");
        const QStringList Grid{"--separator", ",", "--grid", "23x17", "--quiet"};
        QTest::newRow("MP4, scale 1, odd sides made even")
            << Grid + QStringList{"--steps", "12", "--every", "3", "--movie-scale", "1"} << "m.mp4" << "h264,24,18,5";
        QTest::newRow("WebM, scale 4") << Grid + QStringList{"--steps", "12", "--every", "5", "--fps", "25"} << "m.webm"
                                       << "vp9,92,68,4";
        QTest::newRow("MP4 in capitals, random, to the automatic stop")
            << Grid + QStringList{"--random", "on", "--seed", "3", "--death-age", "30", "--every", "7", "--movie-scale", "2"}
            << "M.MP4" << "h264,46,34,6";
    }

    void video()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QString, Movie);
        QFETCH(QString, Probed);
        QTemporaryDir Folder;
        const TResult Run = Cli(Arguments + QStringList{"--movie", Movie}, Folder.path());
        QCOMPARE(Run.Err, QByteArray());
        QCOMPARE(Run.Exit, 0);
        QProcess Probe;
        Probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                               "stream=codec_name,width,height,nb_read_frames:format_tags=comment",
                                               "-of", "csv=p=0", Folder.filePath(Movie)});
        QVERIFY(Probe.waitForFinished(60000));
        const QStringList Lines = QString::fromUtf8(Probe.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(Lines.value(0), Probed);
        // The comment, quoted as it spans lines.
        QVERIFY2(Lines.value(1) == QStringLiteral("\"Software: orvendale-cli " ORVENDALE_VERSION) && Lines.value(2) == "Run: 1",
                 qPrintable(Lines.join('|')));
        QCOMPARE(Listing(Folder.path()), QStringList{Movie});
    }

    // A video written through a sink as it is made (to its file's temporary) is the video made in
    // memory, byte for byte, also where the muxer goes back to fill in its index; a sink that
    // fails reaches the caller as its own error, not through the library.
    void videoThroughASink_data()
    {
        Columns<int, QString>("Kind", "Frames");
        QTest::newRow("MP4, patches") << int(TVideoKind::Mp4) << "few greys in patches";
        QTest::newRow("WebM, patches") << int(TVideoKind::WebM) << "few greys in patches";
        QTest::newRow("MP4, noise") << int(TVideoKind::Mp4) << "noise of every grey";
    }

    void videoThroughASink()
    {
        QFETCH(int, Kind);
        QFETCH(QString, Frames);
        const TMovieSettings Settings{2, 10, "Software: a test\n"};
        const auto Make = [&](TVideoSink Sink) {
            TVideoMovie Movie(TVideoKind(Kind), 23, 17, Settings, std::move(Sink));
            for (const TFrame& Frame : MakeFrames(Frames, 23, 17))
                Movie.AddFrame(Frame.data());
            return Movie.Finish("Settled step: 3\n");
        };
        const std::string InMemory = Make({});
        QVERIFY(InMemory.size() > 100);
        std::string File;
        std::size_t At = 0;
        int Seeks = 0;
        const std::string Handed = Make({[&](const char* Data, std::size_t Size) {
                                             File.resize(std::max(File.size(), At + Size));
                                             File.replace(At, Size, Data, Size);
                                             At += Size;
                                         },
                                         [&](std::int64_t Offset) {
                                             At = std::size_t(Offset);
                                             ++Seeks;
                                         }});
        QCOMPARE(Handed, std::string());
        QVERIFY(Seeks > 0);
        QVERIFY(File == InMemory);
        const auto Full = [](const char*, std::size_t) { throw std::runtime_error("cannot write m.mp4: No space left on device"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Make({Full, [](std::int64_t) {}}));
        try {
            Make({Full, [](std::int64_t) {}});
        } catch (const std::runtime_error& Error) {
            QCOMPARE(QString::fromUtf8(Error.what()), QStringLiteral("cannot write m.mp4: No space left on device"));
        }
    }

    // Refused before any run, with the reason, and nothing written: the refusals that look at
    // files (the refusals of the movie's values alone are tst_cli_options').
    void refusals_data()
    {
        Columns<QStringList, QString>("Arguments", "Message");
        const auto Row = [](const char* Name, const QStringList& Arguments, const char* Message) {
            QTest::newRow(Name) << Arguments << QString::fromUtf8(Message);
        };
        Row("the picture's name", {"--movie", "a.gif", "--png", "a.gif"}, "--png 'a.gif' and --movie 'a.gif' are one file");
        Row("the frames' folder", {"--movie", "f", "--frames", "f"}, "--movie 'f' and --frames 'f' are one file");
        // A frame's name ends in .png, which no movie takes.
        Row("a frame's name", {"--movie", "f/frame_000003.png", "--frames", "f"},
            "--movie 'f/frame_000003.png': the name ends in .gif (an animated GIF), .mp4 (H.264) or .webm (VP9)");
        Row("the loaded state", {"--movie", "in.gif", "--load-state", "in.gif"},
            "--movie 'in.gif' would write over the input --load-state 'in.gif'");
        Row("a run's movie as the summary", {"--movie", "m{run}.gif", "--summary", "m2.gif", "--threshold", "0,5", "--threshold", "0,6"},
            "--movie 'm2.gif' (run 2) and --summary 'm2.gif' are one file");
        Row("a folder that does not exist", {"--movie", "none/m.gif"}, "cannot write none/m.gif: the folder none does not exist");
    }

    void refusals()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        // A state to load: a run's own, saved first.
        if (Arguments.contains(QStringLiteral("--load-state"))) {
            const QString Loaded = Arguments.value(Arguments.indexOf(QStringLiteral("--load-state")) + 1);
            QCOMPARE(Cli(SmallRun + QStringList{"--save-state", Loaded}, Folder.path()).Exit, 0);
            Arguments = QStringList{"--separator", ",", "--steps", "3", "--quiet"} + Arguments;
        } else {
            Arguments = SmallRun + Arguments;
        }
        const QStringList Before = Listing(Folder.path());
        const TResult Run = Cli(Arguments, Folder.path());
        QCOMPARE(QString::fromUtf8(Run.Err), "orvendale-cli: " + Message + '\n');
        QVERIFY(Run.Exit == 2 || Run.Exit == 1);
        QCOMPARE(Listing(Folder.path()), Before);
    }

    // The movie is one of the outputs that make a sweep: its name, scale and rate are in the
    // fingerprint, so a resume with another movie is refused.
    void fingerprint()
    {
        QTemporaryDir Folder;
        const QStringList Sweep = SmallRun + QStringList{"--threshold", "0,5", "--threshold", "0,6", "--summary", "s.csv",
                                                         "--movie", "m{run}.gif", "--movie-scale", "2", "--fps", "20"};
        QCOMPARE(Cli(Sweep, Folder.path()).Exit, 0);
        const QJsonObject Outputs =
            QJsonDocument::fromJson(Read(Folder.filePath(QStringLiteral("s.csv.json")))).object().value("outputs").toObject();
        // Relative to the summary's folder, as every output in it is recorded.
        QCOMPARE(Outputs.value("movie").toString(), QStringLiteral("m{run}.gif"));
        QCOMPARE(Outputs.value("movie_scale").toInt(), 2);
        QCOMPARE(Outputs.value("fps").toInt(), 20);
        QStringList Other = Sweep;
        Other[Other.indexOf(QStringLiteral("20"))] = QStringLiteral("25");
        const TResult Resumed = Cli(Other + QStringList{"--resume"}, Folder.path());
        QCOMPARE(Resumed.Exit, 2);
        QVERIFY2(Resumed.Err.contains("records another sweep"), Resumed.Err.constData());
    }

    // Where the run settled is known only at its end, and the comment carries it: a GIF puts its
    // comment again after the last frame with the settled step and the period (ffprobe shows the
    // last), an MP4 writes its metadata last; a WebM's comment is written before the first frame.
    // A run that did not track settling says nothing of it.
    void settledStepInTheComment_data()
    {
        Columns<QString, bool, bool>("Movie", "Settling", "Carried");
        QTest::newRow("GIF") << "m.gif" << true << true;
        QTest::newRow("MP4") << "m.mp4" << true << true;
        QTest::newRow("WebM, written before") << "m.webm" << true << false;
        QTest::newRow("GIF, settling not tracked") << "m.gif" << false << false;
    }

    void settledStepInTheComment()
    {
        QFETCH(QString, Movie);
        QFETCH(bool, Settling);
        QFETCH(bool, Carried);
        QTemporaryDir Folder;
        QStringList Arguments{"--separator", ".", "--grid", "30x30", "--steps", "200", "--quiet", "--summary", "-", "--movie", Movie};
        if (Settling)
            Arguments << QStringLiteral("--until-settled");
        const TResult Run = Cli(Arguments, Folder.path());
        QCOMPARE(Run.Exit, 0);
        // The summary's last columns: settled_step and period.
        const QByteArrayList Row = Run.Out.trimmed().split('\n').value(1).split(',');
        QCOMPARE(Row.value(Row.size() - 2).isEmpty(), !Settling);
        const QString Settled = QStringLiteral("Settled step: %1\nPeriod: %2\n")
                                    .arg(QString::fromLatin1(Row.value(Row.size() - 2)), QString::fromLatin1(Row.value(Row.size() - 1)));
        QProcess Probe;
        Probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format_tags=comment", "-of",
                                               "default=noprint_wrappers=1:nokey=1", Folder.filePath(Movie)});
        QVERIFY(Probe.waitForFinished(60000));
        const QString Comment = QString::fromUtf8(Probe.readAllStandardOutput());
        QVERIFY2(Comment.startsWith(QStringLiteral("Software: orvendale-cli " ORVENDALE_VERSION "\n")), qPrintable(Comment));
        QCOMPARE(Comment.contains(QStringLiteral("Every: 1 steps\n") + Settled), Carried);
        QCOMPARE(Comment.contains(QStringLiteral("Settled step")), Carried);
    }

    // A signal while the movie is being made leaves no file of it: not the unnamed temporary the
    // frames go to, nor a named one (removed by the signal handlers).
    void signalLeavesNothing_data()
    {
        Columns<int, bool, QString>("Signal", "Named", "Movie");
        QTest::newRow("SIGINT, unnamed temporary") << int(SIGINT) << false << "m.gif";
        QTest::newRow("SIGINT, named temporary") << int(SIGINT) << true << "m.gif";
        QTest::newRow("SIGTERM, named temporary") << int(SIGTERM) << true << "m.gif";
        QTest::newRow("SIGINT, a video's named temporary") << int(SIGINT) << true << "m.mp4";
    }

    void signalLeavesNothing()
    {
        QFETCH(int, Signal);
        QFETCH(bool, Named);
        QFETCH(QString, Movie);
        QTemporaryDir Folder;
        // The movie is open once its first frame went out: a hidden name in the folder, or an
        // unnamed file the process holds ("FOLDER/#inode (deleted)").
        const auto Writing = [&](const QProcess& Process) {
            return Named ? !Listing(Folder.path()).isEmpty() : HoldsUnnamedFileIn(Process, Folder.path());
        };
        bool Sent = false;
        const TResult Run = Cli(
            {"--separator", ",", "--grid", "300x300", "--steps", "100000", "--death-age", "-1", "--quiet", "--movie", Movie},
            Folder.path(),
            [&](QProcess& Process) {
                if (!Sent && Process.state() == QProcess::Running && Writing(Process))
                    Sent = kill(pid_t(Process.processId()), Signal) == 0;
            },
            [Named](QProcess& Process) {
                QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
                if (Named)
                    Environment.insert(QStringLiteral("ORVENDALE_NAMED_TEMPORARIES"), QStringLiteral("1"));
                Process.setProcessEnvironment(Environment);
            });
        QVERIFY2(Sent, "the movie was not seen being written");
        QCOMPARE(Run.Signal, Signal);
        QCOMPARE(Listing(Folder.path()), QStringList());
    }
};

QTEST_APPLESS_MAIN(TestCliMovies)
#include "tst_climovies.moc"
