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
    QString Text = Message;
    const qsizetype Close = Message.lastIndexOf(QLatin1Char('\''));
    if (Message.startsWith(QLatin1Char('\'')) && Close > 0 && Close - 1 > MaxQuoted) {
        // Counted in characters, not UTF-16 units, so that no character is cut in two.
        const QList<uint> Quoted = Message.mid(1, Close - 1).toUcs4();
        if (Quoted.size() > MaxQuoted)
            Text = QLatin1Char('\'') + QString::fromUcs4(reinterpret_cast<const char32_t*>(Quoted.constData()), QuotedEnds) + QChar(0x2026) +
                   QString::fromUcs4(reinterpret_cast<const char32_t*>(Quoted.constData()) + Quoted.size() - QuotedEnds, QuotedEnds) +
                   QStringLiteral("' (%1 characters)").arg(Quoted.size()) + Message.mid(Close + 1);
    }
    // The shortened text ends as the message does, so the full stop rule gives the same answer.
    return QString::fromStdString(MessageWithFullStop(Text.toStdString()));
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
