// The window program's command line and start-up as a person meets them: the built orvendale run
// with arguments and environments that end it before any window opens.
#include "Version.h"
#include "tests/TestTables.h"

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

/// A TCP socket on 127.0.0.1 at an X display's port (6000 + its number), listening or only bound;
/// closed when it goes.
struct TDisplayPort {
    int Socket = -1;
    int Number = -1;

    explicit TDisplayPort(bool Listen)
    {
        for (int n = 90; n < 400 && Number < 0; ++n) {
            Socket = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in Address{};
            Address.sin_family = AF_INET;
            Address.sin_port = htons(std::uint16_t(6000 + n));
            Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
                (!Listen || listen(Socket, 1) == 0))
                Number = n;
            else
                close(Socket);
        }
    }
    ~TDisplayPort()
    {
        if (Socket >= 0)
            close(Socket);
    }
    QString Display() const { return QStringLiteral("127.0.0.1:%1").arg(Number); }
};

/// Answers the first connection (within 30 s) with a line that is no X server's reply, then hangs up.
void AnswerWrongProtocol(int Listening)
{
    pollfd Wait{Listening, POLLIN, 0};
    if (poll(&Wait, 1, 30000) != 1)
        return;
    const int Client = accept(Listening, nullptr, nullptr);
    if (Client < 0)
        return;
    const char Reply[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
    [[maybe_unused]] const ssize_t Written = write(Client, Reply, sizeof Reply - 1);
    close(Client);
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void startUp_data()
    {
        // Display: DISPLAY set (to a display that does not exist)
        // Stdout: a pattern for the whole of stdout
        // Stderr: a pattern for the whole of stderr
        Columns<QStringList, bool, int, QString, QString>("Arguments", "Display", "Status", "Stdout", "Stderr");

        const QString Refusal = QStringLiteral("orvendale: %1 \\(see orvendale --help\\)\n");
        const QString BadInterval = Refusal.arg(
            QStringLiteral("--interval takes a whole number of milliseconds from 1 to 2147483647, not '%1'"));

        QTest::newRow("--version") << QStringList{"--version"} << false << 0
                                   << QStringLiteral("orvendale " ORVENDALE_VERSION "\n") << "";
        QTest::newRow("-v") << QStringList{"-v"} << true << 0 << QStringLiteral("orvendale " ORVENDALE_VERSION "\n")
                            << "";
        QTest::newRow("--help") << QStringList{"--help"} << false << 0
                                << "Usage: orvendale \\[options\\] \\[file\\]\n(.*\n)*  --interval <MS> .*(.*\n)*  -h, --help .*\n"
                                   "  -v, --version .*\n\nArguments:\n  file .*(.*\n)*"
                                << "";
        QTest::newRow("unknown option") << QStringList{"--fast"} << true << 2 << ""
                                        << Refusal.arg(QStringLiteral("Unknown option 'fast'"));
        QTest::newRow("two files") << QStringList{"a.orvstate", "b.orvstate"} << true << 2 << ""
                                   << Refusal.arg(QStringLiteral("unexpected argument 'b.orvstate' \\(one state file at most\\)"));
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

    void displayThatFails_data()
    {
        Columns<QString>("Kind");
        QTest::newRow("no such display") << "socket";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("not an X server") << "protocol";
        QTest::newRow("X named, DISPLAY not set") << "unset";
    }

    // A display that is set but cannot be opened (nothing there, nobody listening, something else
    // answering) ends in one line naming it and status 1, not in Qt's abort.
    void displayThatFails()
    {
        QFETCH(QString, Kind);
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        for (const char* Name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
            Environment.remove(QString::fromLatin1(Name));
        std::unique_ptr<TDisplayPort> Port;
        std::thread Server;
        QString Display = QStringLiteral(":9999");
        if (Kind == QLatin1String("unset")) {
            Display.clear();
            Environment.remove(QStringLiteral("DISPLAY"));
            Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else if (Kind != QLatin1String("socket")) {
            Port = std::make_unique<TDisplayPort>(Kind == QLatin1String("protocol"));
            QVERIFY(Port->Number >= 0);
            Display = Port->Display();
            if (Kind == QLatin1String("protocol"))
                Server = std::thread(AnswerWrongProtocol, Port->Socket);
        }
        if (!Display.isEmpty())
            Environment.insert(QStringLiteral("DISPLAY"), Display);

        QProcess Program;
        Program.setProcessEnvironment(Environment);
        Program.start(QStringLiteral(ORVENDALE_EXECUTABLE));
        const bool Finished = Program.waitForFinished(30000);
        if (!Finished)
            Program.kill();
        if (Server.joinable())
            Server.join();
        QVERIFY(Finished);
        const QString Err = QString::fromLocal8Bit(Program.readAllStandardError());
        QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(Program.exitCode() == 1, qPrintable(QString::number(Program.exitCode()) + "\n" + Err));
        if (Display.isEmpty())
            QCOMPARE(Err, QStringLiteral("orvendale: cannot open an X display: DISPLAY is not set\n"));
        else
            QCOMPARE(Err, QStringLiteral("orvendale: cannot open the X display '%1' (DISPLAY): it does not answer, "
                                         "refuses the connection or is not a display\n")
                              .arg(Display));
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
