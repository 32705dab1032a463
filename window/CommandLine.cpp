// The window program's command line and the start-up checks made before any window exists.
#include "window/CommandLine.h"

#include "Version.h"

#include <limits>

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// The name comes from the first argument with its folders removed, so "/opt/bin/x" gives "x". An
// empty list has no first element to read, hence the fixed name.
QString ProgramName(const QStringList& Arguments)
{
    return Arguments.isEmpty() ? QStringLiteral("orvendale") : QFileInfo(Arguments.first()).fileName();
}

/// A whole number of milliseconds from 1 up, digits only: no sign, no spaces, no unit.
bool ReadInterval(const QString& Text, int& Interval)
{
    // toInt alone would let through a sign or surrounding spaces, as in "+5" or " 5". Empty text
    // passes this loop and is refused by toInt below.
    for (QChar c : Text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool Ok = false;
    // A number too large for an int, such as 2147483648, clears Ok.
    const int Value = Text.toInt(&Ok);
    if (!Ok || Value < 1)
        return false;
    Interval = Value;
    return true;
}

} // namespace

// Checks run in a fixed order: parse errors, surplus files, help, version, interval. So --help
// wins over a bad --interval value, but not over an unknown option or a second file.
TCommandLine ParseWindowCommandLine(const QStringList& Arguments)
{
    const QString Program = ProgramName(Arguments);
    // The parser runs before the application object exists (so that --help works without a
    // display), and Qt's own options are not offered: its settings come from the environment.
    QCommandLineParser Parser;
    // With this mode -interval means the same as --interval, instead of a row of one-letter
    // options.
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    Parser.setApplicationDescription(QStringLiteral("Grows a pattern of cells on a torus grid in a window."));
    const QCommandLineOption Interval(
        QStringLiteral("interval"),
        QStringLiteral("Milliseconds between steps, a whole number from 1 (default %1: as fast as the system's timer "
                       "ticks). A larger value slows the run down to watch it grow, e.g. 15.")
            .arg(DefaultInterval),
        QStringLiteral("MS"), QString::number(DefaultInterval));
    const QCommandLineOption Help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption Version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version."));
    Parser.addOption(Interval);
    Parser.addOption(Help);
    Parser.addOption(Version);
    Parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("A state file (saved by orvendale-cli --save-state) to open, paused: its grid, its step "
                       "count and its picture."),
        QStringLiteral("[file]"));

    TCommandLine Result;
    // Both texts go in through one arg call, so a "%1" inside Reason, which may quote what was
    // typed, is not replaced in turn.
    const auto Refuse = [&](const QString& Reason) {
        Result.Action = TCommandLine::Refuse;
        Result.Output = QStringLiteral("%1: %2 (see %1 --help)\n").arg(Program, Reason);
        return Result;
    };
    // parse only reports failure, whereas process would print a message and end the program
    // itself.
    if (!Parser.parse(Arguments)) {
        QString Reason = Parser.errorText();
        // The reason is followed by " (see ...", so its closing full stop has to go.
        if (Reason.endsWith(QLatin1Char('.')))
            Reason.chop(1);
        return Refuse(Reason);
    }
    if (Parser.positionalArguments().size() > 1)
        return Refuse(QStringLiteral("unexpected argument '%1' (one state file at most)")
                          .arg(Parser.positionalArguments().at(1)));
    if (Parser.isSet(Help)) {
        Result.Action = TCommandLine::Help;
        // Without an application object Qt writes this placeholder where the program's name
        // belongs.
        Result.Output = Parser.helpText().replace(QStringLiteral("<executable_name>"), Program);
        return Result;
    }
    if (Parser.isSet(Version)) {
        Result.Action = TCommandLine::Version;
        Result.Output = QStringLiteral("%1 %2\n").arg(Program, QStringLiteral(ORVENDALE_VERSION));
        return Result;
    }
    const QString IntervalText = Parser.value(Interval);
    // Without --interval the value is the option's default, which passes the same check. The typed
    // text is filled in last, so percent signs in it stay as they are.
    if (!ReadInterval(IntervalText, Result.Interval))
        return Refuse(QStringLiteral("--interval takes a whole number of milliseconds from 1 to %1, not '%2'")
                          .arg(std::numeric_limits<int>::max())
                          .arg(IntervalText));
    // The path is passed on as typed; whether the file can be read is not checked here.
    if (!Parser.positionalArguments().isEmpty())
        Result.StateFile = Parser.positionalArguments().first();
    return Result;
}

bool DisplayExpected()
{
    // A variable that is set but empty counts as not set.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString NoDisplayText(const QString& ProgramPath)
{
    return QStringLiteral("%1: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a "
                          "desktop session, or over ssh with X forwarding (ssh -X)\n")
        .arg(QFileInfo(ProgramPath).fileName());
}

QString DisplayFailedText(const QString& ProgramPath)
{
    const QString Program = QFileInfo(ProgramPath).fileName();
    const QString Platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString X = qEnvironmentVariable("DISPLAY");
    const QString Wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString Display;
    // The platform decides first, and X comes before Wayland when none is named. With no platform,
    // DISPLAY ":0" and WAYLAND_DISPLAY "wayland-0", the text names ":0"; with "xcb" and no DISPLAY
    // it says that DISPLAY is not set; "offscreen" reaches the last branch.
    if (Platform.startsWith(QLatin1String("wayland")) || (Platform.isEmpty() && X.isEmpty()))
        Display = QStringLiteral("the Wayland display '%1' (WAYLAND_DISPLAY)").arg(Wayland);
    else if ((Platform.isEmpty() || Platform.startsWith(QLatin1String("xcb"))) && X.isEmpty())
        return QStringLiteral("%1: cannot open an X display: DISPLAY is not set\n").arg(Program);
    else if (Platform.isEmpty() || Platform.startsWith(QLatin1String("xcb")))
        Display = QStringLiteral("the X display '%1' (DISPLAY)").arg(X);
    else
        return QStringLiteral("%1: cannot start Qt's platform '%2' (QT_QPA_PLATFORM)\n").arg(Program, Platform);
    return QStringLiteral("%1: cannot open %2: it does not answer, refuses the connection or is not a display\n")
        .arg(Program, Display);
}
