// The main window under rough use, on the offscreen platform: texts of 100,000 characters typed or
// pasted into either parameter box, and bursts of clicks on both buttons while the run goes on.
// The window must stay responsive, report the right error once, or step with the right value.
#include "simulation/Scenario.h"
#include "window/CellForm.h"
#include "window/Timer.h"
#include "tests/TestTables.h"
#include "tests/WindowTestMain.h"

#include <algorithm>
#include <functional>
#include <random>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

constexpr int LongText = 100000;
/// Typing a whole long text key by key takes minutes (every key press lays the box's whole text
/// out anew, about 10 ms at this length), so a typed text is set up to its last TypedTail
/// characters and those are typed.
constexpr int TypedTail = 20;

/// Records every error box that opens and closes it with its OK button as soon as it is seen,
/// noting the most boxes that were ever open at once.
struct TBoxWatch {
    QStringList Texts;
    int MostOpen = 0;
    QTimer Poll;

    TBoxWatch()
    {
        QObject::connect(&Poll, &QTimer::timeout, [this] {
            const QWidgetList Tops = QApplication::topLevelWidgets();
            const int Open = int(std::count_if(Tops.begin(), Tops.end(), [](QWidget* Top) {
                return Top->isVisible() && qobject_cast<QMessageBox*>(Top);
            }));
            MostOpen = std::max(MostOpen, Open);
            if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Texts << Box->text();
                QTest::mouseClick(Box->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        Poll.start(1);
    }
};

void Enter(QLineEdit* Edit, const QString& Text, bool Paste)
{
    if (Paste) {
        QApplication::clipboard()->setText(Text);
        Edit->selectAll();
        QTest::keyClick(Edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        Edit->setText(Text.left(Text.size() - TypedTail));
        Edit->end(false);
        QTest::keyClicks(Edit, Text.right(TypedTail));
    }
}

/// The process's resident size in KiB.
long ResidentKiB()
{
    QFile Status(QStringLiteral("/proc/self/statm"));
    if (!Status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> Fields = Status.readAll().split(' ');
    return Fields.size() > 1 ? Fields[1].toLong() * 4 : 0;
}

/// Calls Painted with the error box once its first paint has ended.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(std::function<void(QMessageBox*)> Painted) : FPainted(std::move(Painted))
    {
        QApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto* Box = qobject_cast<QMessageBox*>(Watched);
        if (Box && Event->type() == QEvent::Paint && !FSeen) {
            FSeen = true;
            // The box and its children paint in one pass; the call comes once that pass is over.
            QTimer::singleShot(0, Box, [this, Box] { FPainted(Box); });
        }
        return false;
    }

private:
    std::function<void(QMessageBox*)> FPainted;
    bool FSeen = false;
};

/// The designed grid run from a fresh set-up for Steps steps with Input, as a window that took
/// the same parameters must show it.
struct TReference {
    TSimulation Sim{DesignPanelSize, DesignPanelSize};
    TCanvas Canvas{DesignPanelSize, DesignPanelSize};

    TReference(const TStepInput& Input, std::int32_t Steps, std::optional<std::uint32_t> Seed, bool Random)
    {
        Sim.FixSeed(Seed);
        Sim.CreateCells(Random, Canvas);
        for (std::int32_t n = 0; n < Steps; ++n)
            Sim.Step(Input, Canvas);
        Sim.SyncCells(); // read by Matches
    }

    /// Whether Form shows the same picture and holds the same cells.
    bool Matches(TForm1& Form) const
    {
        if (Form.DrawImage->Canvas().Pixels != Canvas.Pixels)
            return false;
        Form.Simulation->SyncCells();
        const std::vector<TCell>& Shown = Form.Simulation->Cells.Data();
        const std::vector<TCell>& Expected = Sim.Cells.Data();
        for (std::size_t k = 0; k < Expected.size(); ++k)
            if (Shown[k].Potential != Expected[k].Potential || Shown[k].State() != Expected[k].State())
                return false;
        return true;
    }
};

} // namespace

class TestFormHardening : public QObject {
    Q_OBJECT

private slots:
    void longText_data()
    {
        // Short: the same value written short; empty for an error
        // Error: the model's message, %1 standing for the text
        Columns<bool, QString, bool, QString, QString>("Death", "Text", "Paste", "Short", "Error");

        const auto Run = [](int Count, char c) { return QString(Count, QLatin1Char(c)); };
        const QString NotReal = QStringLiteral("'%1' is not a valid floating point value");
        const QString NotInteger = QStringLiteral("'%1' is not a valid integer value");

        QTest::newRow("threshold, one half in spaces, pasted")
            << false << Run(49998, ' ') + "0,5" + Run(49999, ' ') << true << "0,5" << "";
        QTest::newRow("threshold, one half and zeros, typed") << false << "0,5" + Run(99997, '0') << false << "0,5" << "";
        QTest::newRow("threshold, below the extended range, pasted")
            << false << "0," + Run(99997, '0') + "1" << true << "0" << "";
        QTest::newRow("threshold, beyond the extended range, typed") << false << Run(LongText, '9') << false << "" << NotReal;
        QTest::newRow("threshold, letters, pasted") << false << Run(LongText, 'x') << true << "" << NotReal;
        QTest::newRow("death age, zeros then 3, pasted") << true << Run(99999, '0') + "3" << true << "3" << "";
        QTest::newRow("death age, spaces then 3, typed") << true << Run(99999, ' ') + "3" << false << "3" << "";
        QTest::newRow("death age, nines, typed") << true << Run(LongText, '9') << false << "" << NotInteger;
        QTest::newRow("death age, zeros, pasted") << true << Run(LongText, '0') << true << ""
                                                  << "Floating point division by zero";
    }

    // The box holds the whole text; the running window then reports its error once and pauses, or
    // steps exactly as with the short form of the same value.
    void longText()
    {
        QFETCH(bool, Death);
        QFETCH(QString, Text);
        QFETCH(bool, Paste);
        QFETCH(QString, Short);
        QFETCH(QString, Error);
        QCOMPARE(Text.size(), LongText);

        TForm1 Form;
        QLineEdit* Edit = Death ? Form.E_death : Form.E_thresh;
        Enter(Edit, Text, Paste);
        QCOMPARE(Edit->text().size(), LongText);
        QVERIFY(Edit->text() == Text);
        const std::vector<std::uint32_t> FirstPicture = Form.DrawImage->Canvas().Pixels;

        TBoxWatch Watch;
        QVERIFY(Form.Timer1->isActive());
        if (!Error.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(Watch.Texts.size(), 1, 30000);
            const QString Message = Error.contains(QLatin1String("%1")) ? Error.arg(Text) : Error;
            // The box breaks its lines to fit the window; without the breaks it is the message as shown.
            QVERIFY(QString(Watch.Texts.first()).remove(QLatin1Char('\n')) == ErrorBoxText(Message));
            QVERIFY(!Form.Timer1->isActive());
            QTest::qWait(50);
            QCOMPARE(Watch.Texts.size(), 1);
            QCOMPARE(Watch.MostOpen, 1);
            QCOMPARE(Form.Simulation->StepCount, 0);
            QVERIFY(Form.DrawImage->Canvas().Pixels == FirstPicture);
            return;
        }

        // Death age 3 stops the run by itself; otherwise it runs until paused here.
        QTRY_VERIFY_WITH_TIMEOUT(Form.Simulation->StepCount >= 5 || !Form.Timer1->isActive(), 30000);
        Form.Timer1->stop();
        const std::int32_t Steps = Form.Simulation->StepCount;
        if (Death)
            QCOMPARE(Steps, 3);
        QCOMPARE(Form.lbl_Steps->text(), QString::number(Steps));
        QVERIFY(Watch.Texts.isEmpty());

        TStepInput Input = DefaultInput();
        (Death ? Input.DeathText : Input.ThreshText) = Short.toStdString();
        QVERIFY(TReference(Input, Steps, std::nullopt, false).Matches(Form));
    }

    void longErrorBox_data()
    {
        Columns<int>("Length");
        QTest::newRow("10^4") << 10000;
        QTest::newRow("10^5") << 100000;
        QTest::newRow("10^6") << 1000000;
    }

    // A very long text pasted into the threshold box: the model reads all of it and its message
    // quotes all of it, but the box shows it shortened in the middle and no wider than the window
    // (laying out the whole text was what froze the program); correcting the value gives back the
    // memory. The time from the click to the painted box is printed, not asserted: timings belong to
    // the benchmark, not to tests on a shared machine.
    void longErrorBox()
    {
        QFETCH(int, Length);
        const QString Text = QString(Length, QLatin1Char('9'));

        const long Before = ResidentKiB();
        long Corrected = 0;
        {
            TForm1 Form;
            Form.show();
            Form.Timer1->stop();
            Enter(Form.E_thresh, Text, true);
            QCOMPARE(Form.E_thresh->text().size(), Length);

            QElapsedTimer Clock;
            qint64 Painted = -1;
            QString Shown;
            QSize Size;
            bool BrokenAgain = true;
            TPaintWatch Watch([&](QMessageBox* Box) {
                Painted = Clock.elapsed();
                Shown = Box->text();
                Size = Box->size();
                const auto* Label = Box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                BrokenAgain = !Label || Label->wordWrap();
                QTest::mouseClick(Box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            Clock.start();
            QTest::mouseClick(Form.B_stop, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(Painted >= 0, 60000);
            qInfo("%d characters: box painted %lld ms after the click, %d x %d px", Length, Painted, Size.width(),
                  Size.height());
            const QString Ends(QuotedEnds, QLatin1Char('9'));
            QCOMPARE(Shown.remove(QLatin1Char('\n')),
                     QStringLiteral("'%1\u2026%1' (%2 characters) is not a valid floating point value.").arg(Ends).arg(Length));
            QVERIFY2(Size.width() <= Form.width(), qPrintable(QString::number(Size.width())));
            // The lines fit the box as they are: a box that wraps them again breaks them anywhere.
            QVERIFY(!BrokenAgain);
            QTRY_VERIFY(!QApplication::activeModalWidget());

            Form.E_thresh->selectAll();
            QTest::keyClicks(Form.E_thresh, QStringLiteral("0,5"));
            QCOMPARE(Form.E_thresh->text(), QStringLiteral("0,5"));
            QTest::mouseClick(Form.B_stop, Qt::LeftButton);
            QTRY_VERIFY(Form.Simulation->StepCount >= 3);
            Form.Timer1->stop();
            Corrected = ResidentKiB();
        }
        qInfo("%d characters: resident %ld KiB before, %ld KiB after the value was corrected", Length, Before,
              Corrected);
#ifndef __SANITIZE_ADDRESS__
        // The box's undo history alone would hold some 40 MB after a million characters.
        QVERIFY2(Corrected - Before < 32 * 1024, qPrintable(QString::number(Corrected - Before)));
#endif
    }

    void largeEdits_data()
    {
        // After: with X for the text's 5000 x, '|' for the cursor
        Columns<int, int, QString, QKeySequence, QString, QString>(
            "SelectFrom", "SelectTo", "Clipboard", "Keys", "After", "ClipboardAfter");

        const QString Long = QString(6000, QLatin1Char('7'));
        QTest::newRow("Backspace over a large selection") << 1 << 5001 << "" << QKeySequence(Qt::Key_Backspace)
                                                          << "1|2" << "";
        QTest::newRow("Delete over a large selection") << 1 << 5001 << "" << QKeySequence(Qt::Key_Delete) << "1|2" << "";
        QTest::newRow("cut a large selection") << 1 << 5001 << "" << QKeySequence(QKeySequence::Cut) << "1|2"
                                               << "X";
        QTest::newRow("type over a large selection") << 1 << 5001 << "" << QKeySequence(Qt::Key_5) << "15|2" << "";
        QTest::newRow("paste over a large selection") << 0 << 5002 << "0,5" << QKeySequence(QKeySequence::Paste)
                                                      << "0,5|" << "0,5";
        QTest::newRow("paste a large text in the middle") << 5001 << 5001 << Long + "\n1"
                                                          << QKeySequence(QKeySequence::Paste) << "1X" + Long + "|2"
                                                          << Long + "\n1";
        QTest::newRow("small edit, left to the box") << 5000 << 5002 << "" << QKeySequence(Qt::Key_Backspace)
                                                     << "1XXXX|" << "";
    }

    // A paste, cut or deletion of thousands of characters at once does in the box what the box
    // does with a small one (it only cannot be undone).
    void largeEdits()
    {
        QFETCH(int, SelectFrom);
        QFETCH(int, SelectTo);
        QFETCH(QString, Clipboard);
        QFETCH(QKeySequence, Keys);
        QFETCH(QString, After);
        QFETCH(QString, ClipboardAfter);

        const QString Xs(5000, QLatin1Char('x'));
        TForm1 Form;
        Form.Timer1->stop();
        Form.E_thresh->setText("1" + Xs + "2");
        Form.E_thresh->setSelection(SelectFrom, SelectTo - SelectFrom);
        QApplication::clipboard()->setText(Clipboard);
        QTest::keySequence(Form.E_thresh, Keys);

        QString Expected = After.replace(QLatin1String("XXXX"), Xs.left(4999)).replace(QLatin1Char('X'), Xs);
        const qsizetype Cursor = Expected.indexOf(QLatin1Char('|'));
        Expected.remove(Cursor, 1);
        QVERIFY2(Form.E_thresh->text() == Expected,
                 qPrintable(QString::number(Form.E_thresh->text().size()) + " " + Form.E_thresh->text().left(20)));
        QCOMPARE(Form.E_thresh->cursorPosition(), int(Cursor));
        QVERIFY(!Form.E_thresh->hasSelectedText());
        QVERIFY(QApplication::clipboard()->text() == ClipboardAfter.replace(QLatin1Char('X'), Xs));
    }

    void clickBurst_data()
    {
        Columns<QString, QString>("DeathText", "Error");

        QTest::newRow("valid parameters") << "1000000" << "";
        QTest::newRow("death age 0") << "0" << "Floating point division by zero.";
    }

    // Hundreds of clicks on "new Setup" and "start / stop" with ticks running in between: each
    // click acts at once, a failing tick reports once and pauses, and the run afterwards shows
    // the steps since the last set-up.
    void clickBurst()
    {
        QFETCH(QString, DeathText);
        QFETCH(QString, Error);

        TForm1 Form;
        Form.Simulation->FixSeed(11);
        Form.Cb_rnd->setChecked(true);
        Form.E_death->setText(DeathText);
        TBoxWatch Watch;
        std::mt19937 Random(5);

        for (int n = 0; n < 400; ++n) {
            const bool Setup = Random() % 2 == 0;
            const bool WasRunning = Form.Timer1->isActive();
            QTest::mouseClick(Setup ? Form.B_setup : Form.B_stop, Qt::LeftButton);
            QCOMPARE(Form.Timer1->isActive(), Setup || !WasRunning);
            if (Setup)
                QCOMPARE(Form.Simulation->StepCount, 0);
            if (Random() % 3 == 0)
                QCoreApplication::processEvents();
            else if (Random() % 8 == 0)
                QTest::qWait(2);
        }

        if (!Error.isEmpty()) {
            QTest::qWait(20);
            QVERIFY(!Watch.Texts.isEmpty());
            QCOMPARE(Watch.MostOpen, 1);
            for (const QString& Text : Watch.Texts)
                QCOMPARE(Text, Error);
            QCOMPARE(Form.Simulation->StepCount, 0);
            return;
        }

        QTest::mouseClick(Form.B_setup, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Form.Simulation->StepCount >= 10, 30000);
        Form.Timer1->stop();
        const std::int32_t Steps = Form.Simulation->StepCount;
        QCOMPARE(Form.lbl_Steps->text(), QString::number(Steps));
        QVERIFY(Watch.Texts.isEmpty());

        TStepInput Input = DefaultInput();
        Input.DeathText = DeathText.toStdString();
        QVERIFY(TReference(Input, Steps, 11, true).Matches(Form));
    }
};

int main(int argc, char** argv) { return WindowTestMain<TestFormHardening>(argc, argv); }

#include "tst_form_hardening.moc"
