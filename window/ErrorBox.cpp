// The error box: its caption, its text (long quoted texts shortened, a full stop appended) and
// its lines fitted to the window.
#include "window/ErrorBox.h"

#include "simulation/Convert.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

QString ApplicationTitle(const QString& ExecutablePath)
{
    QString Title = QFileInfo(ExecutablePath).fileName();
    const qsizetype Dot = Title.indexOf(QLatin1Char('.'));
    if (Dot >= 0)
        Title.truncate(Dot);
    const qsizetype First = (Title.size() > 1 && Title.at(0).isHighSurrogate()) ? 2 : 1;
    if (Title.size() > First)
        Title = Title.left(First) + Title.mid(First).toLower();
    return Title;
}

QString ErrorBoxText(const QString& Message)
{
    // The shortened text ends as the message does, so the full stop rule gives the same answer.
    return QString::fromStdString(MessageWithFullStop(ShortenedQuote(Message.toStdString())));
}

QString WrapText(const QString& Text, const QFont& Font, int Width)
{
    QTextOption Option;
    Option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout Layout(Text, Font);
    Layout.setTextOption(Option);
    QStringList Lines;
    Layout.beginLayout();
    for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
        Line.setLineWidth(Width);
        Lines << Text.mid(Line.textStart(), Line.textLength());
    }
    Layout.endLayout();
    return Lines.join(QLatin1Char('\n'));
}

void ShowErrorBox(QWidget* Parent, const QString& Message)
{
    QMessageBox Box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()), QString(),
                    QMessageBox::Ok, Parent);
    // The box sizes itself to its longest line and breaks lines only at spaces, so a long quoted
    // text would make it as wide as the screen; its lines are made to fit well inside the window.
    Box.setTextFormat(Qt::PlainText);
    Box.setText(WrapText(ErrorBoxText(Message), Box.font(), Parent->width() * 3 / 4));
    Box.exec();
}
