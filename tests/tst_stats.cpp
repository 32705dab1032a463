// Tests of a sample's statistics: the quantile of Student's t against values worked out to 25
// digits, and counts, means, spreads and intervals of small samples, at their edges.
#include "study/Stats.h"
#include "tests/TestTables.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <QTest>

class TStatsTest : public QObject {
    Q_OBJECT
private slots:
    void Quantile_data();
    void Quantile();
    void QuantileRefusals_data();
    void QuantileRefusals();
    void Samples_data();
    void Samples();
};

void TStatsTest::Quantile_data()
{
    Columns<double, qint64, QString>("coverage", "df", "expected");
    // Worked out once with 40-digit arithmetic, by root-finding on the regularized incomplete beta
    // function; both series (odd and even degrees of freedom), the Cauchy and few-degree tails,
    // and long series.
    const struct { const char* Name; double Coverage; qint64 Df; const char* Expected; } Rows[] = {
        {"95%, 1 (Cauchy)", 0.95, 1, "12.70620473617470464602168"},
        {"95%, 2", 0.95, 2, "4.302652729749463852320944"},
        {"95%, 3", 0.95, 3, "3.182446305283709592723225"},
        {"95%, 4", 0.95, 4, "2.776445105197794357803105"},
        {"95%, 5", 0.95, 5, "2.570581835636315514696246"},
        {"95%, 10", 0.95, 10, "2.228138851986274748395491"},
        {"95%, 29", 0.95, 29, "2.045229642132704298193772"},
        {"95%, 100", 0.95, 100, "1.983971518523552286595185"},
        {"95%, 1001", 0.95, 1001, "1.962336705280879918483966"},
        {"95%, 100000", 0.95, 100000, "1.959987707534609638591883"},
        {"99%, 1", 0.99, 1, "63.65674116287158099500242"},
        {"99%, 2", 0.99, 2, "9.924843200918293114742384"},
        {"99%, 5", 0.99, 5, "4.03214298355522807836842"},
        {"99%, 100", 0.99, 100, "2.625890521438017930612366"},
        {"99%, 100000", 0.99, 100000, "2.575878469908375303476724"},
        {"50%, 1", 0.5, 1, "1"},
        {"50%, 2", 0.5, 2, "0.816496580927726032732428"},
        {"50%, 7", 0.5, 7, "0.7111417780817863056323711"},
        {"50%, 100", 0.5, 100, "0.676951043011471477944013"},
    };
    for (const auto& Row : Rows)
        QTest::newRow(Row.Name) << Row.Coverage << Row.Df << QString(Row.Expected);
}

void TStatsTest::Quantile()
{
    QFETCH(double, coverage);
    QFETCH(qint64, df);
    QFETCH(QString, expected);
    // The coverage as the double the table's text denotes, as the reference took it.
    const long double Expected = std::stold(expected.toStdString());
    const long double Actual = StudentTTwoSided(static_cast<long double>(coverage), df);
    const long double Relative = std::fabs(Actual - Expected) / Expected;
    if (Relative > 1e-14L) {
        std::ostringstream Message;
        Message << std::setprecision(21) << "t = " << Actual << ", expected " << Expected << ", relative " << Relative;
        QFAIL(Message.str().c_str());
    }
}

void TStatsTest::QuantileRefusals_data()
{
    Columns<double, qint64>("coverage", "df");
    QTest::newRow("no degree of freedom") << 0.95 << qint64(0);
    QTest::newRow("negative degrees") << 0.95 << qint64(-3);
    QTest::newRow("coverage 0") << 0.0 << qint64(5);
    QTest::newRow("coverage 1") << 1.0 << qint64(5);
    QTest::newRow("coverage NaN") << std::nan("") << qint64(5);
}

void TStatsTest::QuantileRefusals()
{
    QFETCH(double, coverage);
    QFETCH(qint64, df);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, StudentTTwoSided(static_cast<long double>(coverage), df));
}

void TStatsTest::Samples_data()
{
    Columns<QList<qint64>, qint64, QString>("values", "stage", "stats");
    // n, mean, sd, se, low, high as the heat map's data writes them ("-" for none); a first stage
    // of 0 is SampleStatsOf's interval, else TwoStageStatsOf's for that stage.
    QTest::newRow("empty") << QList<qint64>{} << 0ll << "0 - - - - -";
    QTest::newRow("one value: a mean, no spread") << QList<qint64>{7} << 0ll << "1 7 - - - -";
    QTest::newRow("two values, one degree of freedom")
        << QList<qint64>{100, 101} << 0ll << "2 100.5 0.7071067811865476 0.5 94.14689763191265 106.85310236808735";
    QTest::newRow("equal values: an interval of width 0") << QList<qint64>{40, 40, 40} << 0ll << "3 40 0 0 40 40";
    QTest::newRow("large counts, small spread: no cancellation")
        << QList<qint64>{16777216000, 16777216001, 16777216002, 16777216003} << 0ll
        << "4 16777216001.5 1.2909944487358056 0.6454972243679028 16777215999.44574 16777216003.55426";
    // Two stages: mean and spread of all five values, the interval t(0.975, 2) * sd(1, 2, 3) / sqrt(5)
    // either side, whatever the later values spread.
    QTest::newRow("two stages: the first stage's spread")
        << QList<qint64>{1, 2, 3, 10, 10} << 3ll << "5 5.2 4.43846820423443 1.9849433241279208 3.2757952025410333 7.124204797458967";
    QTest::newRow("two stages, a first stage of no spread") << QList<qint64>{5, 5, 5, 9} << 3ll << "4 6 2 1 6 6";
    QTest::newRow("no more values than the stage: the usual interval")
        << QList<qint64>{100, 101} << 3ll << "2 100.5 0.7071067811865476 0.5 94.14689763191265 106.85310236808735";
}

void TStatsTest::Samples()
{
    QFETCH(QList<qint64>, values);
    QFETCH(qint64, stage);
    QFETCH(QString, stats);
    const std::vector<std::int64_t> Values(values.begin(), values.end());
    const TSampleStats Stats = stage == 0 ? SampleStatsOf(Values) : TwoStageStatsOf(Values, std::size_t(stage));
    const auto Text = [](const std::optional<double>& Value) {
        return Value ? QString::number(*Value, 'g', 17) : QStringLiteral("-");
    };
    QStringList Actual{QString::number(Stats.Count)};
    for (const auto& Value : {Stats.Mean, Stats.StdDev, Stats.StdError, Stats.CiLow, Stats.CiHigh})
        Actual << Text(Value);
    QStringList Expected = stats.split(' ');
    QCOMPARE(Actual.size(), Expected.size());
    // Numbers compared as doubles to 1e-15 relative: the texts above are the shortest ones.
    for (qsizetype k = 0; k < Actual.size(); ++k) {
        if (Expected[k] == QLatin1String("-") || Actual[k] == QLatin1String("-")) {
            QCOMPARE(Actual[k], Expected[k]);
            continue;
        }
        const double A = Actual[k].toDouble(), E = Expected[k].toDouble();
        if (!(std::fabs(A - E) <= 1e-15 * std::fabs(E)))
            QFAIL(qPrintable(QStringLiteral("column %1: %2, expected %3").arg(k).arg(Actual[k], Expected[k])));
    }
}

QTEST_APPLESS_MAIN(TStatsTest)
#include "tst_stats.moc"
