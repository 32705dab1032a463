// The window program's command line and start-up as a person meets them: the built orvendale run
// with arguments and environments that end it before any window opens.
#include "Version.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void startUp_data()
    {
        QTest::addColumn<QStringList>("Arguments");
        QTest::addColumn<bool>("Display"); // DISPLAY set (to a display that does not exist)
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("Stdout"); // a pattern for the whole of stdout
        QTest::addColumn<QString>("Stderr"); // a pattern for the whole of stderr

        const QString Refusal = QStringLiteral("orvendale: %1 \\(see orvendale --help\\)\n");
        const QString BadInterval = Refusal.arg(
            QStringLiteral("--interval takes a whole number of milliseconds from 1 to 2147483647, not '%1'"));

        QTest::newRow("--version") << QStringList{"--version"} << false << 0
                                   << QStringLiteral("orvendale " ORVENDALE_VERSION "\n") << "";
        QTest::newRow("-v") << QStringList{"-v"} << true << 0 << QStringLiteral("orvendale " ORVENDALE_VERSION "\n")
                            << "";
        QTest::newRow("--help") << QStringList{"--help"} << false << 0
                                << "Usage: orvendale \\[options\\]\n(.*\n)*  --interval <MS> .*(.*\n)*  -h, --help .*\n"
                                   "  -v, --version .*\n"
                                << "";
        QTest::newRow("unknown option") << QStringList{"--fast"} << true << 2 << ""
                                        << Refusal.arg(QStringLiteral("Unknown option 'fast'"));
        QTest::newRow("argument") << QStringList{"file.txt"} << true << 2 << ""
                                  << Refusal.arg(QStringLiteral("unexpected argument 'file.txt'"));
        QTest::newRow("interval without a value") << QStringList{"--interval"} << true << 2 << ""
                                                  << Refusal.arg(QStringLiteral("Missing value after '--interval'"));
        QTest::newRow("interval 0") << QStringList{"--interval", "0"} << true << 2 << "" << BadInterval.arg("0");
        QTest::newRow("interval negative") << QStringList{"--interval=-5"} << true << 2 << "" << BadInterval.arg("-5");
        QTest::newRow("interval with a unit") << QStringList{"--interval", "15ms"} << true << 2 << ""
                                              << BadInterval.arg("15ms");
        QTest::newRow("interval in seconds") << QStringList{"--interval", "0.5"} << true << 2 << ""
                                             << BadInterval.arg("0\\.5");
        QTest::newRow("interval beyond an int") << QStringList{"--interval", "2147483648"} << true << 2 << ""
                                                << BadInterval.arg("2147483648");
        QTest::newRow("no display") << QStringList{} << false << 1 << ""
                                    << "orvendale: no display found \\(neither DISPLAY nor WAYLAND_DISPLAY is set\\);"
                                       "[^\n]*\n";
        QTest::newRow("no display, with an interval") << QStringList{"--interval", "15"} << false << 1 << ""
                                                      << "orvendale: no display found [^\n]*\n";
    }

    // Help and version print to stdout and end with 0 (no display needed); a refused command line
    // is one line on stderr and status 2; with no display at all the program says so in one line
    // and ends with 1 rather than letting Qt abort.
    void startUp()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(bool, Display);
        QFETCH(int, Status);
        QFETCH(QString, Stdout);
        QFETCH(QString, Stderr);

        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            Environment.remove(QString::fromLatin1(Name));
        if (Display)
            Environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));

        QProcess Program;
        Program.setProcessEnvironment(Environment);
        Program.start(QStringLiteral(ORVENDALE_EXECUTABLE), Arguments);
        QVERIFY(Program.waitForFinished(30000));
        const QString Out = QString::fromLocal8Bit(Program.readAllStandardOutput());
        const QString Err = QString::fromLocal8Bit(Program.readAllStandardError());
        QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(Program.exitCode() == Status, qPrintable(QString::number(Program.exitCode()) + "\n" + Out + Err));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(Stdout)).match(Out).hasMatch(), qPrintable(Out));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(Stderr)).match(Err).hasMatch(), qPrintable(Err));
    }

    // Where a Qt platform is named, the program leaves the choice to Qt: no word about a display.
    void platformNamedIsLeftToQt()
    {
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.remove(QStringLiteral("DISPLAY"));
        Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        QProcess Program;
        Program.setProcessEnvironment(Environment);
        Program.start(QStringLiteral(ORVENDALE_EXECUTABLE));
        QVERIFY(Program.waitForFinished(30000));
        QVERIFY(!QString::fromLocal8Bit(Program.readAllStandardError()).contains(QLatin1String("no display found")));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)

#include "tst_commandline.moc"
