// Start-up: the application object, the main window Form1 and the event loop until it closes.
#include "window/CellForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication Application(argc, argv);
    TForm1 Form1;
    Form1.show();
    return Application.exec();
}
