// The window opened on a state file, as `orvendale FILE` does: the saved grid, step count and
// picture (against the console program's picture of the same state), paused and then run on; a
// file the reader refuses shows the reason in one error box over the window as it starts, paused,
// and a file of gigabytes that is no state is refused at once, in a few megabytes.
#include "simulation/StateFile.h"
#include "window/CellForm.h"
#include "window/Timer.h"
#include "tests/TestTables.h"

#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

/// Runs the console program in Folder; its exit status (-1 when it did not end within 2 minutes).
int Cli(const QStringList& Arguments, const QString& Folder)
{
    QProcess Program;
    Program.setWorkingDirectory(Folder);
    Program.setProcessChannelMode(QProcess::ForwardedChannels);
    Program.start(QStringLiteral(ORVENDALE_CLI), Arguments + QStringList{"--quiet"});
    if (!Program.waitForFinished(120000)) {
        Program.kill();
        Program.waitForFinished();
        return -1;
    }
    return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
}

/// The first pixel where the window's picture differs from the PNG at Path, or an empty string.
QString PictureMismatch(TForm1& Form, const QString& Path)
{
    const QImage Expected(Path);
    const TCanvas& Shown = Form.DrawImage->Canvas();
    if (Expected.size() != QSize(Shown.Width(), Shown.Height()))
        return QStringLiteral("the window's picture is %1x%2, %3 is %4x%5")
            .arg(Shown.Width())
            .arg(Shown.Height())
            .arg(Path)
            .arg(Expected.width())
            .arg(Expected.height());
    for (int y = 0; y < Shown.Height(); ++y)
        for (int x = 0; x < Shown.Width(); ++x)
            if ((Shown.Pixel(x, y) & 0xFFFFFFu) != (Expected.pixel(x, y) & 0xFFFFFFu))
                return QString::asprintf("pixel (%d, %d): the window shows %06x, the console program %06x", x, y,
                                         Shown.Pixel(x, y) & 0xFFFFFFu, Expected.pixel(x, y) & 0xFFFFFFu);
    return QString();
}

/// A field of /proc/self/status (or of another process' status), in kB; -1 when it is not there.
qint64 StatusKb(const char* Field, const QString& Status = QStringLiteral("/proc/self/status"))
{
    QFile File(Status);
    if (!File.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& Line : File.readAll().split('\n'))
        if (Line.startsWith(Field))
            return Line.mid(qsizetype(std::strlen(Field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

/// Presses OK in every error box that opens while it lives, and keeps their texts.
class TBoxWatch {
public:
    TBoxWatch()
    {
        // A box is modal: a timer inside its own event loop reads it and presses OK.
        QObject::connect(&FPoll, &QTimer::timeout, &FPoll, [this] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box || Box == FLast)
                return;
            FLast = Box;
            Texts << Box->text().remove(QLatin1Char('\n'));
            QTest::mouseClick(Box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        FPoll.start(1);
    }
    QStringList Texts;

private:
    QTimer FPoll;
    QMessageBox* FLast = nullptr;
};

} // namespace

class TestFormState : public QObject {
    Q_OBJECT

private slots:
    void opensTheSavedState_data()
    {
        // Parameters: the console program's run, state and grid
        Columns<QStringList, int, int, int>("Parameters", "Columns", "Rows", "Steps");

        QTest::newRow("designed grid at the automatic stop") << QStringList{} << 101 << 101 << 80;
        QTest::newRow("small grid with random cells")
            << QStringList{"--grid", "37x23", "--random", "on", "--seed", "7"} << 37 << 23 << 25;
        QTest::newRow("grid larger than the panel, without aging")
            << QStringList{"--grid", "150x120", "--aging", "off"} << 150 << 120 << 30;
        QTest::newRow("at step 0") << QStringList{"--grid", "20x30", "--random", "on", "--seed", "3"} << 20 << 30 << 0;
    }

    // The window shows the state's grid, step count and picture, paused; a tick then runs the same
    // step as the console program run on from the state, and "start / stop" resumes the run.
    void opensTheSavedState()
    {
        QFETCH(QStringList, Parameters);
        QFETCH(int, Columns);
        QFETCH(int, Rows);
        QFETCH(int, Steps);
        QTemporaryDir Folder;
        QVERIFY(Folder.isValid());
        const QStringList Run = Parameters + QStringList{"--separator", ",", "--death-age", "80"};
        const QStringList Grid{"--grid", QStringLiteral("%1x%2").arg(Columns).arg(Rows)};
        QCOMPARE(Cli(Run + QStringList{"--steps", QString::number(Steps), "--save-state", "saved.orvstate", "--png",
                                       "saved.png"},
                     Folder.path()),
                 0);
        QCOMPARE(Cli(QStringList{"--separator", ",", "--aging", Run.contains("off") ? "off" : "on", "--load-state",
                                 "saved.orvstate", "--steps", "1", "--png", "next.png"} +
                         Grid,
                     Folder.path()),
                 0);

        TForm1 Form;
        Form.DecimalSeparator = QStringLiteral(",");
        if (Run.contains("off"))
            Form.Cb_aging->setChecked(false);
        QCOMPARE(Form.windowTitle(), QStringLiteral("Orvendale"));
        Form.OpenState(Folder.filePath("saved.orvstate"));
        QCOMPARE(Form.windowTitle(), QStringLiteral("saved.orvstate \u2013 Orvendale"));
        QVERIFY(!Form.Timer1->isActive());
        QCOMPARE(Form.Simulation->ColCount, Columns);
        QCOMPARE(Form.Simulation->RowCount, Rows);
        QCOMPARE(Form.Simulation->StepCount, Steps);
        QCOMPARE(Form.lbl_Steps->text(), QString::number(Steps));
        QString Mismatch = PictureMismatch(Form, Folder.filePath("saved.png"));
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));

        Form.Timer1Timer(Form.Timer1);
        QCOMPARE(Form.Simulation->StepCount, Steps + 1);
        Mismatch = PictureMismatch(Form, Folder.filePath("next.png"));
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));

        QTest::mouseClick(Form.B_stop, Qt::LeftButton);
        QVERIFY(Form.Timer1->isActive());
        // "new Setup" starts afresh on the state's grid.
        QTest::mouseClick(Form.B_setup, Qt::LeftButton);
        QCOMPARE(Form.Simulation->StepCount, 0);
        QCOMPARE(Form.Simulation->ColCount, Columns);
    }

    void checkpointGoesOnWithItsRun_data()
    {
        // Separator: the window's decimal separator
        // Threshold: what E_thresh shows once the file is open
        Columns<QString, QString>("Separator", "Threshold");
        QTest::newRow("comma, as the file") << QStringLiteral(",") << QStringLiteral("0,6");
        QTest::newRow("full stop") << QStringLiteral(".") << QStringLiteral("0.6");
    }

    // A checkpoint of the console program made at threshold 0,6 and death age 12 sets the boxes to
    // that run's parameters; run on, the window ends where the run that was never stopped ends,
    // whatever the boxes held before and whatever the window's separator.
    void checkpointGoesOnWithItsRun()
    {
        QFETCH(QString, Separator);
        QFETCH(QString, Threshold);
        QTemporaryDir Folder;
        QVERIFY(Folder.isValid());
        const QStringList Run{"--separator", ",", "--grid", "60x40", "--random", "on", "--seed", "11",
                              "--threshold", "0,6", "--death-age", "12"};
        QCOMPARE(Cli(Run + QStringList{"--png", "whole.png", "--summary", "whole.csv"}, Folder.path()), 0);
        QCOMPARE(Cli(Run + QStringList{"--steps", "5", "--save-state", "checkpoint.state"}, Folder.path()), 0);
        QFile Summary(Folder.filePath("whole.csv"));
        QVERIFY(Summary.open(QIODevice::ReadOnly));
        QVERIFY(Summary.readAll().contains(",12,automatic stop,905,"));

        TForm1 Form;
        Form.DecimalSeparator = Separator;
        Form.Cb_aging->setChecked(false);
        Form.Cb_rnd->setChecked(false);
        Form.OpenState(Folder.filePath("checkpoint.state"));
        QCOMPARE(Form.E_thresh->text(), Threshold);
        QCOMPARE(Form.E_death->text(), QStringLiteral("12"));
        QVERIFY(Form.Cb_aging->isChecked());
        QVERIFY(Form.Cb_rnd->isChecked());
        QCOMPARE(Form.Simulation->StepCount, 5);

        QTest::mouseClick(Form.B_stop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Form.Timer1->isActive(), 10000);
        QCOMPARE(Form.Simulation->StepCount, 12);
        int Developed = 0;
        for (const TCell& Cell : Form.Simulation->Cells.Data())
            Developed += Cell.State() == 1;
        QCOMPARE(Developed, 905);
        const QString Mismatch = PictureMismatch(Form, Folder.filePath("whole.png"));
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));

        // A file of version 1 records no run: the boxes stay as they are.
        Form.E_thresh->setText(QStringLiteral("0,4"));
        Form.E_death->setText(QStringLiteral("33"));
        Form.OpenState(QFINDTESTDATA("states/version1_random.state"));
        QCOMPARE(Form.E_thresh->text(), QStringLiteral("0,4"));
        QCOMPARE(Form.E_death->text(), QStringLiteral("33"));
    }

    void refusedFileShowsTheErrorBox_data()
    {
        // Content: the file's bytes; none for a file that is not there
        // Reason: what the box shows after the file's name
        // Separator: the locale's decimal separator
        Columns<QByteArray, QString, QString>("Content", "Reason", "Separator");
        const QByteArray Header = QByteArray(StateFileHeader.data(), qsizetype(StateFileHeader.size())) + "\n";

        QTest::newRow("no such file") << QByteArray() << QStringLiteral("cannot read %1: No such file or directory.")
                                      << QStringLiteral(",");
        QTest::newRow("not a state file") << QByteArray("grid 10 10\nstep 0\n")
                                          << QStringLiteral("%1, line 1: not an Orvendale state file") << QStringLiteral(",");
        QTest::newRow("cut short") << Header + "grid 10 10\nstep 3"
                                   << QStringLiteral("%1, line 3: the line does not end with a line feed") << QStringLiteral(",");
        QTest::newRow("grid too large for the window")
            << Header + "grid 5000 10\n"
            << QStringLiteral("%1, line 2: a grid of 5000x10 cells; the window opens grids of 1 to 1024 cells a side.")
            << QStringLiteral(",");
        QTest::newRow("grid of no cells") << Header + "grid 0 7\n" << QStringLiteral("%1, line 2: a grid of 0x7 cells;")
                                          << QStringLiteral(",");
        // There the default threshold "0,5" is refused at the first step: that box must not come too.
        QTest::newRow("not a state file, full-stop locale") << QByteArray("grid 10 10\nstep 0\n")
                                                            << QStringLiteral("%1, line 1: not an Orvendale state file")
                                                            << QStringLiteral(".");
        QTest::newRow("no such file, full-stop locale") << QByteArray()
                                                        << QStringLiteral("cannot read %1: No such file or directory.")
                                                        << QStringLiteral(".");
    }

    // The reader's reason (with the file's name) in one error box, whatever the locale; the window
    // underneath is the one a start without a file gives, the designed grid, paused before the box
    // opened. "start / stop" then runs it as without a file: in a full-stop locale its first step
    // refuses the threshold with a box of its own.
    void refusedFileShowsTheErrorBox()
    {
        QFETCH(QByteArray, Content);
        QFETCH(QString, Reason);
        QFETCH(QString, Separator);
        QTemporaryDir Folder;
        QVERIFY(Folder.isValid());
        const QString Path = Folder.filePath("given.orvstate");
        if (!Content.isNull()) {
            QFile File(Path);
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write(Content);
        }

        TForm1 Form;
        Form.DecimalSeparator = Separator;
        TBoxWatch Boxes;
        Form.OpenStateOrReport(Path);
        Form.show();
        QTRY_VERIFY_WITH_TIMEOUT(!Boxes.Texts.isEmpty() && !QApplication::activeModalWidget(), 10000);
        // Long enough for many ticks of the step timer, were it running.
        QTest::qWait(200);

        QCOMPARE(Boxes.Texts.size(), 1);
        QVERIFY2(Boxes.Texts.first().startsWith(Reason.arg(Path)), qPrintable(Boxes.Texts.first()));
        QCOMPARE(Form.windowTitle(), QStringLiteral("Orvendale"));
        QVERIFY(!Form.Timer1->isActive());
        QCOMPARE(Form.lbl_Steps->text(), QStringLiteral("lbl_Steps"));
        QCOMPARE(Form.Simulation->StepCount, 0);
        QCOMPARE(Form.Simulation->ColCount, 101);
        QCOMPARE(Form.Simulation->RowCount, 101);
        QCOMPARE(QSize(Form.DrawImage->Canvas().Width(), Form.DrawImage->Canvas().Height()), QSize(404, 404));

        QTest::mouseClick(Form.B_stop, Qt::LeftButton);
        if (Separator == QLatin1String(",")) {
            QTRY_VERIFY_WITH_TIMEOUT(Form.Simulation->StepCount > 0, 10000);
            QCOMPARE(Boxes.Texts.size(), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(Boxes.Texts.size(), 2, 10000);
            QCOMPARE(Boxes.Texts.last(), QStringLiteral("'0,5' is not a valid floating point value."));
            QCOMPARE(Form.Simulation->StepCount, 0);
        }
    }

    void hugeFileIsRefusedAtOnce_data()
    {
        // RandomBytes: at its start; the rest is a hole of zeros
        Columns<qint64, qint64>("Size", "RandomBytes");
        QTest::newRow("3 GB of zeros") << (qint64(3) << 30) << qint64(0);
        QTest::newRow("1 GB starting with 16 MB of random bytes") << (qint64(1) << 30) << (qint64(16) << 20);
    }

    // A file of gigabytes that is no state, opened by the window and given to the program: refused
    // within a second after its first megabyte, in one box, without reading the rest into memory.
    void hugeFileIsRefusedAtOnce()
    {
        QFETCH(qint64, Size);
        QFETCH(qint64, RandomBytes);
        QTemporaryDir Folder;
        QVERIFY(Folder.isValid());
        const QString Path = Folder.filePath("big.bin");
        {
            QFile File(Path);
            QVERIFY(File.open(QIODevice::WriteOnly));
            QByteArray Block(1 << 20, '\0');
            for (qint64 Written = 0; Written < RandomBytes; Written += Block.size()) {
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(Block.data()), Block.size() / 4);
                QCOMPARE(File.write(Block), qint64(Block.size()));
            }
            QVERIFY(File.resize(Size));
        }

        TForm1 Form;
        Form.DecimalSeparator = QStringLiteral(".");
        TBoxWatch Boxes;
        // The peak resident size from here on (writing 5 to clear_refs sets it to the present size).
        QFile ClearRefs(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY(ClearRefs.open(QIODevice::WriteOnly) && ClearRefs.write("5") == 1);
        ClearRefs.close();
        const qint64 Before = StatusKb("VmRSS:");
        QElapsedTimer Clock;
        Clock.start();
        Form.OpenStateOrReport(Path);
        const qint64 Elapsed = Clock.elapsed();
        const qint64 Peak = StatusKb("VmHWM:");
        Form.show();
        QTRY_VERIFY_WITH_TIMEOUT(!Boxes.Texts.isEmpty() && !QApplication::activeModalWidget(), 10000);
        QTest::qWait(200);
        qInfo("refused in %lld ms, peak resident size %lld kB (%lld kB more than before)", Elapsed, Peak, Peak - Before);
        QVERIFY2(Elapsed < 1000, qPrintable(QString::number(Elapsed)));
        QVERIFY2(Peak - Before < 16 * 1024, qPrintable(QString::number(Peak - Before)));
        QCOMPARE(Boxes.Texts, QStringList{QStringLiteral("%1, line 1: not an Orvendale state file (expected \"Orvendale "
                                                         "state 3\")").arg(Path)});
        QVERIFY(!Form.Timer1->isActive());

        // The program itself, given the file: a second later its peak is still a few megabytes (a
        // reader of the whole file would be hundreds of megabytes into it).
        QProcess Program;
        Program.start(QStringLiteral(ORVENDALE_EXECUTABLE), {Path});
        QVERIFY(Program.waitForStarted());
        QTest::qWait(1000);
        const qint64 ProgramPeak = StatusKb("VmHWM:", QStringLiteral("/proc/%1/status").arg(Program.processId()));
        QCOMPARE(Program.state(), QProcess::Running); // the box waits for OK
        Program.kill();
        Program.waitForFinished();
        qInfo("the program's peak resident size after a second: %lld kB", ProgramPeak);
        QVERIFY(ProgramPeak > 0);
#ifndef __SANITIZE_ADDRESS__
        // The sanitizers' own memory is far more than this.
        QVERIFY2(ProgramPeak < 100 * 1024, qPrintable(QString::number(ProgramPeak)));
#endif
    }
};

QTEST_MAIN(TestFormState)

#include "tst_form_state.moc"
