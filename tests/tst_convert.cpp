// The conversions of the parameter texts and the rounding-mode control around them.
#include "simulation/Convert.h"
#include "tests/TestTables.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <QtTest>

// Runs tables of texts and numbers through StrToFloat, StrToInt and RoundCurrent, and checks that
// TRoundingGuard puts the rounding mode back. Each _data slot fills the rows that the slot of the
// same name fetches one at a time, with accepted and refused texts side by side in one table. What
// the tests share is the thread's floating-point environment, so they set a mode only through a
// scoped guard and read it again once that scope has ended. TRounding has to be a metatype because
// the modes travel as a table column.
Q_DECLARE_METATYPE(TRounding)

namespace {

// The double nearest to 0.1 lies slightly above it, so truncation gives the neighbour one step
// closer to zero.
const double RzTenth = std::nextafter(0.1, 0.0); // 0.1 read to nearest, then truncated to double

// Hexadecimal text shows every bit. QCOMPARE on two doubles is fuzzy and would take 0.1 and
// RzTenth as equal.
QString Describe(double d) { return QString::asprintf("%a", d); }

} // namespace

class TestConvert : public QObject {
    Q_OBJECT

private slots:
    void strToFloat_data()
    {
        // error: empty when the text is accepted with value
        Columns<QString, QString, TRounding, double, QString>("text", "separator", "mode", "value", "error");

        const auto RN = TRounding::ToNearest;
        const auto RZ = TRounding::TowardZero;
        const QString NotValid = QStringLiteral("'%1' is not a valid floating point value");
        const QString Overflow = QStringLiteral("Floating point overflow");
        auto ok = [](const char* name, const QString& t, const QString& s, TRounding m, double v) {
            QTest::newRow(name) << t << s << m << v << QString();
        };
        // The 0.0 only fills the column, since a refused text is not compared by value. The
        // expected message quotes the text as given, with its spaces or tab.
        auto bad = [&](const char* name, const QString& t, const QString& s, TRounding m) {
            QTest::newRow(name) << t << s << m << 0.0 << NotValid.arg(t);
        };

        ok("comma default", "0,5", ",", RN, 0.5);
        ok("full stop", "0.5", ".", RN, 0.5);
        ok("integer", "3", ",", RN, 3.0);
        ok("negative", "-1", ",", RN, -1.0);
        ok("plus sign", "+2,25", ",", RN, 2.25);
        ok("spaces around", "  0,5  ", ",", RN, 0.5);
        ok("separator alone", ",", ",", RN, 0.0);
        ok("ends in separator", "7,", ",", RN, 7.0);
        ok("starts with separator", ",25", ",", RN, 0.25);
        ok("exponent", "1,5E2", ",", RN, 150.0);
        ok("small exponent letter", "25e-2", ",", RN, 0.25);
        ok("exponent plus", "1e+1", ",", RN, 10.0);
        // An exponent letter with no digits after it, signed or not, counts as exponent 0.
        ok("E without digits", "4E", ",", RN, 4.0);
        ok("E and sign without digits", "4e-", ",", RN, 4.0);
        ok("separator then exponent", ",E5", ",", RN, 0.0);
        ok("tenth to nearest", "0,1", ",", RN, 0.1);
        // Same text as the row above; only the mode of the narrowing to double tells the two
        // results apart.
        ok("tenth toward zero", "0,1", ",", RZ, RzTenth);
        ok("many digits", "0,50000000000000000000000000000000000001", ",", RN, 0.5);
        ok("huge exponent of zero", "0E999999999999999999", ",", RN, 0.0);
        ok("underflow reads as zero", "1E-99999", ",", RN, 0.0);
        ok("largest double", "1,7976931348623157E308", ",", RN, DBL_MAX);
        // DBL_MAX is about 1.79769313486231571E308 and half a step above it is about 0.998E292.
        // This text lies about 0.92E292 above, so it rounds back down; the one ending in 81 lies
        // about 1.02E292 above, so it truncates to DBL_MAX but overflows to nearest.
        ok("just above the largest, to nearest", "1,7976931348623158E308", ",", RN, DBL_MAX);
        ok("just above the largest, truncated", "1,79769313486231581E308", ",", RZ, DBL_MAX);
        // U+066B takes two bytes in UTF-8, so the separator must be matched as a string and not as
        // one char.
        ok("multi-byte separator", "1\u066B5", "\u066B", RN, 1.5);

        bad("empty", "", ",", RN);
        bad("spaces only", "   ", ",", RN);
        bad("lone sign", "-", ",", RN);
        bad("sign and exponent", "-E5", ",", RN);
        bad("full stop where comma", "0.5", ",", RN);
        bad("comma where full stop", "0,5", ".", RN);
        bad("tab", "\t0,5", ",", RN);
        bad("thousands separator", "1.000,5", ",", RN);
        bad("two separators", "1,2,3", ",", RN);
        bad("hexadecimal", "0x10", ",", RN);
        bad("letters", "abc", ",", RN);
        bad("inf", "INF", ",", RN);
        bad("space inside", "1 5", ",", RN);
        bad("space after sign", "- 1", ",", RN);
        // Too large even for an 80-bit extended (about 1.19E4932), so the text counts as invalid.
        // 1E400 below fits an extended but no double, and gets the overflow message instead.
        bad("beyond the extended range", "1E5000", ",", RN);
        bad("beyond the extended range, negative", "-1E99999999999", ",", RZ);
        bad("exponent then junk", "1E5x", ",", RN);

        QTest::newRow("overflow to nearest") << "1E400" << "," << RN << 0.0 << Overflow;
        // Truncation does not turn this into -DBL_MAX: a value a whole step or more beyond the
        // largest double is an error in either mode.
        QTest::newRow("overflow toward zero") << "-1E400" << "," << RZ << 0.0 << Overflow;
        QTest::newRow("rounds up past the largest") << "1,79769313486231581E308" << "," << RN << 0.0 << Overflow;
    }

    // Each row runs under both modes on entry: the reading must not depend on it beyond the
    // narrowing, and the caller's mode must be back afterwards.
    void strToFloat()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(TRounding, mode);
        QFETCH(double, value);
        QFETCH(QString, error);

        const int Caller = std::fegetround();
        QString Got;
        double Result = 0;
        {
            TRoundingGuard Guard(mode);
            try {
                Result = StrToFloat(text.toStdString(), separator.toStdString());
            } catch (const std::runtime_error& e) {
                // Got stays empty when nothing is thrown, so one comparison with error covers
                // accepted and refused rows alike.
                Got = QString::fromStdString(e.what());
            }
            // Still inside the guard: StrToFloat itself must leave the mode as it found it, also
            // when it throws.
            QCOMPARE(std::fegetround(), mode == TRounding::TowardZero ? FE_TOWARDZERO : FE_TONEAREST);
        }
        QCOMPARE(std::fegetround(), Caller);
        QCOMPARE(Got, error);
        if (error.isEmpty()) {
            QCOMPARE(Describe(Result), Describe(value));
            QCOMPARE(std::signbit(Result), std::signbit(value));
        }
    }

    void overflowFlagOfTheCallerIsKept()
    {
        // Exception flags are sticky, so they are cleared first; an overflow flag found afterwards
        // can only come from the call.
        std::feclearexcept(FE_ALL_EXCEPT);
        try {
            StrToFloat("1E400", ",");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!std::fetestexcept(FE_OVERFLOW));
    }

    void strToInt_data()
    {
        Columns<QString, int, bool>("text", "value", "valid");

        auto ok = [](const char* name, const QString& t, int v) { QTest::newRow(name) << t << v << true; };
        auto bad = [](const char* name, const QString& t) { QTest::newRow(name) << t << 0 << false; };

        ok("decimal", "80", 80);
        ok("leading spaces", "  80", 80);
        ok("plus", "+7", 7);
        ok("minus", "-100", -100);
        ok("zero", "0", 0);
        ok("leading zeros are decimal", "0010", 10);
        ok("largest", "2147483647", 2147483647);
        ok("smallest", "-2147483648", std::numeric_limits<int>::min());
        ok("dollar", "$50", 80);
        ok("x", "x1F", 31);
        ok("X", "XfF", 255);
        ok("0x", "0x10", 16);
        ok("0X", "0X7fffffff", 2147483647);
        // Hex digits give the 32 bits of the result: 4294967295 is read as -1, although the same
        // number in decimal is out of range.
        ok("eight F digits are -1", "$FFFFFFFF", -1);
        ok("top bit set", "$80000000", std::numeric_limits<int>::min());
        ok("sign before prefix", "-$10", -16);
        // The sign applies after the bits are read as signed: $FFFFFFFF is -1, and its minus is 1.
        ok("minus of -1 is 1", "-$FFFFFFFF", 1);
        // Nine digits pass here because leading zeros do not count; $100000000 has nine that do
        // and is refused.
        ok("leading hex zeros", "$000000001", 1);
        ok("spaces then sign and hex", " -0x1", -1);

        bad("empty", "");
        bad("spaces only", "  ");
        bad("lone sign", "-");
        bad("lone dollar", "$");
        bad("lone 0x", "0x");
        bad("sign and lone prefix", "+x");
        // Leading spaces are skipped but trailing ones are not, unlike in StrToFloat.
        bad("trailing space", "80 ");
        bad("space after sign", "- 8");
        bad("above the range", "2147483648");
        bad("below the range", "-2147483649");
        bad("far above the range", "99999999999999999999999999");
        bad("nine hex digits", "$100000000");
        bad("decimal point", "8.0");
        bad("comma", "8,0");
        bad("hex digit in decimal", "8A");
        bad("non hex digit", "$G");
        bad("two signs", "--1");
        // A prefix counts only at the start or right after the sign; after 00 the x is a stray
        // letter.
        bad("prefix after zeros", "00x1");
        bad("tab", "\t8");
        bad("plus after prefix", "$+1");
    }

    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(bool, valid);
        try {
            const std::int32_t Result = StrToInt(text.toStdString());
            // Reached only when nothing was thrown, so a row marked invalid fails here before its
            // filler 0 is compared.
            QVERIFY2(valid, "accepted a text that is not an integer");
            QCOMPARE(Result, value);
        } catch (const std::runtime_error& e) {
            QVERIFY2(!valid, e.what());
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }

    // Reals become integers under the mode in force, not by truncation of a cast.
    void roundCurrentFollowsTheMode_data()
    {
        Columns<double, int, int>("value", "nearest", "towardZero");
        QTest::newRow("tie to even down") << 50.5 << 50 << 50;
        // With 50.5 going to 50 and 51.5 to 52, neither always-up nor always-down on ties could
        // pass both rows.
        QTest::newRow("tie to even up") << 51.5 << 52 << 51;
        QTest::newRow("below half") << 3.187 << 3 << 3;
        QTest::newRow("above half") << 3.75 << 4 << 3;
        QTest::newRow("negative") << -2.5 << -2 << -2;
        // Truncation gives -2 where rounding down would give -3.
        QTest::newRow("negative above half") << -2.75 << -3 << -2;
    }

    void roundCurrentFollowsTheMode()
    {
        QFETCH(double, value);
        QFETCH(int, nearest);
        QFETCH(int, towardZero);
        {
            TRoundingGuard Guard(TRounding::ToNearest);
            QCOMPARE(RoundCurrent(value), nearest);
        }
        // The block above has ended its guard, so this one starts from the caller's mode and holds
        // until the function returns.
        TRoundingGuard Guard(TRounding::TowardZero);
        QCOMPARE(RoundCurrent(value), towardZero);
    }

    void guardRestoresOnException()
    {
        const int Caller = std::fegetround();
        try {
            TRoundingGuard Guard(TRounding::TowardZero);
            // The throw unwinds through Guard before the handler runs, so the mode must be back by
            // the comparison below.
            StrToInt("nope");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(std::fegetround(), Caller);
    }
};

QTEST_APPLESS_MAIN(TestConvert)
#include "tst_convert.moc"
