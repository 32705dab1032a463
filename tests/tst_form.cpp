// The main window on the offscreen platform: its layout, the handlers behind its controls, the
// picture it shows, and the error box.
#include "simulation/Scenario.h"
#include "window/CellForm.h"
#include "window/Timer.h"
#include "tests/TestTables.h"
#include "tests/WindowTestMain.h"

#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// How layout compares a control's place. Exact checks the whole rectangle; the other two check
// top, height and one edge, because a label's width follows its font. The table carries the value
// as an int.
enum TAnchor { Exact, LeftEdge, RightEdge };

/// One step, as a tick of Timer1 runs it.
void Step(TForm1& Form, int Count = 1)
{
    // The handler is called directly, without the event loop, so a step runs whether or not Timer1
    // is active and the number of steps is exact.
    for (int n = 0; n < Count; ++n)
        Form.Timer1Timer(Form.Timer1);
}

/// Replaces the text of an edit box by typing.
void Type(QLineEdit* Edit, const QString& Text)
{
    // Real key events go through the edit box's own input handling, which setText would bypass.
    // Select all and Delete empty the box first, so the new text replaces the old.
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Edit, Qt::Key_Delete);
    QTest::keyClicks(Edit, Text);
    // On a mismatch this marks the test as failed but by default returns from Type alone; the
    // calling test runs on.
    QCOMPARE(Edit->text(), Text);
}

/// The grey level the picture shows for cell (j, i).
int ShownGrey(TForm1& Form, int j, int i)
{
    // A cell covers 4 x 4 pixels, and one pixel inside it is sampled: cell (50, 50) is read at
    // (201, 201), within 200 to 203. The low byte is enough because a grey has three equal
    // channels.
    return int(Form.DrawImage->Canvas().Pixel(4 * j + 1, 4 * i + 1) & 0xFF);
}

/// Everything an error must leave alone: potentials, states, shades, step count and picture.
struct TSnapshot {
    // Potentials stand apart from the integer fields so that they are kept and compared in full
    // long double precision.
    std::vector<long double> Potential;
    std::vector<std::int32_t> Fields;
    std::int32_t StepCount;
    std::vector<std::uint32_t> Pixels;

    // The step count and the picture are copied before the body runs; the cells are read after
    // SyncCells. The constructor therefore brings the form's cells up to date as a side effect.
    explicit TSnapshot(TForm1& Form) : StepCount(Form.Simulation->StepCount), Pixels(Form.DrawImage->Canvas().Pixels)
    {
        Form.Simulation->SyncCells(); // every field exact before it is read
        for (const TCell& c : Form.Simulation->Cells.Data()) {
            Potential.push_back(c.Potential);
            // Four numbers per cell in one flat list, in cell order, so equal positions in two
            // snapshots mean the same field of the same cell.
            Fields.insert(Fields.end(), {c.State(), c.Shade, c.Age, c.BirthStep});
        }
    }
    // Compares member by member with exact equality and no tolerance: one changed pixel or the
    // last bit of one potential makes two snapshots differ.
    bool operator==(const TSnapshot&) const = default;
};

/// What the error box showed, and whether the run was still going when it opened.
struct TBoxSeen {
    // The defaults are the failing answers: with TimerActive starting as true, a box that was not
    // recorded cannot pass the check that the run had stopped.
    bool Seen = false;
    bool TimerActive = true;
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
};

/// Watches for the modal error box, records it and presses its OK button.
void WatchForBox(TForm1& Form, TBoxSeen& Box)
{
    // Must be called before the box opens. A timer does the watching so that the box can be
    // answered from within the event loop even while the code that opened it waits for it to
    // close. Box is captured by reference and has to exist as long as the poll runs; the form owns
    // the poll.
    auto* Poll = new QTimer(&Form);
    QObject::connect(Poll, &QTimer::timeout, Poll, [&Form, &Box, Poll] {
        // The cast gives null both when no modal widget is open and when it is not a message box;
        // the poll then looks again a millisecond later.
        auto* Shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Shown)
            return;
        // Everything is recorded before the click, because the box may be gone once OK is pressed.
        // TimerActive in particular has to be the state while the box is still open.
        Box.Seen = true;
        Box.TimerActive = Form.Timer1->isActive();
        Box.Title = Shown->windowTitle();
        Box.Text = Shown->text();
        Box.Icon = Shown->icon();
        Box.Buttons = Shown->standardButtons();
        // Deletion is deferred because this lambda is running from Poll's own signal; deleting
        // Poll here at once would destroy the lambda and its captures while they are in use.
        Poll->deleteLater();
        QTest::mouseClick(Shown->button(QMessageBox::Ok), Qt::LeftButton);
    });
    Poll->start(1);
}

} // namespace

// Tests of the window, the step timer and the text helpers of the error box. Slots that need a
// window build their own TForm1, so no state passes from one test or row to the next. Most drive
// the model through Step for an exact count; those about real ticks wait in the event loop
// instead. A slot ending in _data fills the table for the slot of the same name.
class TestForm : public QObject {
    Q_OBJECT

private slots:
    void layout_data()
    {
        Columns<QString, QRect, int, QString>("Name", "Geometry", "Anchor", "Caption");

        QTest::newRow("ZeichenPanel") << "ZeichenPanel" << QRect(8, 9, 404, 404) << int(Exact) << "";
        QTest::newRow("B_setup") << "B_setup" << QRect(526, 8, 75, 25) << int(Exact) << "new Setup";
        QTest::newRow("B_stop") << "B_stop" << QRect(444, 8, 75, 25) << int(Exact) << "start / stop";
        QTest::newRow("E_thresh") << "E_thresh" << QRect(574, 48, 27, 20) << int(Exact) << "0,5";
        QTest::newRow("Cb_rnd") << "Cb_rnd" << QRect(616, 8, 129, 17) << int(Exact) << "random distributed cells";
        QTest::newRow("E_death") << "E_death" << QRect(574, 72, 27, 20) << int(Exact) << "80";
        QTest::newRow("Cb_aging") << "Cb_aging" << QRect(616, 24, 129, 17) << int(Exact) << "activate aging";
        // For a right-aligned label the right edge counts, not the width given here. This one ends
        // at 453 + 114 - 1 = 566 and Lbl_death at 506 + 61 - 1 = 566, so the two captions line up.
        QTest::newRow("Lbl_Prob") << "Lbl_Prob" << QRect(453, 52, 114, 12) << int(RightEdge) << "Development Threshold :";
        QTest::newRow("Lbl_death") << "Lbl_death" << QRect(506, 76, 61, 12) << int(RightEdge) << "die with age :";
        QTest::newRow("lbl_timesteps") << "lbl_timesteps" << QRect(616, 80, 47, 12) << int(RightEdge) << "Timesteps:";
        // Until the first step writes a number into it, the counter's caption is its own name.
        QTest::newRow("lbl_Steps") << "lbl_Steps" << QRect(670, 80, 39, 12) << int(LeftEdge) << "lbl_Steps";
    }

    // Every control by its name at its place with its caption, before and after the window is resized.
    void layout()
    {
        QFETCH(QString, Name);
        QFETCH(QRect, Geometry);
        QFETCH(int, Anchor);
        QFETCH(QString, Caption);

        TForm1 Form;
        auto* Control = Form.findChild<QWidget*>(Name);
        QVERIFY(Control);
        // findChild also searches deeper levels, and geometry is relative to the parent. The
        // table's coordinates mean window coordinates only if the form is the direct parent.
        QCOMPARE(Control->parentWidget(), &Form);
        QCOMPARE(Control->font(), Form.font());

        QString Text;
        // The abstract button class covers push buttons and check boxes alike. The panel matches
        // none of the three casts, so its text stays empty as its row expects.
        if (auto* Button = qobject_cast<QAbstractButton*>(Control))
            Text = Button->text();
        else if (auto* Edit = qobject_cast<QLineEdit*>(Control))
            Text = Edit->text();
        else if (auto* Label = qobject_cast<QLabel*>(Control))
            Text = Label->text();
        QCOMPARE(Text, Caption);
        // Whatever the font, a button's or check box's caption fits inside it whole.
        if (auto* Button = qobject_cast<QAbstractButton*>(Control)) {
            // The style is asked how much room it leaves for the caption under this button's own
            // state, size and font, rather than the test assuming margins.
            QStyleOptionButton Option;
            Option.initFrom(Button);
            Option.text = Text;
            // A check box needs its own element, since the indicator takes part of its width.
            const auto Contents = qobject_cast<QCheckBox*>(Button) ? QStyle::SE_CheckBoxContents
                                                                    : QStyle::SE_PushButtonContents;
            const int Room = Button->style()->subElementRect(Contents, &Option, Button).width();
            const int Width = Button->fontMetrics().horizontalAdvance(Text);
            QVERIFY2(Width <= Room, qPrintable(QStringLiteral("%1 pixels in %2").arg(Width).arg(Room)));
        }

        // A failing QCOMPARE in here leaves the lambda, not the test, so the later calls still run
        // after a first failure.
        const auto CheckPlace = [&] {
            const QRect Actual = Control->geometry();
            if (Anchor == Exact) {
                QCOMPARE(Actual, Geometry);
                return;
            }
            // A label sizes itself to its caption and keeps the edge it is justified to.
            QCOMPARE(Actual.top(), Geometry.top());
            QCOMPARE(Actual.height(), Geometry.height());
            // The expected width comes from the label's size hint and not from the table, so the
            // check holds with whatever font is found.
            QCOMPARE(Actual.width(), Control->sizeHint().width());
            if (Anchor == RightEdge)
                QCOMPARE(Actual.right(), Geometry.right());
            else
                QCOMPARE(Actual.left(), Geometry.left());
        };
        CheckPlace();
        // One size larger and one smaller than the initial 800 x 468: no control may move or
        // stretch with the window, even where the window no longer has room for it.
        Form.resize(1000, 700);
        CheckPlace();
        Form.resize(300, 200);
        CheckPlace();
        // Resizing the window must not resize the grid either.
        QCOMPARE(Form.Simulation->ColCount, 101);
    }

    void defaults()
    {
        TForm1 Form;
        Form.show();
        QCOMPARE(Form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(Form.windowTitle(), QStringLiteral("Orvendale"));
        // Nothing frames a window on the offscreen platform, so the client area is the outer size.
        QCOMPARE(Form.frameGeometry(), QRect(0, 0, 800, 468));
        // TST_FORM_TAHOMA says whether the font set the test runs with has a Tahoma (1) or not (0);
        // unset, Wine's Tahoma decides.
        const QByteArray Expected = qgetenv("TST_FORM_TAHOMA");
        const bool Tahoma = Expected.isEmpty() ? QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))
                                               : Expected == "1";
        qInfo("font: %s", qPrintable(QFontInfo(Form.font()).family() + " " + Form.font().toString()));
        // QFontInfo reports the font that was really matched, whereas Form.font() gives the one
        // asked for. The comparison fails both when Tahoma is missing unexpectedly and when it
        // turns up unexpectedly.
        QCOMPARE(QFontInfo(Form.font()).family() == QStringLiteral("Tahoma"), Tahoma);
        if (Tahoma)
            QCOMPARE(Form.font().pixelSize(), 10);
        else
            QVERIFY(Form.font().pixelSize() <= 10);

        QVERIFY(!Form.Cb_rnd->isChecked());
        QVERIFY(Form.Cb_aging->isChecked());
        QCOMPARE(Form.ZeichenPanel->frameWidth(), 2);
        QCOMPARE(Form.ZeichenPanel->frameShadow(), QFrame::Sunken);

        QCOMPARE(Form.Timer1->objectName(), QStringLiteral("Timer1"));
        // The run starts with the window; no click is needed for the first tick.
        QVERIFY(Form.Timer1->isActive());
        QCOMPARE(Form.Timer1->interval(), 1);
        QCOMPARE(Form.Timer1->timerType(), Qt::PreciseTimer);

        // The picture starts at the panel's inner corner, as large as the panel's outer size.
        QCOMPARE(Form.DrawImage->objectName(), QStringLiteral("DrawImage"));
        QCOMPARE(Form.DrawImage->parentWidget(), Form.ZeichenPanel);
        // 101 cells of 4 pixels make 404. The picture's offset of 2 equals the panel's frame width
        // checked above.
        QCOMPARE(Form.DrawImage->geometry(), QRect(2, 2, 404, 404));
        QCOMPARE(Form.DrawImage->Canvas().Width(), 404);
        QCOMPARE(Form.DrawImage->Canvas().Height(), 404);

        QCOMPARE(Form.Simulation->ColCount, 101);
        QCOMPARE(Form.Simulation->RowCount, 101);
        QCOMPARE(Form.Simulation->StepCount, 0);
        QCOMPARE(Form.DecimalSeparator, QStringLiteral(","));

        // The first set-up has drawn every cell black, the centre seed too.
        for (std::uint32_t Pixel : Form.DrawImage->Canvas().Pixels)
            QCOMPARE(Pixel, Grey(0));
        // The seed already has its full potential at the middle of 101 cells (index 50, counted
        // from 0), yet it counts as developed only once a step has run.
        QCOMPARE(Form.Simulation->Cells[50][50].Potential, 1.0L);
        QCOMPARE(DevelopedCount(*Form.Simulation), 0);
    }

    void tabOrder()
    {
        TForm1 Form;
        QStringList Order;
        QWidget* Control = Form.B_setup;
        // The focus chain is a ring that comes back to its start, so the loop tests at the end;
        // tested first, the condition would stop it at once. Widgets that take no Tab focus are in
        // the ring too and are filtered out.
        do {
            if (Control->focusPolicy() & Qt::TabFocus)
                Order << Control->objectName();
            Control = Control->nextInFocusChain();
        } while (Control != Form.B_setup);
        QCOMPARE(Order, QStringList({"B_setup", "B_stop", "E_thresh", "Cb_rnd", "E_death", "Cb_aging"}));
        QCOMPARE(Form.ZeichenPanel->focusPolicy(), Qt::NoFocus);
    }

    // The panel shows the picture from its inner corner; its border covers the picture's last
    // four columns and rows.
    void pictureAfterFirstStep()
    {
        TForm1 Form;
        Step(Form);
        QCOMPARE(Form.lbl_Steps->text(), QStringLiteral("1"));

        // In RGB32 the alpha byte reads as 0xFF, so pixels can be compared as whole values with
        // those of Grey.
        const QImage Panel = Form.ZeichenPanel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(Panel.size(), QSize(404, 404));
        // Inside a border of 2 pixels on each side, 404 - 4 = 400 picture pixels are visible.
        // Picture pixel (x, y) lies at panel pixel (x + 2, y + 2).
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                // The one cell developed after step 1 is (50, 50), which covers pixels 4 * 50 =
                // 200 to 203 both ways.
                const bool Centre = x >= 200 && x < 204 && y >= 200 && y < 204;
                const QRgb Expected = Centre ? Grey(255) : Grey(0);
                if (Panel.pixel(x + 2, y + 2) != Expected)
                    QFAIL(qPrintable(QString::asprintf("picture pixel (%d, %d) is %08x, expected %08x", x, y,
                                                       Panel.pixel(x + 2, y + 2), Expected)));
            }
        // The border: the picture's black shows nowhere in the two outermost rings.
        for (int n = 0; n < 404; ++n)
            for (int Ring : {0, 1, 402, 403}) {
                // n runs along the full edge, corners included. Rings 0 and 1 are the left and top
                // border, 402 and 403 the right and bottom one.
                QVERIFY2(Panel.pixel(n, Ring) != Grey(0), qPrintable(QString::asprintf("(%d, %d)", n, Ring)));
                QVERIFY2(Panel.pixel(Ring, n) != Grey(0), qPrintable(QString::asprintf("(%d, %d)", Ring, n)));
            }
    }

    // On a scaled screen (run with QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS) the picture meets
    // the border's inner edge: no window colour shows between them, and the border stays about two
    // of the window's pixels wide. Unscaled, the border is the one Qt draws for a sunken panel.
    void pictureMeetsTheBorder()
    {
        TForm1 Form;
        Form.show();
        Step(Form);
        // The panel is measured in one fixed state; the timer is stopped so that no further tick
        // can change the picture.
        Form.Timer1->stop();
        const QImage Panel = Form.ZeichenPanel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal Scale = Panel.devicePixelRatio();
        qInfo("scale %g, panel %d x %d screen pixels", Scale, Panel.width(), Panel.height());
        // The grabbed image is in screen pixels: at a scale of 1.25 the panel is 404 * 1.25 = 505
        // wide.
        QCOMPARE(Panel.width(), qRound(404 * Scale));
        // The whole panel is searched for this colour, not just the seam, so a gap on any side is
        // found wherever rounding puts it.
        const QRgb Window = Form.palette().window().color().rgb();
        for (int y = 0; y < Panel.height(); ++y)
            for (int x = 0; x < Panel.width(); ++x)
                if (Panel.pixel(x, y) == Window)
                    QFAIL(qPrintable(QString::asprintf("window colour at (%d, %d)", x, y)));

        const int Middle = Panel.width() / 2;
        const int Last = Panel.width() - 1;
        // Counts the pixels from the middle of one edge inward up to the first black one, which
        // belongs to the picture. The limit n < Middle keeps the walk inside the image if no black
        // is met.
        const auto BorderWidth = [&](int x0, int y0, int dx, int dy) {
            int n = 0;
            while (n < Middle && Panel.pixel(x0 + n * dx, y0 + n * dy) != Grey(0))
                ++n;
            return n;
        };
        // Allows for rounding to whole screen pixels: at scale 1 a width of 2 or 3 passes, at 1.25
        // (2.5 pixels) 2 to 4, at 1.5 (3 pixels) 3 or 4.
        for (int Width : {BorderWidth(0, Middle, 1, 0), BorderWidth(Middle, 0, 0, 1), BorderWidth(Last, Middle, -1, 0),
                          BorderWidth(Middle, Last, 0, -1)})
            QVERIFY2(Width >= qFloor(2 * Scale) && Width <= qCeil(2 * Scale) + 1, qPrintable(QString::number(Width)));

        // The reference takes the panel's palette and size, so a difference can come from the
        // drawing of the border alone. The comparison is made unscaled, where both borders should
        // match pixel for pixel.
        if (Scale == 1) {
            QFrame Reference;
            Reference.setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
            Reference.setPalette(Form.ZeichenPanel->palette());
            Reference.resize(404, 404);
            const QImage Drawn = Reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int n = 0; n < 404; ++n)
                for (int Ring : {0, 1, 402, 403}) {
                    QCOMPARE(Panel.pixel(n, Ring), Drawn.pixel(n, Ring));
                    QCOMPARE(Panel.pixel(Ring, n), Drawn.pixel(Ring, n));
                }
        }
    }

    void parametersDriveTheStep_data()
    {
        Columns<QString, QString, bool, int, int, int>("Thresh", "Death", "ClickAging", "Steps", "CentreGrey", "Developed");

        QTest::newRow("defaults, step 1") << "0,5" << "80" << false << 1 << 255 << 1;
        // The centre is white at step 1 and 3 levels darker for each of the 4 steps since: 255 -
        // 12 = 243. By then 9 cells have developed.
        QTest::newRow("defaults, step 5") << "0,5" << "80" << false << 5 << 255 - 3 * 4 << 9;
        QTest::newRow("threshold 1: nothing develops") << "1" << "80" << false << 3 << 0 << 0;
        // With the threshold below zero, all 101 * 101 = 10201 cells develop in the first step.
        QTest::newRow("threshold -1: all develop") << "-1" << "80" << false << 1 << 255 << 101 * 101;
        QTest::newRow("death age 1, aging: dark at age 1") << "0,5" << "1" << false << 2 << 0 << 1;
        // ClickAging turns aging off, because the box starts checked. This row differs from the
        // one above in that alone: the centre stays at 255 instead of falling to 0.
        QTest::newRow("death age 1, no aging: stays white") << "0,5" << "1" << true << 2 << 255 << 1;
        QTest::newRow("death age 1, aging: back to white") << "0,5" << "1" << false << 3 << 255 << 1;
    }

    // Typed parameters and the aging check box reach the model at the next step.
    void parametersDriveTheStep()
    {
        QFETCH(QString, Thresh);
        QFETCH(QString, Death);
        QFETCH(bool, ClickAging);
        QFETCH(int, Steps);
        QFETCH(int, CentreGrey);
        QFETCH(int, Developed);

        TForm1 Form;
        Type(Form.E_thresh, Thresh);
        Type(Form.E_death, Death);
        if (ClickAging) {
            QTest::mouseClick(Form.Cb_aging, Qt::LeftButton);
            QVERIFY(!Form.Cb_aging->isChecked());
        }
        // The form's timer is active, but nothing here waits in the event loop, so the steps
        // counted are those asked for.
        Step(Form, Steps);
        QCOMPARE(Form.lbl_Steps->text(), QString::number(Steps));
        QCOMPARE(ShownGrey(Form, 50, 50), CentreGrey);
        QCOMPARE(DevelopedCount(*Form.Simulation), Developed);
    }

    void lineBreaks_data()
    {
        // Before: the box's text before, '|' marking the cursor
        // Typed: committed by an input method rather than pasted
        Columns<bool, QString, QString, bool, QString>("Death", "Before", "Entered", "Typed", "After");

        QTest::newRow("spreadsheet cell, LF") << false << "|" << "0,4\n" << false << "0,4";
        QTest::newRow("terminal, CR LF") << true << "|" << "120\r\n" << false << "120";
        QTest::newRow("CR alone") << true << "|" << "7\r" << false << "7";
        // The rest must be dropped, not joined on: joined, this text would read as 120, a valid
        // but different age.
        QTest::newRow("a second line is left out") << true << "|" << "12\n0" << false << "12";
        QTest::newRow("lines of a column") << false << "|" << "0,25\r\n0,5\r\n0,75\r\n" << false << "0,25";
        QTest::newRow("break first") << false << "|" << "\n0,5" << false << "";
        QTest::newRow("into the middle") << false << "0,|5" << "7\n9" << false << "0,75";
        QTest::newRow("after the text") << true << "8|" << "0\n" << false << "80";
        QTest::newRow("typed, with a break") << true << "|" << "3\n4" << true << "3";
        // Spaces are text, not line breaks, and stay. The step accepts them around a threshold,
        // whereas a death age with a trailing space is refused in errorPausesTheRun.
        QTest::newRow("no break") << false << "|" << " 0,5 " << false << " 0,5 ";
    }

    // A one-line box takes pasted or typed text up to its first line break, where the cursor was;
    // the step then reads the value without complaint.
    void lineBreaks()
    {
        QFETCH(bool, Death);
        QFETCH(QString, Before);
        QFETCH(QString, Entered);
        QFETCH(bool, Typed);
        QFETCH(QString, After);

        TForm1 Form;
        Form.Timer1->stop();
        QLineEdit* Edit = Death ? Form.E_death : Form.E_thresh;
        // The marker's index is the cursor position once the marker is removed: "0,|5" gives
        // position 2 in "0,5". The cursor has to be set after setText, which moves it to the end.
        const qsizetype Cursor = Before.indexOf(QLatin1Char('|'));
        Edit->setText(QString(Before).remove(QLatin1Char('|')));
        Edit->setCursorPosition(int(Cursor));
        if (Typed) {
            // An input method commits its text through an event of its own and not through the
            // clipboard, so this is a separate way for a line break to get in.
            QInputMethodEvent Commit;
            Commit.setCommitString(Entered);
            QApplication::sendEvent(Edit, &Commit);
        } else {
            QApplication::clipboard()->setText(Entered);
            QTest::keyClick(Edit, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(Edit->text(), After);
        // An empty box holds no number for the step to read, so that row ends here.
        if (After.isEmpty())
            return;
        Step(Form);
        QCOMPARE(Form.lbl_Steps->text(), QStringLiteral("1"));
    }

    void stopsAtDeathAge_data()
    {
        Columns<QString, int>("Death", "Steps");

        QTest::newRow("default 80") << "80" << 80;
        QTest::newRow("1") << "1" << 1;
        // A leading $ marks a hexadecimal number; $C is 12, so the run pauses in step 12.
        QTest::newRow("hexadecimal $C") << "$C" << 12;
    }

    // The run pauses in the step that reaches the death age; "start / stop" runs on past it.
    void stopsAtDeathAge()
    {
        QFETCH(QString, Death);
        QFETCH(int, Steps);

        TForm1 Form;
        if (Form.E_death->text() != Death)
            Type(Form.E_death, Death);
        for (int n = 1; n <= Steps; ++n) {
            // Checked before each step, so a pause that comes too early is reported with its step;
            // the check after the loop catches one that comes too late.
            QVERIFY2(Form.Timer1->isActive(), qPrintable(QString::asprintf("stopped before step %d", n)));
            Step(Form);
        }
        QVERIFY(!Form.Timer1->isActive());
        QCOMPARE(Form.lbl_Steps->text(), QString::number(Steps));
        // The counter grows to the right from its left edge.
        QCOMPARE(Form.lbl_Steps->x(), 670);
        // The label has to be resized when its number gets longer, for instance from 9 to 10, or
        // the last digit would be cut off.
        QCOMPARE(Form.lbl_Steps->width(), Form.lbl_Steps->sizeHint().width());

        QTest::mouseClick(Form.B_stop, Qt::LeftButton);
        QVERIFY(Form.Timer1->isActive());
        // From the default 80 this goes on to 110 with the timer still active: the pause belongs
        // to reaching the death age, not to being past it.
        Step(Form, 30);
        QVERIFY(Form.Timer1->isActive());
        QCOMPARE(Form.lbl_Steps->text(), QString::number(Steps + 30));

        QTest::mouseClick(Form.B_stop, Qt::LeftButton);
        QVERIFY(!Form.Timer1->isActive());
        QCOMPARE(Form.Simulation->StepCount, Steps + 30);
    }

    void newSetup_data()
    {
        Columns<bool>("Paused");
        QTest::newRow("while running") << false;
        QTest::newRow("while paused") << true;
    }

    // "new Setup" restarts from step 0 with a black picture and (re)starts the run; the counter
    // keeps its number until the next step.
    void newSetup()
    {
        QFETCH(bool, Paused);

        TForm1 Form;
        Step(Form, 7);
        if (Paused) {
            QTest::mouseClick(Form.B_stop, Qt::LeftButton);
            QVERIFY(!Form.Timer1->isActive());
        }
        QTest::mouseClick(Form.B_setup, Qt::LeftButton);
        QVERIFY(Form.Timer1->isActive());
        QCOMPARE(Form.Simulation->StepCount, 0);
        // The step count is back at 0 while the label still shows 7, since the label is written by
        // a step and not by the set-up.
        QCOMPARE(Form.lbl_Steps->text(), QStringLiteral("7"));
        QCOMPARE(DevelopedCount(*Form.Simulation), 0);
        for (std::uint32_t Pixel : Form.DrawImage->Canvas().Pixels)
            QCOMPARE(Pixel, Grey(0));

        Step(Form);
        QCOMPARE(Form.lbl_Steps->text(), QStringLiteral("1"));
        QCOMPARE(DevelopedCount(*Form.Simulation), 1);
        QCOMPARE(ShownGrey(Form, 50, 50), 255);
    }

    void keyboardPressesButtons_data()
    {
        Columns<QString, int, int, bool>("Button", "Key", "Modifiers", "Pressed");

        QTest::newRow("start / stop, Return") << "B_stop" << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        // The keypad's Enter arrives with the keypad modifier set, which must not count as a
        // modifier that blocks the press as Ctrl does.
        QTest::newRow("start / stop, keypad Enter") << "B_stop" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("start / stop, Space") << "B_stop" << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
        QTest::newRow("new Setup, Return") << "B_setup" << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("new Setup, Space") << "B_setup" << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
        QTest::newRow("start / stop, Ctrl+Return") << "B_stop" << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("start / stop, a letter") << "B_stop" << int(Qt::Key_A) << int(Qt::NoModifier) << false;
    }

    // A focused button is pressed from the keyboard by Enter and Return as well as by Space, once
    // per key press.
    void keyboardPressesButtons()
    {
        QFETCH(QString, Button);
        QFETCH(int, Key);
        QFETCH(int, Modifiers);
        QFETCH(bool, Pressed);

        // A timer that never ticks during the test, so that only the keys move the run.
        TForm1 Form(nullptr, 3600000);
        Form.show();
        // A widget in an inactive window does not have the keyboard focus, so hasFocus below would
        // fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&Form));
        auto* Focused = Form.findChild<QPushButton*>(Button);
        Focused->setFocus();
        QVERIFY(Focused->hasFocus());
        int Clicks = 0;
        QObject::connect(Focused, &QPushButton::clicked, &Form, [&Clicks] { ++Clicks; });
        // Three steps and a stopped timer tell the two buttons apart: both start the run, but "new
        // Setup" also takes the step count from 3 to 0.
        Step(Form, 3);
        Form.Timer1->stop();

        QTest::keyClick(Focused, Qt::Key(Key), Qt::KeyboardModifiers(Modifiers));
        QCOMPARE(Clicks, Pressed ? 1 : 0);
        QCOMPARE(Form.Timer1->isActive(), Pressed);
        QCOMPARE(Form.Simulation->StepCount, Pressed && Button == "B_setup" ? 0 : 3);
        // The second press checks that the button answers again, still with one click per key
        // press: two in total, not three or four.
        QTest::keyClick(Focused, Qt::Key(Key), Qt::KeyboardModifiers(Modifiers));
        QCOMPARE(Clicks, Pressed ? 2 : 0);
    }

    // The step timer asks for the interval it is given (the program's --interval); the run keeps
    // that pace.
    void intervalSetsThePace()
    {
        TForm1 Form(nullptr, 15);
        QCOMPARE(Form.Timer1->interval(), 15);
        QVERIFY(Form.Timer1->isActive());
        QElapsedTimer Clock;
        Clock.start();
        // This test lets the real timer tick and waits up to ten seconds for four steps. Only a
        // lower bound on the time follows, so a slow machine does not fail it.
        QTRY_VERIFY_WITH_TIMEOUT(Form.Simulation->StepCount >= 4, 10000);
        Form.Timer1->stop();
        // Four ticks 15 ms apart cannot come in under 60 ms.
        QVERIFY2(Clock.elapsed() >= 60, qPrintable(QString::number(Clock.elapsed())));
        QCOMPARE(Form.lbl_Steps->text(), QString::number(Form.Simulation->StepCount));
    }

    // "random distributed cells" takes effect at the next "new Setup".
    void randomSeeds()
    {
        TForm1 Form;
        // A fixed seed makes the random layout, and with it the number of seeds, the same in each
        // run.
        Form.Simulation->FixSeed(7);
        // Counts the cells whose potential is exactly 1, each comparison adding 0 or 1. This marks
        // seeds only right after a set-up, before any step; the cells are synchronised first so
        // that the values read are current.
        const auto Seeds = [&Form] {
            Form.Simulation->SyncCells();
            int Count = 0;
            for (const TCell& c : Form.Simulation->Cells.Data())
                Count += c.Potential == 1.0L;
            return Count;
        };
        QTest::mouseClick(Form.Cb_rnd, Qt::LeftButton);
        QVERIFY(Form.Cb_rnd->isChecked());
        // Ticking the box alone leaves the old layout with its single seed in the centre.
        QCOMPARE(Seeds(), 1);
        QTest::mouseClick(Form.B_setup, Qt::LeftButton);
        QVERIFY(Seeds() > 1 && Seeds() <= 22);
        QTest::mouseClick(Form.Cb_rnd, Qt::LeftButton);
        QTest::mouseClick(Form.B_setup, Qt::LeftButton);
        QCOMPARE(Seeds(), 1);
    }

    void errorPausesTheRun_data()
    {
        Columns<QString, QString, QString, QString>("Separator", "Thresh", "Death", "Message");

        QTest::newRow("threshold with the other separator")
            << "," << "0.5" << "80" << "'0.5' is not a valid floating point value.";
        QTest::newRow("default threshold where the separator is a full stop")
            << "." << "0,5" << "80" << "'0,5' is not a valid floating point value.";
        // The largest double is about 1.8e308, so this text is a well-formed number that cannot be
        // held: an overflow, not an invalid value.
        QTest::newRow("threshold beyond a double") << "," << "1e400" << "80" << "Floating point overflow.";
        QTest::newRow("death age with a trailing space") << "," << "0,5" << "80 " << "'80 ' is not a valid integer value.";
        QTest::newRow("death age 0") << "," << "0,5" << "0" << "Floating point division by zero.";
    }

    // A failing tick pauses the run before the box opens, reports once, and changes nothing; after
    // the value is corrected, "start / stop" goes on from the same step.
    void errorPausesTheRun()
    {
        QFETCH(QString, Separator);
        QFETCH(QString, Thresh);
        QFETCH(QString, Death);
        QFETCH(QString, Message);

        TForm1 Form;
        Step(Form, 3);
        const QString GoodThresh = Form.E_thresh->text();
        const QString GoodDeath = Form.E_death->text();
        Form.DecimalSeparator = Separator;
        Type(Form.E_thresh, Thresh);
        Type(Form.E_death, Death);
        // Taken after the typing and before the event loop runs again, so anything that differs
        // later was changed by the failing tick.
        const TSnapshot Before(Form);

        TBoxSeen Box;
        // The watcher is set up first; then the waiting below lets Timer1 tick by itself. Step is
        // not used, since the point is how a real tick fails.
        WatchForBox(Form, Box);
        QVERIFY(Form.Timer1->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(Box.Seen, 10000);
        // Seen is set while the box is still open. This second wait lets it close before the form
        // is checked and used again.
        QTRY_VERIFY(!QApplication::activeModalWidget());

        QCOMPARE(Box.Text, Message);
        QCOMPARE(Box.Title, QStringLiteral("Orvendale"));
        QCOMPARE(Box.Icon, QMessageBox::Critical);
        QCOMPARE(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The first check is about the moment the box was open, the second about now: pressing OK
        // must not start the run again.
        QVERIFY(!Box.TimerActive);
        QVERIFY(!Form.Timer1->isActive());
        QVERIFY(TSnapshot(Form) == Before);
        QCOMPARE(Form.lbl_Steps->text(), QStringLiteral("3"));

        Form.DecimalSeparator = QStringLiteral(",");
        Type(Form.E_thresh, GoodThresh);
        Type(Form.E_death, GoodDeath);
        QTest::mouseClick(Form.B_stop, Qt::LeftButton);
        QVERIFY(Form.Timer1->isActive());
        // The click has proved the run restarts; stopping it again leaves exactly one step, from 3
        // to 4.
        Form.Timer1->stop();
        Step(Form);
        QCOMPARE(Form.lbl_Steps->text(), QStringLiteral("4"));
        QCOMPARE(DevelopedCount(*Form.Simulation), 1);
    }

    // The separator is read again when the window hears of a change of the regional settings.
    void localeChangeRereadsSeparator()
    {
        TForm1 Form;
        // A separator no regional setting would give, so the comma below can only come from a
        // fresh reading.
        Form.DecimalSeparator = QStringLiteral("x");
        QEvent Change(QEvent::LocaleChange);
        QApplication::sendEvent(&Form, &Change);
        QCOMPARE(Form.DecimalSeparator, QStringLiteral(","));
    }

    void errorBoxText_data()
    {
        Columns<QString, QString>("Message", "Text");

        QTest::newRow("letter") << "Floating point overflow" << "Floating point overflow.";
        QTest::newRow("full stop already") << "Done." << "Done.";
        // The hyphen (0x2D) sorts just before the full stop (0x2E) and the slash (0x2F) just after
        // it. A full stop is added only when the last character sorts after it.
        QTest::newRow("sorts before the full stop") << "a-" << "a-";
        QTest::newRow("sorts after the full stop") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";

        const QString Real = QStringLiteral("' is not a valid floating point value");
        // One character over the limit: the texts below count 301, so MaxQuoted is 300.
        const QString Nines = QString(MaxQuoted + 1, QLatin1Char('9'));
        QTest::newRow("quote of the longest length shown whole")
            << "'" + Nines.left(MaxQuoted) + Real << "'" + Nines.left(MaxQuoted) + Real + ".";
        // The shortened quote keeps QuotedEnds characters at each end and states its full length.
        // Real begins with the closing quote mark, already written before the count, so mid(1)
        // skips it.
        QTest::newRow("quote one longer, shortened")
            << "'" + Nines + Real
            << "'" + Nines.left(QuotedEnds) + QChar(0x2026) + Nines.left(QuotedEnds) + "' (301 characters)" + Real.mid(1) + ".";
        const QString Head = QString(QuotedEnds, QLatin1Char('a')), Middle = QString(100, QLatin1Char('m'));
        const QString Tail = QString(QuotedEnds, QLatin1Char('z'));
        // The quote runs to the last quote mark, not to the first one inside it. Its length is 119
        // + 1 + 100 + 1 + 120 = 341, with QuotedEnds at 120.
        QTest::newRow("middle left out, quotes inside kept")
            << "'" + Head.left(QuotedEnds - 1) + "'" + Middle + "'" + Tail + "' is not a valid integer value"
            << "'" + Head.left(QuotedEnds - 1) + "'" + QChar(0x2026) + Tail
                   + "' (341 characters) is not a valid integer value.";
        // Each face is one character but two UTF-16 units, so 301 faces are 602 units. The ends
        // kept are therefore 2 * QuotedEnds units long; a cut by units could split a pair.
        QString Faces;
        for (std::size_t n = 0; n < MaxQuoted + 1; ++n)
            Faces += QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("counted in characters, none cut in two")
            << "'" + Faces + Real
            << "'" + Faces.left(2 * QuotedEnds) + QChar(0x2026) + Faces.left(2 * QuotedEnds) + "' (301 characters)"
                   + Real.mid(1) + ".";
        QTest::newRow("300 characters that take 600 UTF-16 units, whole")
            << "'" + Faces.left(2 * MaxQuoted) + Real << "'" + Faces.left(2 * MaxQuoted) + Real + ".";
        // Only a message that opens with a quote mark is shortened. This one also gets no full
        // stop, as the quote mark sorts before it.
        QTest::newRow("no quote at the start") << "x" + Nines + "'" << "x" + Nines + "'";
    }

    void errorBoxText()
    {
        QFETCH(QString, Message);
        QFETCH(QString, Text);
        const QString Shown = ErrorBoxText(Message);
        // Finds where the two texts part, so that a failure in a message of hundreds of characters
        // shows 60 characters from that point instead of the whole.
        qsizetype Same = 0;
        while (Same < Shown.size() && Same < Text.size() && Shown[Same] == Text[Same])
            ++Same;
        QVERIFY2(Shown == Text, qPrintable(QStringLiteral("from character %1: %2 | expected %3")
                                               .arg(Same)
                                               .arg(Shown.mid(Same, 60), Text.mid(Same, 60))));
    }

    void wrapText_data()
    {
        // FirstLine: none when not checked
        Columns<QString, int, QString>("Text", "Width", "FirstLine");

        QTest::newRow("short") << "'0.5' is not a valid floating point value." << 500 << QString();
        QTest::newRow("one long word") << QString(400, QLatin1Char('9')) << 300 << QString();
        QTest::newRow("long word among short ones")
            << "'" + QString(250, QLatin1Char('x')) + "' (1000 characters) is not a valid integer value." << 200
            << QString();
        // The widths below are measured in the window's font, so each break falls at the intended
        // place whatever font is found.
        const QFontMetrics Metrics(WindowFont());
        const QString Clause = QStringLiteral("/home/someone/runs/r45.orvstate, line 2: a grid of 5000x10 cells; ");
        const QString Reason = QStringLiteral("the window opens grids of 1 to 1024 cells a side.");
        // The line has room for the clause and two more words, yet the break is expected after the
        // semicolon, where the clause ends.
        QTest::newRow("after a clause's end")
            << Clause + Reason << Metrics.horizontalAdvance(Clause + "the window") << Clause;
        // Breaking after "a," would leave most of the line unused, so the last space that fits is
        // taken. The space stays at the end of the line.
        QTest::newRow("at a space where a clause would leave the line half empty")
            << "a, " + Reason << Metrics.horizontalAdvance("a, the window opens") << "a, the window opens ";
        const QString Path = QStringLiteral("/home/someone/runs/r45.orvstate");
        // The width would reach into the file's name, but the break goes back to the slash before
        // it, so the name starts the next line whole.
        QTest::newRow("a path longer than the line, after a folder")
            << Path + ": No such file" << Metrics.horizontalAdvance("/home/someone/runs/r4") << "/home/someone/runs/";
        QString Faces;
        for (int n = 0; n < 40; ++n)
            Faces += QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("no character cut in two") << Faces << 50 << QString();
    }

    // Wrapped lines fit the width, and taking the line breaks out gives the text back.
    void wrapText()
    {
        QFETCH(QString, Text);
        QFETCH(int, Width);
        QFETCH(QString, FirstLine);
        const QFont Font = WindowFont();
        QString Wrapped = WrapText(Text, Font, Width);
        // Null means that the row sets no expectation; an empty but non-null string would be
        // compared.
        if (!FirstLine.isNull())
            QCOMPARE(Wrapped.section(QLatin1Char('\n'), 0, 0), FirstLine);
        for (const QString& Line : Wrapped.split(QLatin1Char('\n'))) {
            // Measured without outer spaces, because a line keeps the space it was broken at and
            // that may hang over the width.
            QVERIFY2(QFontMetrics(Font).horizontalAdvance(Line.trimmed()) <= Width, qPrintable(Line));
            // A line that ends in a high surrogate would have its low half at the start of the
            // next one, which is a character cut in two.
            QVERIFY(!Line.isEmpty() && !Line.back().isHighSurrogate());
        }
        if (QFontMetrics(Font).horizontalAdvance(Text) <= Width)
            QCOMPARE(Wrapped, Text);
        // Has to come last, since remove changes Wrapped in place. It shows that wrapping only
        // inserts line breaks and loses or adds nothing else.
        QCOMPARE(Wrapped.remove(QLatin1Char('\n')), Text);
    }

    // The step timer ticks while active and never after a stop; ticks missed while the thread was
    // busy come as one, so steps never pile up behind a slow one.
    void stepTimerTicksMergesAndStops()
    {
        TTimer Timer;
        Timer.setInterval(1);
        int Ticks = 0;
        QObject::connect(&Timer, &TTimer::timeout, &Timer, [&Ticks] { ++Ticks; });
        QVERIFY(!Timer.isActive());
        Timer.start();
        QVERIFY(Timer.isActive());
        QTRY_VERIFY(Ticks >= 5);

        // The sleep blocks this thread for some 30 intervals without handling events. Clearing the
        // counter afterwards leaves just what the next processEvents delivers.
        QThread::msleep(30);
        Ticks = 0;
        QCoreApplication::processEvents();
        // One tick stands for all those missed, and a second may fall due while events are
        // handled; a queue of missed ticks would give far more.
        QVERIFY2(Ticks <= 2, qPrintable(QString::number(Ticks)));

        Timer.stop();
        QVERIFY(!Timer.isActive());
        Ticks = 0;
        // Waiting handles events, so a tick still queued at the moment of the stop would be
        // counted here.
        QTest::qWait(30);
        QCOMPARE(Ticks, 0);

        // A stopped timer can be started again and keeps its interval.
        Timer.start();
        QTRY_VERIFY(Ticks >= 1);
    }
};

int main(int argc, char** argv) { return WindowTestMain<TestForm>(argc, argv); }

#include "tst_form.moc"
