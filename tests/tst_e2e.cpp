// The program as a person starts it: the built orvendale executable in a real X server, its window
// found by its title and photographed once the run has stopped by itself.
//
// The test brings its own Xvfb (no window manager, so the window's client area is its outer size
// and sits at 0,0) rather than using a desktop the caller may have, where other windows could cover
// it. Set ORVENDALE_SCREENSHOT to a file name to keep the photograph as a PNG.
#include "simulation/Scenario.h"
#include "simulation/Simulation.h"

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// Where the picture's first pixel lies in the window: the panel's place plus its two-pixel border.
constexpr int PictureLeft = 8 + 2;
constexpr int PictureTop = 9 + 2;
/// The part of the 404 x 404 picture that the border leaves visible.
constexpr int Visible = 400;

pid_t XServerPid = -1;
QString ServerDisplay;

/// Starts Xvfb on a free display (it writes the number it chose to the pipe); false if it cannot.
bool StartXServer()
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return false;
    XServerPid = fork();
    if (XServerPid == 0) {
        close(Pipe[0]);
        const int Null = open("/dev/null", O_WRONLY);
        dup2(Null, STDOUT_FILENO);
        dup2(Null, STDERR_FILENO);
        const std::string Fd = std::to_string(Pipe[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", "1024x768x24", "-dpi", "96", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(Pipe[1]);
    if (XServerPid < 0)
        return false;
    std::string Number;
    char c;
    while (read(Pipe[0], &c, 1) == 1 && c != '\n')
        Number += c;
    close(Pipe[0]);
    if (Number.empty())
        return false;
    ServerDisplay = QStringLiteral(":") + QString::fromStdString(Number);
    return true;
}

void StopXServer()
{
    if (XServerPid > 0) {
        kill(XServerPid, SIGTERM);
        waitpid(XServerPid, nullptr, 0);
    }
}

/// The picture the model draws in 80 steps with the designed defaults.
TCanvas ExpectedPicture()
{
    TSimulation Sim(DesignPanelSize, DesignPanelSize);
    TCanvas Canvas(DesignPanelSize, DesignPanelSize);
    Sim.CreateCells(false, Canvas);
    TStepResult Result;
    while (!Result.StopTimer)
        Result = Sim.Step(DefaultInput(), Canvas);
    if (Result.StepCount != 80)
        qFatal("the defaults stopped after %d steps", Result.StepCount);
    return Canvas;
}

/// The first pixel where the window's picture differs from Expected, or an empty string.
QString PictureMismatch(const QImage& Window, const TCanvas& Expected)
{
    for (int y = 0; y < Visible; ++y)
        for (int x = 0; x < Visible; ++x) {
            const QRgb Shown = Window.pixel(PictureLeft + x, PictureTop + y) | 0xFF000000u;
            if (Shown != Expected.Pixel(x, y))
                return QString::asprintf("picture pixel (%d, %d) shows %08x, the model drew %08x", x, y, Shown,
                                         Expected.Pixel(x, y));
        }
    return QString();
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private:
    QProcess Program;

    /// The window's X id and geometry as xwininfo reports them; id 0 while there is no such window.
    struct TWindowInfo {
        WId Id = 0;
        QRect Geometry;
    };
    TWindowInfo FindWindow(const QString& Title)
    {
        QProcess Info;
        Info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), ServerDisplay, QStringLiteral("-name"), Title});
        if (!Info.waitForFinished(5000) || Info.exitCode() != 0)
            return {};
        const QString Out = QString::fromUtf8(Info.readAllStandardOutput());
        const auto Number = [&Out](const char* Pattern) {
            const QRegularExpressionMatch Match = QRegularExpression(QString::fromUtf8(Pattern)).match(Out);
            return Match.hasMatch() ? Match.captured(1) : QString();
        };
        TWindowInfo Window;
        Window.Id = Number("Window id: (0x[0-9a-fA-F]+)").toULongLong(nullptr, 16);
        Window.Geometry = QRect(Number("Absolute upper-left X: +(-?\\d+)").toInt(), Number("Absolute upper-left Y: +(-?\\d+)").toInt(),
                                Number("Width: +(\\d+)").toInt(), Number("Height: +(\\d+)").toInt());
        return Window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"), qPrintable(QGuiApplication::platformName()));
    }

    // Started with a comma as the regional decimal separator, the program runs the designed
    // defaults for 80 steps, stops by itself and shows the model's picture inside the panel's border.
    void runStopsByItselfAndShowsThePicture()
    {
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QStringLiteral("DISPLAY"), ServerDisplay);
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        Program.setProcessEnvironment(Environment);
        Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Program.start(QStringLiteral(ORVENDALE_EXECUTABLE), QStringList());
        QVERIFY2(Program.waitForStarted(10000), qPrintable(Program.errorString()));

        TWindowInfo Window;
        QTRY_VERIFY_WITH_TIMEOUT((Window = FindWindow(QStringLiteral("Orvendale"))).Id != 0, 30000);
        // Nothing frames the window here, so its client area is the whole 800 x 468 at the corner.
        QCOMPARE(Window.Geometry, QRect(0, 0, 800, 468));

        const TCanvas Expected = ExpectedPicture();
        QScreen* Screen = QGuiApplication::primaryScreen();
        QImage Shot;
        QString Mismatch = QStringLiteral("no picture yet");
        QElapsedTimer Clock;
        Clock.start();
        while (!Mismatch.isEmpty() && Clock.elapsed() < 60000) {
            QTest::qWait(100);
            QVERIFY2(Program.state() == QProcess::Running, "the program ended on its own");
            Shot = Screen->grabWindow(Window.Id).toImage().convertToFormat(QImage::Format_RGB32);
            if (Shot.size() == QSize(800, 468))
                Mismatch = PictureMismatch(Shot, Expected);
        }
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));

        // The border hides the picture's last four columns and rows: there the model drew black,
        // the border shows its own shades.
        for (int n = 0; n < Visible; ++n)
            for (int Border : {Visible, Visible + 1}) {
                QVERIFY(qGray(Shot.pixel(PictureLeft + Border, PictureTop + n)) != 0);
                QVERIFY(qGray(Shot.pixel(PictureLeft + n, PictureTop + Border)) != 0);
            }

        if (const QString Keep = qEnvironmentVariable("ORVENDALE_SCREENSHOT"); !Keep.isEmpty())
            QVERIFY2(Shot.save(Keep), qPrintable(Keep));

        // Stopped: a while later the picture is still that of step 80.
        QTest::qWait(500);
        const QImage Later = Screen->grabWindow(Window.Id).toImage().convertToFormat(QImage::Format_RGB32);
        Mismatch = PictureMismatch(Later, Expected);
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));
        QCOMPARE(Program.state(), QProcess::Running);
    }

    // Started with a state file, the program shows that state's picture (the console program's
    // picture of it) and stays paused; its window carries the icon and the class of its menu entry.
    void opensAStateFromTheCommandLine()
    {
        if (Program.state() != QProcess::NotRunning) {
            Program.terminate();
            QVERIFY(Program.waitForFinished(10000));
        }
        QTemporaryDir Folder;
        QVERIFY(Folder.isValid());
        QProcess Cli;
        Cli.setWorkingDirectory(Folder.path());
        Cli.start(QStringLiteral(ORVENDALE_CLI), {"--quiet", "--separator", ",", "--random", "on", "--seed", "11",
                                                  "--steps", "40", "--save-state", "s40.orvstate", "--png", "s40.png"});
        QVERIFY(Cli.waitForFinished(60000));
        QCOMPARE(Cli.exitCode(), 0);
        const QImage Saved(Folder.filePath("s40.png"));
        QCOMPARE(Saved.size(), QSize(DesignPanelSize, DesignPanelSize));
        TCanvas Expected(DesignPanelSize, DesignPanelSize);
        for (int y = 0; y < DesignPanelSize; ++y)
            for (int x = 0; x < DesignPanelSize; ++x)
                Expected.Pixels[std::size_t(y) * DesignPanelSize + std::size_t(x)] = Saved.pixel(x, y) | 0xFF000000u;

        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QStringLiteral("DISPLAY"), ServerDisplay);
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        QProcess Opened;
        Opened.setProcessEnvironment(Environment);
        Opened.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Opened.start(QStringLiteral(ORVENDALE_EXECUTABLE), {Folder.filePath("s40.orvstate")});
        QVERIFY2(Opened.waitForStarted(10000), qPrintable(Opened.errorString()));
        const auto Stop = qScopeGuard([&Opened] {
            Opened.terminate();
            if (!Opened.waitForFinished(10000))
                Opened.kill();
        });

        // With a file open the window is titled by the file's name.
        TWindowInfo Window;
        QTRY_VERIFY_WITH_TIMEOUT((Window = FindWindow(QStringLiteral("s40.orvstate \u2013 Orvendale"))).Id != 0, 30000);
        QScreen* Screen = QGuiApplication::primaryScreen();
        QString Mismatch = QStringLiteral("no picture yet");
        QElapsedTimer Clock;
        Clock.start();
        while (!Mismatch.isEmpty() && Clock.elapsed() < 30000) {
            QTest::qWait(100);
            const QImage Shot = Screen->grabWindow(Window.Id).toImage().convertToFormat(QImage::Format_RGB32);
            if (Shot.size() == QSize(800, 468))
                Mismatch = PictureMismatch(Shot, Expected);
        }
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));
        // Paused: a while later the picture is still that of step 40.
        QTest::qWait(500);
        Mismatch = PictureMismatch(Screen->grabWindow(Window.Id).toImage().convertToFormat(QImage::Format_RGB32), Expected);
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));

        QProcess Properties;
        Properties.start(QStringLiteral("xprop"), {"-display", ServerDisplay, "-id", QString::number(Window.Id),
                                                   "WM_CLASS", "_NET_WM_ICON"});
        QVERIFY(Properties.waitForFinished(10000));
        const QString Said = QString::fromUtf8(Properties.readAllStandardOutput());
        // The menu entry's StartupWMClass names this class.
        QVERIFY2(Said.contains(QLatin1String("WM_CLASS(STRING) = \"orvendale\", \"orvendale\"")), qPrintable(Said));
        QVERIFY2(Said.contains(QLatin1String("_NET_WM_ICON(CARDINAL) =")), qPrintable(Said.left(300)));
    }

    void cleanupTestCase()
    {
        if (Program.state() != QProcess::NotRunning) {
            Program.terminate();
            Program.waitForFinished(10000);
        }
    }
};

int main(int argc, char** argv)
{
    if (!StartXServer()) {
        qWarning("FAIL: Xvfb could not be started; scripts/install-deps installs it");
        return 1;
    }
    qputenv("DISPLAY", ServerDisplay.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int Result = 1;
    {
        QGuiApplication Application(argc, argv);
        TestEndToEnd Test;
        QTEST_SET_MAIN_SOURCE_PATH
        Result = QTest::qExec(&Test, argc, argv);
    }
    StopXServer();
    return Result;
}

#include "tst_e2e.moc"
