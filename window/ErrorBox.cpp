// The error box: its caption, its text (long quoted texts shortened, a full stop appended) and
// its lines fitted to the box.
#include "window/ErrorBox.h"

#include "simulation/Convert.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QSpacerItem>
#include <QWidget>

QString ProgramTitle()
{
    return QStringLiteral("Orvendale");
}

QString ErrorBoxText(const QString& Message)
{
    // The shortened text ends as the message does, so the full stop rule gives the same answer.
    return QString::fromStdString(MessageWithFullStop(ShortenedQuote(Message.toStdString())));
}

QString WrapText(const QString& Text, const QFont& Font, int Width)
{
    const QFontMetrics Metrics(Font);
    const auto Fits = [&](const QString& Line) { return Metrics.horizontalAdvance(Line.trimmed()) <= Width; };
    QStringList Lines;
    QString Rest = Text;
    while (!Fits(Rest)) {
        // The longest start of Rest that fits, never ending inside a surrogate pair (at least one
        // character, so that every line moves on).
        qsizetype Fit = 0;
        for (qsizetype Lower = 1, Upper = Rest.size(); Lower <= Upper;) {
            const qsizetype Middle = (Lower + Upper) / 2;
            if (Fits(Rest.left(Middle))) {
                Fit = Middle;
                Lower = Middle + 1;
            } else {
                Upper = Middle - 1;
            }
        }
        if (Fit > 0 && Rest.at(Fit - 1).isHighSurrogate())
            --Fit;
        Fit = qMax<qsizetype>(Fit, Rest.at(0).isHighSurrogate() && Rest.size() > 1 ? 2 : 1);
        // A break after a space (which the line may carry past its width); after a clause's end
        // when that fills half the line or more; in a word longer than the line (a path), after
        // its last folder that fits.
        qsizetype Cut = 0, Clause = 0, Folder = 0;
        for (qsizetype n = 1; n <= Fit && n < Rest.size(); ++n) {
            if (n > 1 && Rest.at(n - 1) == QLatin1Char('/'))
                Folder = n;
            if (Rest.at(n) == QLatin1Char(' ')) {
                Cut = n + 1;
                const QChar Before = Rest.at(n - 1);
                if ((Before == QLatin1Char(',') || Before == QLatin1Char(':') || Before == QLatin1Char(';')) &&
                    Metrics.horizontalAdvance(Rest.left(n)) * 2 >= Width)
                    Clause = n + 1;
            }
        }
        Cut = Clause ? Clause : Cut ? Cut : Folder ? Folder : Fit;
        Lines << Rest.left(Cut);
        Rest = Rest.mid(Cut);
    }
    Lines << Rest;
    return Lines.join(QLatin1Char('\n'));
}

void ShowErrorBox(QWidget* Parent, const QString& Message)
{
    const QString Title = ProgramTitle();
    QMessageBox Box(QMessageBox::Critical, Title, QString(), QMessageBox::Ok, Parent);
    Box.setTextFormat(Qt::PlainText);
    // The box grows to its longest line up to a limit of its own (half the screen, at most 500
    // pixels); a longer line makes it break every line again wherever that limit falls, in the
    // middle of a path or a clause. So the lines are broken here, within what the limit leaves
    // beside the icon. The frame's caption is not the box's to measure: a narrow box would show it
    // cut short, so the box is kept as wide as the caption in a bold font with room for the
    // frame's buttons.
    QFont Bold = Box.font();
    Bold.setBold(true);
    const int CaptionWidth = QFontMetrics(Bold).horizontalAdvance(Title) + 8 * QFontMetrics(Bold).height();
    const int Limit = qMin(Parent->screen()->availableGeometry().width() / 2, 500);
    int Beside = 0;
    if (const auto* Label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        Beside = Box.layout()->totalMinimumSize().width() - Label->minimumSizeHint().width();
    Box.setText(WrapText(ErrorBoxText(Message), Box.font(), qMax(Limit - Beside, CaptionWidth)));
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout()))
        Grid->addItem(new QSpacerItem(CaptionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), Grid->rowCount(), 0, 1,
                      Grid->columnCount());
    Box.exec();
}
