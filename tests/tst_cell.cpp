// TCell's fields and drawing, and the canvas' rectangle.
#include "cell/Canvas.h"
#include "cell/cell_P.h"
#include "tests/TestTables.h"

#include <QtTest>

namespace {
// Its three low bytes differ (12, 34, 56) while a grey repeats one byte, so a pixel still holding
// it was not painted.
constexpr std::uint32_t Marker = 0xFF123456u; // a colour no grey can be
}

// Each test builds its own cell or canvas, so none depends on the order they run in. Qt Test pairs
// a slot with the _data slot of the same name and runs it once per row. The drawing tests compare
// the whole canvas, so a pixel painted outside the expected area fails as surely as one left out.
class TestCell : public QObject {
    Q_OBJECT

private slots:
    void createStoresItsArguments()
    {
        // Four different values, so two arguments stored in each other's place would show.
        const TCell c(10, 20, 3, 77);
        QCOMPARE(c.PositionX(), 10);
        QCOMPARE(c.PositionY(), 20);
        QCOMPARE(c.Size(), 3);
        QCOMPARE(c.FillColor(), 77);
        QCOMPARE(c.State(), 0);
        QCOMPARE(c.Potential, 0.0L);
        QCOMPARE(c.BirthStep, 0);
        QCOMPARE(c.Age, 0);
        QCOMPARE(c.Shade, 0);
    }

    void drawPaintsTheLowByteOfShade_data()
    {
        Columns<int, int, int>("shade", "fillColor", "grey");
        QTest::newRow("white") << 255 << 0 << 255;
        QTest::newRow("black") << 0 << 0 << 0;
        QTest::newRow("mid grey") << 128 << 0 << 128;
        // 256 is 0x100, whose low byte is 0.
        QTest::newRow("256 wraps to black") << 256 << 0 << 0;
        QTest::newRow("300 is grey 44") << 300 << 0 << 44;
        // As 32 bits, -1 is all ones, so its low byte is 255.
        QTest::newRow("-1 is white") << -1 << 0 << 255;
        QTest::newRow("fill colour ignored") << 128 << 0x0000FF << 128;
    }

    void drawPaintsTheLowByteOfShade()
    {
        QFETCH(int, shade);
        QFETCH(int, fillColor);
        QFETCH(int, grey);
        TCanvas Canvas(12, 12);
        // A new canvas is white, on which the rows that paint grey 255 could not be told from no
        // drawing at all.
        std::fill(Canvas.Pixels.begin(), Canvas.Pixels.end(), Marker);
        Canvas.PenWidth = 5; // Draw must set its own one-pixel pen
        TCell c(6, 6, 2, fillColor);
        c.Shade = shade;
        c.Draw(Canvas);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // Centre 6 and size 2 give 6 - 2 = 4 up to, but not including, 6 + 2 = 8: a square
                // of 4 by 4 pixels.
                const bool Inside = x >= 4 && x < 8 && y >= 4 && y < 8;
                QCOMPARE(Canvas.Pixel(x, y), Inside ? Grey(std::uint8_t(grey)) : Marker);
            }
        // Draw leaves its pen and brush set on the canvas, both in the cell's grey, so the outline
        // does not stand out from the fill.
        QCOMPARE(Canvas.PenWidth, 0);
        QCOMPARE(Canvas.PenColor, Grey(std::uint8_t(grey)));
        QCOMPARE(Canvas.BrushColor, Grey(std::uint8_t(grey)));
    }

    void cornerCellCoversExactlyItsSquare()
    {
        TCanvas Canvas(8, 8);
        TCell c(2, 2, 2, 0);
        c.Draw(Canvas);
        // The square spans 0 to 3 on both axes, flush with the canvas' top left corner. Shade was
        // never set, so its 0 paints black.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(Canvas.Pixel(x, y), (x <= 3 && y <= 3) ? Grey(0) : Grey(255));
    }

    // Outline with the pen, fill with the brush, right and bottom edges excluded, clipped.
    void rectangleOutlinesFillsAndClips_data()
    {
        // picture: P pen, B brush, . untouched
        Columns<QList<int>, QStringList>("rect", "picture");
        QTest::newRow("inside") << QList<int>{1, 1, 5, 5}
                                << QStringList{"......", ".PPPP.", ".PBBP.", ".PBBP.", ".PPPP.", "......"};
        QTest::newRow("swapped corners") << QList<int>{5, 5, 1, 1}
                                         << QStringList{"......", ".PPPP.", ".PBBP.", ".PBBP.", ".PPPP.", "......"};
        // The rectangle spans -1 to 2, so its left and top outlines fall off the canvas and the
        // brush reaches row 0 and column 0.
        QTest::newRow("past the top left") << QList<int>{-1, -1, 3, 3}
                                           << QStringList{"BBP...", "BBP...", "PPP...", "......", "......", "......"};
        QTest::newRow("past the bottom right") << QList<int>{3, 4, 9, 9}
                                               << QStringList{"......", "......", "......", "......", "...PPP", "...PBB"};
        // At one pixel wide and high the outline takes everything and no brush shows.
        QTest::newRow("one pixel") << QList<int>{2, 2, 3, 3}
                                   << QStringList{"......", "......", "..P...", "......", "......", "......"};
        // Left equals right, so nothing is drawn although the height is 3.
        QTest::newRow("empty") << QList<int>{2, 2, 2, 5}
                               << QStringList{"......", "......", "......", "......", "......", "......"};
        QTest::newRow("outside") << QList<int>{7, 0, 9, 9}
                                 << QStringList{"......", "......", "......", "......", "......", "......"};
    }

    void rectangleOutlinesFillsAndClips()
    {
        QFETCH(QList<int>, rect);
        QFETCH(QStringList, picture);
        TCanvas Canvas(6, 6);
        std::fill(Canvas.Pixels.begin(), Canvas.Pixels.end(), Marker);
        Canvas.PenWidth = 0;
        Canvas.PenColor = Grey(10);
        Canvas.BrushColor = Grey(200);
        Canvas.Rectangle(rect[0], rect[1], rect[2], rect[3]);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                // The picture is a list of rows, so y comes first.
                const char Want = picture[y][x].toLatin1();
                const std::uint32_t Expected = Want == 'P' ? Grey(10) : Want == 'B' ? Grey(200) : Marker;
                if (Canvas.Pixel(x, y) != Expected)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                         .arg(x).arg(y).arg(Canvas.Pixel(x, y), 8, 16).arg(Expected, 8, 16)));
            }
    }

    void newCanvasIsWhite()
    {
        const TCanvas Canvas(3, 2);
        QCOMPARE(Canvas.Pixels.size(), std::size_t(6));
        for (std::uint32_t p : Canvas.Pixels)
            QCOMPARE(p, 0xFFFFFFFFu);
    }
};

QTEST_APPLESS_MAIN(TestCell)
#include "tst_cell.moc"
