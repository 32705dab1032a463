// The console program's outputs as the file system sees them, through the built executable:
// devices, FIFOs and standard output written through, symlinks followed, a file named two ways
// refused, no temporary left by a signal, frames that never mix with old ones, options given twice,
// and the progress line on a narrow terminal.
#include "cli/outputs/Signals.h"
#include "cli/run/Progress.h"
#include "tests/CliProcess.h"
#include "tests/TestFiles.h"
#include "tests/TestTables.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What Path is, its symlink not followed: file, link, device, fifo, folder, socket or none.
QString KindOf(const QString& Path)
{
    struct stat Info;
    if (lstat(QFile::encodeName(Path).constData(), &Info) != 0)
        return QStringLiteral("none");
    return S_ISREG(Info.st_mode)    ? QStringLiteral("file")
           : S_ISLNK(Info.st_mode)  ? QStringLiteral("link")
           : S_ISCHR(Info.st_mode)  ? QStringLiteral("device")
           : S_ISFIFO(Info.st_mode) ? QStringLiteral("fifo")
           : S_ISDIR(Info.st_mode)  ? QStringLiteral("folder")
           : S_ISSOCK(Info.st_mode) ? QStringLiteral("socket")
                                    : QStringLiteral("other");
}

// A private null device in Folder (never the system's own): root only.
bool MakeNullDevice(const QString& Path)
{
    return mknod(QFile::encodeName(Path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// A bound Unix socket at Path, left in place when the descriptor closes.
bool MakeSocket(const QString& Path)
{
    const int Handle = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    const QByteArray Name = QFile::encodeName(Path);
    if (Handle < 0 || std::size_t(Name.size()) >= sizeof Address.sun_path)
        return false;
    std::memcpy(Address.sun_path, Name.constData(), std::size_t(Name.size()));
    const bool Bound = bind(Handle, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    close(Handle);
    return Bound;
}

// A small run that ends at once; its outputs are the test's.
const QStringList SmallRun{"--separator", ",", "--grid", "10x10", "--steps", "3", "--seed", "5", "--quiet"};
// The smallest sweep that makes a heat map and a contact sheet.
const QStringList SmallSweep =
    SmallRun + QStringList{"--threshold", "0,5", "--threshold", "0,6", "--death-age", "5", "--death-age", "6"};

} // namespace

class TestCliOutputs : public QObject {
    Q_OBJECT

private slots:
    // Every output written to a device, a FIFO with a reader, a symlink to a file and standard
    // output: the first two are written through and stay what they were, the link stays a link to
    // its replaced target, and no temporary is left beside any of them.
    void specialFiles_data()
    {
        Columns<QString, bool, QString, QByteArray>("Option", "Sweep", "Kind", "Start");
        const struct {
            const char* Option;
            bool Sweep;
            QByteArray Start;
        } Outputs[] = {{"png", false, "\x89PNG"},
                       {"series", false, "step,developed,"},
                       {"plot", false, "\x89PNG"},
                       {"save-state", false, "Orvendale state "},
                       {"summary", false, "run,threshold,"},
                       {"heatmap", true, "\x89PNG"},
                       {"heatmap-data", true, "threshold,death_age,"},
                       {"contact-sheet", true, "\x89PNG"}};
        for (const auto& Output : Outputs)
            for (const char* Kind : {"device", "fifo", "link", "stdout"})
                QTest::addRow("--%s to a %s", Output.Option, Kind)
                    << QString::fromLatin1(Output.Option) << Output.Sweep << QString::fromLatin1(Kind) << Output.Start;
    }

    void specialFiles()
    {
        QFETCH(QString, Option);
        QFETCH(bool, Sweep);
        QFETCH(QString, Kind);
        QFETCH(QByteArray, Start);

        QTemporaryDir Folder;
        const QString Out = Folder.filePath(QStringLiteral("out"));
        QString Name = QStringLiteral("out");
        int Reader = -1;
        if (Kind == QLatin1String("device") && !MakeNullDevice(Out))
            QSKIP("making a device node needs root");
        if (Kind == QLatin1String("fifo")) {
            QCOMPARE(mkfifo(QFile::encodeName(Out).constData(), 0600), 0);
            // Open before the program starts, so that its open for writing does not wait.
            Reader = open(QFile::encodeName(Out).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(Reader >= 0);
        }
        if (Kind == QLatin1String("link")) {
            Write(Folder.filePath(QStringLiteral("target")), "old\n");
            QCOMPARE(symlink("target", QFile::encodeName(Out).constData()), 0);
        }
        if (Kind == QLatin1String("stdout"))
            Name = QStringLiteral("-");
        const QStringList Before = Listing(Folder.path());

        QByteArray Piped;
        const auto Drain = [&](QProcess&) {
            char Buffer[65536];
            for (ssize_t Got; Reader >= 0 && (Got = read(Reader, Buffer, sizeof Buffer)) > 0;)
                Piped.append(Buffer, Got);
        };
        const TResult Run = Cli((Sweep ? SmallSweep : SmallRun) + QStringList{"--" + Option, Name}, Folder.path(), Drain);
        if (Reader >= 0)
            close(Reader);
        QVERIFY2(Run.Exit == 0, Run.Err.constData());
        QStringList After = Listing(Folder.path());
        // A summary in a file of its own (through a link) has its sweep's fingerprint beside it.
        if (Option == QLatin1String("summary") && Kind == QLatin1String("link"))
            QVERIFY(After.removeOne(QStringLiteral("out.json")));
        QCOMPARE(After, Before);
        if (Kind == QLatin1String("device")) {
            QCOMPARE(KindOf(Out), QStringLiteral("device"));
        } else if (Kind == QLatin1String("fifo")) {
            QCOMPARE(KindOf(Out), QStringLiteral("fifo"));
            QVERIFY2(Piped.startsWith(Start), Piped.left(40).constData());
        } else if (Kind == QLatin1String("link")) {
            QCOMPARE(KindOf(Out), QStringLiteral("link"));
            QCOMPARE(QFile::symLinkTarget(Out), Folder.filePath(QStringLiteral("target")));
            QVERIFY(Read(Folder.filePath(QStringLiteral("target"))).startsWith(Start));
        } else {
            QVERIFY2(Run.Out.startsWith(Start), Run.Out.left(40).constData());
        }
    }

    // The null device throws away whatever comes: several outputs may go to it at once.
    void nullDeviceTakesSeveralOutputs()
    {
        QTemporaryDir Folder;
        if (!MakeNullDevice(Folder.filePath(QStringLiteral("null"))))
            QSKIP("making a device node needs root");
        const TResult Run =
            Cli(SmallRun + QStringList{"--png", "null", "--series", "null", "--summary", "null"}, Folder.path());
        QVERIFY2(Run.Exit == 0, Run.Err.constData());
        QCOMPARE(KindOf(Folder.filePath(QStringLiteral("null"))), QStringLiteral("device"));
        QCOMPARE(Listing(Folder.path()), QStringList{"null"});
    }

    // An output that is the file standard output already goes to (a shell's > or >>) is written
    // through standard output, so an appended log keeps what it held; and it is one file with "-".
    void fileOfStandardOutput()
    {
        QTemporaryDir Folder;
        const QString Log = Folder.filePath(QStringLiteral("log.csv"));
        Write(Log, "old\n");
        const auto ToLog = [&](QProcess& Process) { Process.setStandardOutputFile(Log, QIODevice::Append); };
        const TResult Run = Cli(SmallRun + QStringList{"--summary", "log.csv"}, Folder.path(), {}, ToLog);
        QVERIFY2(Run.Exit == 0, Run.Err.constData());
        QVERIFY2(Read(Log).startsWith("old\nrun,threshold,"), Read(Log).constData());
        QCOMPARE(Listing(Folder.path()), QStringList{"log.csv"});

        const TResult Both = Cli(SmallRun + QStringList{"--summary", "log.csv", "--series", "-"}, Folder.path(), {}, ToLog);
        QCOMPARE(Both.Exit, 2);
        QCOMPARE(Both.Err, QByteArray("orvendale-cli: --series '-' and --summary 'log.csv' are one file\n"));
    }

    // What cannot be written is refused in one line before any run, and left as it was.
    void refusals_data()
    {
        Columns<QStringList, QString, bool>("Arguments", "Message", "NeedsNonRoot");
        const auto Row = [](const char* Name, const QStringList& Arguments, const char* Message, bool NeedsNonRoot = false) {
            QTest::newRow(Name) << Arguments << QString::fromUtf8(Message) << NeedsNonRoot;
        };
        Row("a socket", {"--png", "socket"}, "cannot write socket: it is a socket");
        Row("a folder", {"--summary", "folder"}, "cannot write folder: it is a folder");
        Row("a name ending in a slash", {"--series", "new/"}, "cannot write new/: it is a folder");
        Row("a symlink to nothing", {"--save-state", "dangling"}, "cannot write dangling: it is a symbolic link to nothing");
        Row("a folder that does not exist", {"--plot", "none/p.png"}, "cannot write none/p.png: the folder none does not exist");
        Row("a folder that is a symlink to nothing", {"--png", "dangling/a.png"},
            "cannot write dangling/a.png: the folder dangling does not exist");
        Row("a folder that is a file", {"--series", "file/s.csv"},
            "cannot write file/s.csv: the folder file does not exist (a part of it is a file)");
        Row("frames into a file", {"--frames", "file"}, "cannot write frames into file: it is not a folder");
        Row("a run's file in a folder that does not exist",
            {"--png", "none/r{run}.png", "--threshold", "0,5", "--threshold", "0,6"},
            "cannot write none/r1.png: the folder none does not exist");
        Row("a sweep's file in a folder that does not exist", {"--heatmap-data", "none/h.csv"},
            "cannot write none/h.csv: the folder none does not exist");
        Row("a read-only folder", {"--summary", "readonly/s.csv"}, "cannot write readonly/s.csv: the folder readonly is not writable", true);
    }

    void refusals()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QString, Message);
        QFETCH(bool, NeedsNonRoot);
        if (NeedsNonRoot && geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QTemporaryDir Folder;
        QVERIFY(QDir(Folder.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(QDir(Folder.path()).mkdir(QStringLiteral("readonly")));
        QCOMPARE(chmod(QFile::encodeName(Folder.filePath(QStringLiteral("readonly"))).constData(), 0555), 0);
        Write(Folder.filePath(QStringLiteral("file")), "a file\n");
        QCOMPARE(symlink("nothing", QFile::encodeName(Folder.filePath(QStringLiteral("dangling"))).constData()), 0);
        QVERIFY(MakeSocket(Folder.filePath(QStringLiteral("socket"))));
        const QStringList Before = Listing(Folder.path());

        const TResult Run = Cli(SmallRun + Arguments, Folder.path());
        QCOMPARE(Run.Exit, 2);
        QCOMPARE(Run.Err, "orvendale-cli: " + Message.toUtf8() + '\n');
        QCOMPARE(Listing(Folder.path()), Before);
        QCOMPARE(KindOf(Folder.filePath(QStringLiteral("socket"))), QStringLiteral("socket"));
        QCOMPARE(Listing(Folder.filePath(QStringLiteral("readonly"))), QStringList());
    }

    // One file named two ways is one output too many: refused in one line before any run,
    // whether the file exists yet or not.
    void sameFile_data()
    {
        Columns<QStringList, bool, QString>("Arguments", "Existing", "Message");
        const auto Row = [](const char* Name, const QStringList& Arguments, bool Existing, const char* Message) {
            QTest::newRow(Name) << Arguments << Existing << QString::fromUtf8(Message);
        };
        for (const bool Existing : {false, true}) {
            const char* const When = Existing ? "existing" : "new";
            QTest::addRow("./ before the name, %s", When)
                << QStringList{"--png", "a.png", "--series", "./a.png"} << Existing
                << "--png 'a.png' and --series './a.png' are one file";
            QTest::addRow("absolute path, %s", When) << QStringList{"--png", "a.png", "--plot", "DIR/a.png"} << Existing
                                                    << "--png 'a.png' and --plot 'DIR/a.png' are one file";
            QTest::addRow("through sub/.., %s", When)
                << QStringList{"--png", "a.png", "--save-state", "sub/../a.png"} << Existing
                << "--png 'a.png' and --save-state 'sub/../a.png' are one file";
            QTest::addRow("through a symlinked folder, %s", When)
                << QStringList{"--png", "linked/a.png", "--summary", "sub/a.png"} << Existing
                << "--png 'linked/a.png' and --summary 'sub/a.png' are one file";
        }
        Row("a symlink to it", {"--png", "a.png", "--summary", "link.png"}, true,
            "--png 'a.png' and --summary 'link.png' are one file");
        Row("a hard link to it", {"--png", "a.png", "--summary", "hard.png"}, true,
            "--png 'a.png' and --summary 'hard.png' are one file");
        Row("a fixed name and a run's", {"--summary", "r1.png", "--png", "r{run}.png", "--seed", "6"}, false,
            "--png 'r1.png' (run 1) and --summary 'r1.png' are one file");
        Row("a fixed name and the third run's",
            {"--heatmap-data", "s3.csv", "--series", "s{run}.csv", "--threshold", "0,5", "--threshold", "0,6",
             "--death-age", "5", "--death-age", "6"},
            false, "--series 's3.csv' (run 3) and --heatmap-data 's3.csv' are one file");
        Row("a fixed name and a seed's", {"--summary", "p6.png", "--png", "p{seed}.png", "--seed", "6"}, false,
            "--png 'p6.png' (run 2) and --summary 'p6.png' are one file");
        Row("two runs of one seed", {"--png", "p{seed}.png", "--threshold", "0,5", "--threshold", "0,6"}, false,
            "--png 'p5.png' (run 1) and --png 'p5.png' (run 2) are one file");
        Row("two runs' names that meet", {"--png", "r{run}.png", "--series", "r{run}.png", "--seed", "6"}, false,
            "--png 'r1.png' (run 1) and --series 'r1.png' (run 1) are one file");
        Row("both on standard output", {"--series", "-", "--summary", "-"}, false,
            "--series '-' and --summary '-' are one file");
        Row("frames into a picture's name", {"--png", "out", "--frames", "./out"}, false,
            "--png 'out' and --frames './out' are one file");
    }

    void sameFile()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(bool, Existing);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        QVERIFY(QDir(Folder.path()).mkdir(QStringLiteral("sub")));
        QCOMPARE(symlink("sub", QFile::encodeName(Folder.filePath(QStringLiteral("linked"))).constData()), 0);
        if (Existing) {
            Write(Folder.filePath(QStringLiteral("a.png")), "old\n");
            Write(Folder.filePath(QStringLiteral("sub/a.png")), "old\n");
            QCOMPARE(symlink("a.png", QFile::encodeName(Folder.filePath(QStringLiteral("link.png"))).constData()), 0);
            QCOMPARE(link(QFile::encodeName(Folder.filePath(QStringLiteral("a.png"))).constData(),
                          QFile::encodeName(Folder.filePath(QStringLiteral("hard.png"))).constData()),
                     0);
        }
        const QStringList Before = Listing(Folder.path());
        Arguments.replaceInStrings(QStringLiteral("DIR"), Folder.path());

        const TResult Run = Cli(SmallRun + Arguments, Folder.path());
        QCOMPARE(Run.Exit, 2);
        QCOMPARE(QString::fromUtf8(Run.Err), "orvendale-cli: " + Message.replace(QStringLiteral("DIR"), Folder.path()) + '\n');
        QCOMPARE(Listing(Folder.path()), Before);
        QCOMPARE(Listing(Folder.filePath(QStringLiteral("sub"))), Existing ? QStringList{"a.png"} : QStringList());
    }

    // {seed} stands for the run's seed wherever {run} stands for its number.
    void seedInNames()
    {
        QTemporaryDir Folder;
        const TResult Run = Cli({"--separator", ",", "--grid", "10x10", "--steps", "2", "--quiet", "--seed", "3", "--seed",
                                 "40", "--png", "p{seed}.png", "--series", "s{run}-{seed}.csv", "--frames", "f{seed}",
                                 "--summary", "sum.csv"},
                                Folder.path());
        QVERIFY2(Run.Exit == 0, Run.Err.constData());
        QCOMPARE(Listing(Folder.path()),
                 QStringList({"f3", "f40", "p3.png", "p40.png", "s1-3.csv", "s2-40.csv", "sum.csv", "sum.csv.json"}));
        QCOMPARE(Listing(Folder.filePath(QStringLiteral("f40"))),
                 QStringList({"frame_000000.png", "frame_000001.png", "frame_000002.png"}));
    }

    // Frames by step, padded alike so that a glob takes them in step order; the last step always
    // among them; a folder with frames of an earlier run refused unless --overwrite, which removes
    // those (and nothing else) first.
    void frames_data()
    {
        Columns<int, int, QStringList, bool, QStringList, QString>("Steps", "Every", "Old", "Overwrite", "After", "Message");
        const QStringList Old{"frame_000000.png", "frame_000099.png", "notes.txt"};
        QTest::newRow("every 5 of 12 steps") << 12 << 5 << QStringList() << false
                                            << QStringList{"frame_000000.png", "frame_000005.png", "frame_000010.png",
                                                           "frame_000012.png"}
                                            << QString();
        QTest::newRow("every 4 of 12 steps") << 12 << 4 << QStringList() << false
                                            << QStringList{"frame_000000.png", "frame_000004.png", "frame_000008.png",
                                                           "frame_000012.png"}
                                            << QString();
        QTest::newRow("every 9 of 3 steps") << 3 << 9 << QStringList() << false
                                           << QStringList{"frame_000000.png", "frame_000003.png"} << QString();
        QTest::newRow("past a million steps, seven digits")
            << 1000001 << 500000 << QStringList() << false
            << QStringList{"frame_0000000.png", "frame_0500000.png", "frame_1000000.png", "frame_1000001.png"}
            << QString();
        QTest::newRow("old frames refused") << 3 << 1 << Old << false << Old
                                           << "--frames frames already holds 2 frame_*.png files: give --overwrite to "
                                              "remove them first";
        QTest::newRow("old frames removed with --overwrite")
            << 3 << 2 << Old << true << QStringList{"frame_000000.png", "frame_000002.png", "frame_000003.png", "notes.txt"}
            << QString();
    }

    void frames()
    {
        QFETCH(int, Steps);
        QFETCH(int, Every);
        QFETCH(QStringList, Old);
        QFETCH(bool, Overwrite);
        QFETCH(QStringList, After);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        const QString Frames = Folder.filePath(QStringLiteral("frames"));
        QVERIFY(QDir().mkpath(Frames));
        for (const QString& Name : Old)
            Write(QDir(Frames).filePath(Name), "old\n");
        QStringList Arguments{"--separator", ",", "--grid", Steps > 1000 ? "1x1" : "10x10", "--quiet",
                              "--steps",     QString::number(Steps), "--every", QString::number(Every),
                              "--frames",    "frames"};
        if (Overwrite)
            Arguments << "--overwrite";
        const TResult Run = Cli(Arguments, Folder.path());
        QCOMPARE(Run.Exit, Message.isEmpty() ? 0 : 2);
        if (!Message.isEmpty())
            QCOMPARE(QString::fromUtf8(Run.Err), "orvendale-cli: " + Message + '\n');
        QCOMPARE(Listing(Frames), After);
        for (const QString& Name : After)
            if (Name.startsWith(QLatin1String("frame_")))
                QCOMPARE(Read(QDir(Frames).filePath(Name)).startsWith("\x89PNG"), Message.isEmpty());
    }

    // Other outputs in the frames' folder: a frame's name is refused (the frame or the output would
    // be lost), however it is spelled; any other name may go into the folder --frames makes.
    void outputsAmongFrames_data()
    {
        Columns<QStringList, bool, QString, QStringList>("Arguments", "Exists", "Message", "After");
        const QStringList Frames{"frame_000000.png", "frame_000002.png", "frame_000003.png"};
        QTest::newRow("a frame's name") << QStringList{"--png", "fr/frame_000002.png"} << true
                                        << "--png 'fr/frame_000002.png' is named as a frame of --frames fr (frame_*.png)"
                                        << QStringList();
        QTest::newRow("a frame's name, the folder to be made")
            << QStringList{"--png", "fr/frame_000002.png"} << false
            << "--png 'fr/frame_000002.png' is named as a frame of --frames fr (frame_*.png)" << QStringList();
        QTest::newRow("a frame's name spelled otherwise") << QStringList{"--summary", "./fr/../fr/frame_x.png"} << true
                                                          << "--summary './fr/../fr/frame_x.png' is named as a frame of "
                                                             "--frames fr (frame_*.png)"
                                                          << QStringList();
        QTest::newRow("another name, the folder to be made")
            << QStringList{"--png", "fr/last.png", "--summary", "fr/s.csv"} << false << QString()
            << Frames + QStringList{"last.png", "s.csv", "s.csv.json"};
        QTest::newRow("two names for one file, the folder to be made")
            << QStringList{"--png", "fr/last.png", "--plot", "./fr/last.png"} << false
            << "--png 'fr/last.png' and --plot './fr/last.png' are one file" << QStringList();
    }

    void outputsAmongFrames()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(bool, Exists);
        QFETCH(QString, Message);
        QFETCH(QStringList, After);
        QTemporaryDir Folder;
        if (Exists)
            QVERIFY(QDir(Folder.path()).mkdir(QStringLiteral("fr")));
        const TResult Run = Cli(QStringList{"--separator", ",", "--grid", "10x10", "--quiet", "--steps", "3", "--every", "2",
                                            "--frames", "fr"} + Arguments,
                                Folder.path());
        QCOMPARE(Run.Exit, Message.isEmpty() ? 0 : 2);
        QCOMPARE(QString::fromUtf8(Run.Err), Message.isEmpty() ? QString() : "orvendale-cli: " + Message + '\n');
        QCOMPARE(QFileInfo::exists(Folder.filePath(QStringLiteral("fr"))), Exists || Message.isEmpty());
        QCOMPARE(Listing(Folder.filePath(QStringLiteral("fr"))), After);
    }

    // A summary that cannot be written (a full disk) fails the sweep and leaves no fingerprint of its
    // own behind, which a later --resume would take for a sweep that recorded nothing. The disk is a
    // small file system mounted in a mount namespace of the program's own, gone with it (root only):
    // one page is left free, which the fingerprint takes.
    void summaryOnAFullDisk()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir Folder;
        QVERIFY(QDir(Folder.path()).mkdir(QStringLiteral("disk")));
        QProcess Process;
        Process.setWorkingDirectory(Folder.path());
        Process.start(QStringLiteral("unshare"),
                      QStringList{"--mount", "sh", "-c",
                                  "mount -t tmpfs -o size=16k tmpfs disk || exit 77; head -c 12288 /dev/zero > disk/filler; "
                                  "cd disk; \"$0\" \"$@\"; echo \"exit $?\"; ls -A",
                                  ORVENDALE_CLI} +
                          SmallRun + QStringList{"--summary", "s.csv"});
        QVERIFY(Process.waitForFinished(120000));
        if (Process.exitStatus() != QProcess::NormalExit || Process.exitCode() == 77)
            QSKIP("no mount namespace here");
        QCOMPARE(Process.readAllStandardError(), QByteArray("orvendale-cli: cannot write s.csv: No space left on device\n"));
        QCOMPARE(Process.readAllStandardOutput(), QByteArray("exit 1\nfiller\n"));
        QCOMPARE(Listing(Folder.filePath(QStringLiteral("disk"))), QStringList());
    }

    // A signal during a large write leaves no file of it: a named temporary is removed by the
    // handlers of SIGINT, SIGTERM and SIGHUP, and an unnamed one has no name even for SIGKILL. The
    // old state stays as it was, and the exit status names the signal.
    void signalDuringWrite_data()
    {
        Columns<int, bool>("Signal", "Named");
        QTest::newRow("SIGINT, named temporary") << int(SIGINT) << true;
        QTest::newRow("SIGTERM, named temporary") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP, named temporary") << int(SIGHUP) << true;
        QTest::newRow("SIGTERM, unnamed temporary") << int(SIGTERM) << false;
        QTest::newRow("SIGKILL, unnamed temporary") << int(SIGKILL) << false;
    }

    void signalDuringWrite()
    {
        QFETCH(int, Signal);
        QFETCH(bool, Named);
        QTemporaryDir Folder;
        const QString State = Folder.filePath(QStringLiteral("big.state"));
        Write(State, "old\n");
        // The write in progress: a hidden name beside the state, or an unnamed file in its folder
        // held open (the system shows it as "FOLDER/#inode (deleted)").
        const auto Writing = [&](const QProcess& Process) {
            return Named ? Listing(Folder.path()).size() > 1 : HoldsUnnamedFileIn(Process, Folder.path());
        };
        bool Sent = false;
        const TResult Run = Cli(
            {"--separator", ",", "--grid", "1000x1000", "--steps", "0", "--seed", "1", "--quiet", "--save-state", "big.state"},
            Folder.path(),
            [&](QProcess& Process) {
                if (!Sent && Process.state() == QProcess::Running && Writing(Process))
                    Sent = kill(pid_t(Process.processId()), Signal) == 0;
            },
            [Named](QProcess& Process) {
                if (Named) {
                    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
                    Environment.insert(QStringLiteral("ORVENDALE_NAMED_TEMPORARIES"), QStringLiteral("1"));
                    Process.setProcessEnvironment(Environment);
                }
            });
        QVERIFY2(Sent, "the write was over before it was seen");
        QCOMPARE(Run.Signal, Signal);
        QCOMPARE(Listing(Folder.path()), QStringList{"big.state"});
        QCOMPARE(Read(State), QByteArray("old\n"));
    }

    // The signal handlers in a child process: a registered temporary is removed and the process
    // dies of the signal; while graceful, the first signal is only recorded and a second one dies.
    void signalHandlers_data()
    {
        Columns<int, bool, int, bool, int, bool>("Signal", "Graceful", "Count", "Unregistered", "Died", "Kept");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << 1 << false << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << 1 << false << int(SIGHUP) << false;
        QTest::newRow("SIGINT, the file no longer registered") << int(SIGINT) << false << 1 << true << int(SIGINT) << true;
        QTest::newRow("graceful, one SIGINT recorded") << int(SIGINT) << true << 1 << false << 0 << true;
        QTest::newRow("graceful, a second SIGTERM") << int(SIGTERM) << true << 2 << false << int(SIGTERM) << false;
    }

    void signalHandlers()
    {
        QFETCH(int, Signal);
        QFETCH(bool, Graceful);
        QFETCH(int, Count);
        QFETCH(bool, Unregistered);
        QFETCH(int, Died);
        QFETCH(bool, Kept);
        QTemporaryDir Folder;
        const QString Path = Folder.filePath(QStringLiteral(".out.tmp"));
        Write(Path, "partial");
        const QByteArray Name = QFile::encodeName(Path);
        const pid_t Child = fork();
        QVERIFY(Child >= 0);
        if (Child == 0) {
            InstallSignalHandlers();
            SetGraceful(Graceful);
            const int Slot = RegisterTemporary(Name.constData());
            if (Unregistered)
                UnregisterTemporary(Slot);
            for (int n = 0; n < Count; ++n)
                raise(Signal);
            // Still alive: the signal was recorded.
            _exit(PendingSignal() == Signal ? 42 : 1);
        }
        int Status = 0;
        QCOMPARE(waitpid(Child, &Status, 0), Child);
        if (Died != 0) {
            QVERIFY(WIFSIGNALED(Status));
            QCOMPARE(WTERMSIG(Status), Died);
        } else {
            QVERIFY(WIFEXITED(Status));
            QCOMPARE(WEXITSTATUS(Status), 42);
        }
        QCOMPARE(QFile::exists(Path), Kept);
    }

    // The progress line for a terminal of Columns columns: never as wide (the last column wraps),
    // what matters most kept as it narrows, parts dropped whole and no word cut.
    void progressLine_data()
    {
        Columns<int, QString>("Columns", "Expected");
        QTest::newRow("200 columns") << 200 << "[###...........................]  12% 120/1000 runs, 3 failed, 0:22 left";
        QTest::newRow("80 columns") << 80 << "[###...........................]  12% 120/1000 runs, 3 failed, 0:22 left";
        QTest::newRow("60 columns") << 60 << "[##...............]  12% 120/1000 runs, 3 failed, 0:22 left";
        QTest::newRow("40 columns") << 40 << " 12% 120/1000 runs, 3 failed, 0:22 left";
        QTest::newRow("30 columns") << 30 << " 12% 120/1000 runs, 3 failed";
        QTest::newRow("25 columns") << 25 << "120/1000 runs, 3 failed";
        QTest::newRow("20 columns") << 20 << "120/1000, 3 failed";
        QTest::newRow("12 columns") << 12 << "120/1000";
        QTest::newRow("5 columns") << 5 << "12%";
        QTest::newRow("1 column") << 1 << "";
    }

    void progressLine()
    {
        QFETCH(int, Columns);
        QFETCH(QString, Expected);
        const std::string Line = TProgress::Line(Columns, 3.0, 120, 1000, 120, 1000, 3);
        QCOMPARE(QString::fromStdString(Line), Expected);
        QVERIFY(int(Line.size()) < std::max(Columns, 2));
    }

    // On a terminal of 40 columns the line never wraps, and the sweep's last line stays.
    void progressOnANarrowTerminal()
    {
        const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(Master >= 0);
        QVERIFY(grantpt(Master) == 0 && unlockpt(Master) == 0);
        const QString Terminal = QString::fromLocal8Bit(ptsname(Master));
        winsize Size{};
        Size.ws_row = 24;
        Size.ws_col = 40;
        QCOMPARE(ioctl(Master, TIOCSWINSZ, &Size), 0);
        QCOMPARE(fcntl(Master, F_SETFL, O_NONBLOCK), 0);

        QTemporaryDir Folder;
        QStringList Arguments{"--separator", ",", "--random", "on", "--grid", "300x300", "--jobs", "1", "--summary", "s.csv"};
        for (int Seed = 1; Seed <= 40; ++Seed)
            Arguments << "--seed" << QString::number(Seed);
        QByteArray Shown;
        const auto Drain = [&](QProcess&) {
            char Buffer[4096];
            for (ssize_t Got; (Got = read(Master, Buffer, sizeof Buffer)) > 0;)
                Shown.append(Buffer, Got);
        };
        const TResult Run = Cli(Arguments, Folder.path(), Drain, [&](QProcess& Process) {
            Process.setStandardErrorFile(Terminal);
            QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
            Environment.remove(QStringLiteral("COLUMNS"));
            Process.setProcessEnvironment(Environment);
        });
        close(Master);
        QVERIFY2(Run.Exit == 0, Shown.constData());
        const QStringList Pieces =
            QString::fromUtf8(Shown).remove(QStringLiteral("\033[K")).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
        QVERIFY2(Pieces.size() >= 2, Shown.constData());
        for (const QString& Piece : Pieces)
            QVERIFY2(Piece.size() < 40, qPrintable(Piece));
        QVERIFY2(Pieces.first().contains(QLatin1String("/40 runs, 0 failed")), qPrintable(Pieces.first()));
        QVERIFY2(QRegularExpression(QStringLiteral("^40 runs, 0 failed, \\d+\\.\\d s$")).match(Pieces.last()).hasMatch(),
                 qPrintable(Pieces.last()));
    }
};

QTEST_MAIN(TestCliOutputs)
#include "tst_clioutputs.moc"
