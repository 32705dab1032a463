// The window opened on a state file, as `orvendale FILE` does: the saved grid, step count and
// picture (against the console program's picture of the same state), paused and then run on; a
// file the reader refuses shows the reason in the error box and the window starts as usual.
#include "simulation/StateFile.h"
#include "window/CellForm.h"
#include "window/Timer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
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

} // namespace

class TestFormState : public QObject {
    Q_OBJECT

private slots:
    void opensTheSavedState_data()
    {
        QTest::addColumn<QStringList>("Parameters"); // the console program's run, state and grid
        QTest::addColumn<int>("Columns");
        QTest::addColumn<int>("Rows");
        QTest::addColumn<int>("Steps");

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

    void refusedFileShowsTheErrorBox_data()
    {
        QTest::addColumn<QByteArray>("Content"); // the file's bytes; none for a file that is not there
        QTest::addColumn<QString>("Reason");     // what the box shows after the file's name
        const QByteArray Header = QByteArray(StateFileHeader.data(), qsizetype(StateFileHeader.size())) + "\n";

        QTest::newRow("no such file") << QByteArray() << QStringLiteral("cannot read %1: No such file or directory.");
        QTest::newRow("not a state file") << QByteArray("grid 10 10\nstep 0\n")
                                          << QStringLiteral("%1, line 1: not an Orvendale state file");
        QTest::newRow("cut short") << Header + "grid 10 10\nstep 3"
                                   << QStringLiteral("%1, line 3: the line does not end with a line feed");
        QTest::newRow("grid too large for the window")
            << Header + "grid 5000 10\n"
            << QStringLiteral("%1, line 2: a grid of 5000x10 cells; the window opens grids of 1 to 1024 cells a side.");
        QTest::newRow("grid of no cells") << Header + "grid 0 7\n"
                                          << QStringLiteral("%1, line 2: a grid of 0x7 cells;");
    }

    // The reader's reason (with the file's name) in the error box; the window underneath is the one
    // a start without a file gives: the designed grid, running.
    void refusedFileShowsTheErrorBox()
    {
        QFETCH(QByteArray, Content);
        QFETCH(QString, Reason);
        QTemporaryDir Folder;
        QVERIFY(Folder.isValid());
        const QString Path = Folder.filePath("given.orvstate");
        if (!Content.isNull()) {
            QFile File(Path);
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write(Content);
        }

        TForm1 Form;
        Form.DecimalSeparator = QStringLiteral(","); // the run behind the box steps without a box of its own
        Form.OpenStateOrReport(Path);
        Form.show();
        // The box is modal: a timer inside its own event loop reads it and presses OK.
        QString Shown;
        bool Seen = false;
        QTimer Poll;
        connect(&Poll, &QTimer::timeout, &Poll, [&] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box || Seen)
                return;
            Seen = true;
            Shown = Box->text().remove(QLatin1Char('\n'));
            QTest::mouseClick(Box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        Poll.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(Seen && !QApplication::activeModalWidget(), 10000);

        QVERIFY2(Shown.startsWith(Reason.arg(Path)), qPrintable(Shown));
        QCOMPARE(Form.windowTitle(), QStringLiteral("Orvendale"));
        QVERIFY(Form.Timer1->isActive());
        QCOMPARE(Form.Simulation->ColCount, 101);
        QCOMPARE(Form.Simulation->RowCount, 101);
        QCOMPARE(QSize(Form.DrawImage->Canvas().Width(), Form.DrawImage->Canvas().Height()), QSize(404, 404));
    }
};

QTEST_MAIN(TestFormState)

#include "tst_form_state.moc"
