// The window program's command line and the start-up checks made before any window exists.
#pragma once

#include <QString>
#include <QStringList>

/// The milliseconds the step timer asks for between ticks unless told otherwise: as fast as the
/// system delivers.
constexpr int DefaultInterval = 1;

/// What the command line asks the program to do.
struct TCommandLine {
    enum TAction { Run, Help, Version, Refuse };
    TAction Action = Run;
    /// Milliseconds between the step timer's ticks (Run).
    int Interval = DefaultInterval;
    /// A state file to open paused (Run), empty when none was given.
    QString StateFile;
    /// The help or version text for stdout (Help, Version), or the one line for stderr (Refuse),
    /// each ending in a line break.
    QString Output;
};

/// Reads the arguments, the program's path first: --interval MS (a whole number of milliseconds,
/// at least 1), --help (-h), --version (-v), and at most one state file. Anything else is refused
/// in one line.
TCommandLine ParseWindowCommandLine(const QStringList& Arguments);

/// Whether the program can hope for a display: a Qt platform chosen in QT_QPA_PLATFORM, or an X
/// display or a Wayland display set in the environment.
bool DisplayExpected();

/// The one line printed when DisplayExpected() is false.
QString NoDisplayText(const QString& ProgramPath);

/// The one line printed when the display cannot be opened: it is not set (X named in
/// QT_QPA_PLATFORM, DISPLAY empty), does not answer, refuses the connection or speaks another
/// protocol, or Qt's platform plugin cannot start.
QString DisplayFailedText(const QString& ProgramPath);
