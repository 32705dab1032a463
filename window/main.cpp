// Start-up: the command line, the application object, the main window Form1 (opened on a state
// file when one is given) and the event loop until it closes.
#include "window/CellForm.h"
#include "window/CommandLine.h"
#include "window/ErrorBox.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>

namespace {

/// The program's path, for the one line said when the display cannot be opened.
QString ProgramPath;
QtMessageHandler QtHandler = nullptr;

/// What Qt says while it opens the display: held back, and passed on once the display is open.
struct THeldMessage {
    QtMsgType Type;
    QString Category;
    QString Text;
};
std::vector<THeldMessage> Held;

/// Qt ends with a fatal message (and an abort, with advice to reinstall the program) when its
/// platform cannot open the display; that becomes the one line of DisplayFailedText and exit 1.
void WhileOpeningDisplay(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
{
    if (Type == QtFatalMsg) {
        std::fputs(DisplayFailedText(ProgramPath).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    Held.push_back({Type, QString::fromUtf8(Context.category ? Context.category : ""), Text});
}

} // namespace

int main(int argc, char** argv)
{
    QStringList Arguments;
    for (int n = 0; n < argc; ++n)
        Arguments << QString::fromLocal8Bit(argv[n]);
    const TCommandLine Command = ParseWindowCommandLine(Arguments);
    if (Command.Action != TCommandLine::Run) {
        std::fputs(Command.Output.toLocal8Bit().constData(), Command.Action == TCommandLine::Refuse ? stderr : stdout);
        return Command.Action == TCommandLine::Refuse ? 2 : 0;
    }
    // Without a display Qt would abort with advice to reinstall the program; say what is missing.
    if (!DisplayExpected()) {
        std::fputs(NoDisplayText(Arguments.value(0)).toLocal8Bit().constData(), stderr);
        return 1;
    }

    ProgramPath = Arguments.value(0);
    QtHandler = qInstallMessageHandler(WhileOpeningDisplay);
    QApplication Application(argc, argv);
    qInstallMessageHandler(QtHandler);
    for (const THeldMessage& Message : Held) {
        const std::string Category = Message.Category.toStdString();
        const QMessageLogContext Context(nullptr, 0, nullptr, Category.empty() ? nullptr : Category.c_str());
        qt_message_output(Message.Type, Context, Message.Text);
    }
    Held.clear();

    // The name Qt shows for the program (the executable's name, in lower case, is only its name).
    QGuiApplication::setApplicationDisplayName(ProgramTitle());
    // The desktop matches the window to its menu entry (and so to its icon) by this name; the
    // icon is compiled in, so that a build that is not installed shows it too.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvendale.Orvendale"));
    QIcon Icon;
    for (int Size : {ORVENDALE_ICON_SIZES})
        Icon.addFile(QStringLiteral(":/icons/%1x%1/org.orvendale.Orvendale.png").arg(Size), QSize(Size, Size));
    QApplication::setWindowIcon(Icon);

    TForm1 Form1(nullptr, Command.Interval);
    if (!Command.StateFile.isEmpty())
        Form1.OpenStateOrReport(Command.StateFile);
    Form1.show();
    return Application.exec();
}
