// TForm1: the main window with its controls, the handlers that drive the model, and the error box.
#include "window/CellForm.h"
#include "window/Timer.h"

#include "simulation/Convert.h"
#include "simulation/Run.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QValidator>

namespace {

/// The window's outer size, frame and caption included.
constexpr int OuterWidth = 800;
constexpr int OuterHeight = 468;

/// The window's font is Tahoma with a character height of 10 pixels.
constexpr int FontPixels = 10;
const char* const Tahoma = "Tahoma";

/// The captions that a control shows inside its own bounds, each with the control's kind and
/// designed size: a fallback font must fit them there, or the style cuts them off.
struct TCaptionRoom {
    const char* Caption;
    QStyle::SubElement Contents;
    QSize Size;
};
const TCaptionRoom CaptionRooms[] = {
    {"new Setup", QStyle::SE_PushButtonContents, {75, 25}},
    {"start / stop", QStyle::SE_PushButtonContents, {75, 25}},
    {"random distributed cells", QStyle::SE_CheckBoxContents, {129, 17}},
    {"activate aging", QStyle::SE_CheckBoxContents, {129, 17}},
};

bool CaptionsFit(const QFont& Font)
{
    const QFontMetrics Metrics(Font);
    for (const TCaptionRoom& Room : CaptionRooms) {
        QStyleOptionButton Option;
        Option.rect = QRect(QPoint(0, 0), Room.Size);
        Option.fontMetrics = Metrics;
        Option.text = QString::fromUtf8(Room.Caption);
        const QRect Contents = QApplication::style()->subElementRect(Room.Contents, &Option);
        if (Metrics.horizontalAdvance(Option.text) > Contents.width())
            return false;
    }
    return true;
}

/// Whether a Tahoma can be had: one that fontconfig knows (the system's font folders, ~/.fonts),
/// else Wine's, which Debian's fonts-wine puts outside the font search path, in Wine's data folder.
bool TahomaInstalled()
{
    const QString Family = QString::fromUtf8(Tahoma);
    if (QFontDatabase::families().contains(Family))
        return true;
    for (const QString& File :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("wine/fonts/tahoma.ttf")))
        if (QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(File)).contains(Family))
            return true;
    return false;
}

/// Family at the designed height if it fits every caption, else narrower faces of it, then
/// smaller sizes: the first in that order that fits. Tahoma fits as designed, but the desktop's
/// sans font where there is no Tahoma, or Tahoma under another font rendering, may not.
QFont FittingFont(QFont Font)
{
    for (int Pixels = FontPixels; Pixels > 6; --Pixels)
        for (int Stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
            Font.setPixelSize(Pixels);
            Font.setStretch(Stretch);
            if (CaptionsFit(Font))
                return Font;
        }
    return Font;
}

/// Names a control and puts it at its place in its parent's client area.
template <typename TControl>
TControl* Place(TControl* Control, const char* Name, QRect Geometry)
{
    Control->setObjectName(QString::fromUtf8(Name));
    Control->setGeometry(Geometry);
    return Control;
}

/// A label fits its width to its caption: a right-justified one keeps its right edge, any other its
/// left edge.
void AutoSize(QLabel* Label)
{
    const QRect Old = Label->geometry();
    const int Width = Label->sizeHint().width();
    const int Left = (Label->alignment() & Qt::AlignRight) ? Old.x() + Old.width() - Width : Old.x();
    Label->setGeometry(Left, Old.y(), Width, Old.height());
}

/// A label at its designed place, sized to its caption.
QLabel* NewLabel(QWidget* Parent, const char* Name, const char* Caption, Qt::Alignment Alignment, QRect Geometry)
{
    auto* Label = Place(new QLabel(QString::fromUtf8(Caption), Parent), Name, Geometry);
    Label->setTextFormat(Qt::PlainText);
    Label->setAlignment(Alignment | Qt::AlignTop);
    AutoSize(Label);
    return Label;
}

/// Where Text's first line break (CR or LF) is, or its length when it has none.
qsizetype FirstBreak(const QString& Text)
{
    qsizetype Break = 0;
    while (Break < Text.size() && Text.at(Break) != QLatin1Char('\n') && Text.at(Break) != QLatin1Char('\r'))
        ++Break;
    return Break;
}

/// An edit of at least this many characters at once goes past the edit box's undo history: Qt
/// records about 20 bytes per character pasted or deleted and keeps that memory while the box
/// lives (some 40 MB for pasting and then replacing a text of a million characters).
constexpr qsizetype LargeEdit = 4096;

/// Puts Insert in place of the box's selection (or at its cursor) as one edit without undo.
void ReplaceSelection(QLineEdit* Edit, const QString& Insert)
{
    const int Start = Edit->hasSelectedText() ? Edit->selectionStart() : Edit->cursorPosition();
    QString Text = Edit->text();
    Text.replace(Start, Edit->selectionLength(), Insert);
    Edit->setText(Text);
    Edit->setCursorPosition(int(Start + Insert.size()));
}

/// Handles a key press in an edit box that would paste or remove LargeEdit characters or more,
/// as the box itself would, but without undo; true when the key has had its whole effect.
bool LargeEditKey(QLineEdit* Edit, const QKeyEvent* Key)
{
    if (Key->matches(QKeySequence::Paste)) {
        QString Pasted = QGuiApplication::clipboard()->text();
        Pasted.truncate(FirstBreak(Pasted));
        if (Pasted.size() < LargeEdit && Edit->selectionLength() < LargeEdit)
            return false;
        ReplaceSelection(Edit, Pasted);
        return true;
    }
    if (Edit->selectionLength() < LargeEdit)
        return false;
    if (Key->matches(QKeySequence::Cut) || Key->matches(QKeySequence::Delete) || Key->key() == Qt::Key_Backspace ||
        Key->key() == Qt::Key_Delete) {
        if (Key->matches(QKeySequence::Cut))
            QGuiApplication::clipboard()->setText(Edit->selectedText());
        ReplaceSelection(Edit, QString());
        return true;
    }
    // A character typed over the selection: the selection goes first, then the box types it.
    const QString Typed = Key->text();
    if (!Typed.isEmpty() && Typed.at(0).isPrint() && !(Key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        ReplaceSelection(Edit, QString());
    return false;
}

/// A one-line edit box takes what is typed or pasted into it up to the first line break, as a
/// value copied from a spreadsheet cell or a terminal brings one along.
class TFirstLine : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& Input, int& Cursor) const override
    {
        const qsizetype Break = FirstBreak(Input);
        if (Break < Input.size()) {
            // The text held no break before this edit, so the break came with what was just put in,
            // which ends at the cursor: what came before the break and what follows the cursor stay.
            const qsizetype After = std::max<qsizetype>(Cursor, Break);
            Input = Input.left(Break) + Input.mid(After);
            Cursor = int(Break);
        }
        return Acceptable;
    }
};

} // namespace

QFont WindowFont()
{
    static const QFont Font = FittingFont(TahomaInstalled() ? QFont(QString::fromUtf8(Tahoma))
                                                            : QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    return Font;
}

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

TImage::TImage(QWidget* Parent) : QWidget(Parent)
{
    // The picture covers the whole control, so nothing needs erasing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TCanvas& TImage::Canvas()
{
    if (!FCanvas) {
        FCanvas.emplace(width(), height());
        FView = QImage(reinterpret_cast<const uchar*>(FCanvas->Pixels.data()), FCanvas->Width(), FCanvas->Height(),
                       FCanvas->Width() * int(sizeof(std::uint32_t)), QImage::Format_RGB32);
    }
    return *FCanvas;
}

void TImage::paintEvent(QPaintEvent* Event)
{
    QPainter Painter(this);
    if (FView.isNull())
        Painter.fillRect(Event->rect(), palette().window());
    else
        Painter.drawImage(Event->rect().topLeft(), FView, Event->rect());
}

template <typename THandler>
void TForm1::Dispatch(THandler Handler)
{
    // No exception may leave a Qt slot. An error pauses the run before the box opens, so a bad
    // parameter is reported once and can be corrected; "start / stop" resumes.
    try {
        Handler();
    } catch (const std::exception& Error) {
        Timer1->stop();
        ShowException(Error);
    }
}

TForm1::TForm1(QWidget* Parent, int Interval) : QWidget(Parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvendale"));
    setFont(WindowFont());
    move(0, 0);
    // Qt sizes a window by its client area; FitOuterSize gives the frame's share back once the
    // window manager has framed the window. Where nothing frames it, client and outer size agree.
    resize(OuterWidth, OuterHeight);

    ZeichenPanel = Place(new QFrame(this), "ZeichenPanel", QRect(8, 9, 404, 404));
    // A sunken edge of two pixels on each side, as the single border of a panel shows on Windows;
    // PaintPanelBorder draws it.
    ZeichenPanel->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    ZeichenPanel->installEventFilter(this);

    Timer1 = new TTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(Interval);

    lbl_Steps = NewLabel(this, "lbl_Steps", "lbl_Steps", Qt::AlignLeft, QRect(670, 80, 39, 12));
    B_setup = Place(new QPushButton(QStringLiteral("new Setup"), this), "B_setup", QRect(526, 8, 75, 25));
    lbl_timesteps = NewLabel(this, "lbl_timesteps", "Timesteps:", Qt::AlignRight, QRect(616, 80, 47, 12));
    B_stop = Place(new QPushButton(QStringLiteral("start / stop"), this), "B_stop", QRect(444, 8, 75, 25));
    E_thresh = Place(new QLineEdit(QStringLiteral("0,5"), this), "E_thresh", QRect(574, 48, 27, 20));
    Lbl_Prob = NewLabel(this, "Lbl_Prob", "Development Threshold :", Qt::AlignRight, QRect(453, 52, 114, 12));
    Cb_rnd = Place(new QCheckBox(QStringLiteral("random distributed cells"), this), "Cb_rnd", QRect(616, 8, 129, 17));
    Cb_rnd->setChecked(false);
    Lbl_death = NewLabel(this, "Lbl_death", "die with age :", Qt::AlignRight, QRect(506, 76, 61, 12));
    E_death = Place(new QLineEdit(QStringLiteral("80"), this), "E_death", QRect(574, 72, 27, 20));
    Cb_aging = Place(new QCheckBox(QStringLiteral("activate aging"), this), "Cb_aging", QRect(616, 24, 129, 17));
    Cb_aging->setChecked(true);
    // An edit box holds whatever is typed or pasted into it, however long; Qt's default would cut
    // it at 32767 characters and so read another number than the one the person entered.
    E_thresh->setMaxLength(std::numeric_limits<int>::max());
    E_death->setMaxLength(std::numeric_limits<int>::max());
    E_thresh->setValidator(new TFirstLine(E_thresh));
    E_death->setValidator(new TFirstLine(E_death));
    E_thresh->installEventFilter(this);
    E_death->installEventFilter(this);

    // The panel takes no focus; Tab walks the other controls in this order.
    setTabOrder(B_setup, B_stop);
    setTabOrder(B_stop, E_thresh);
    setTabOrder(E_thresh, Cb_rnd);
    setTabOrder(Cb_rnd, E_death);
    setTabOrder(E_death, Cb_aging);
    // A focused button is pressed by Enter as well as by Space.
    B_setup->installEventFilter(this);
    B_stop->installEventFilter(this);

    ReadDecimalSeparator();

    connect(Timer1, &TTimer::timeout, this, [this] { Dispatch([this] { Timer1Timer(Timer1); }); });
    connect(B_setup, &QPushButton::clicked, this, [this] { Dispatch([this] { B_setupClick(B_setup); }); });
    connect(B_stop, &QPushButton::clicked, this, [this] { Dispatch([this] { B_stopClick(B_stop); }); });

    Dispatch([this] { FormCreate(this); });
    // The timer is enabled from the start: the run begins as soon as the event loop runs.
    Timer1->start();
}

TForm1::~TForm1()
{
    FormDestroy(this);
}

void TForm1::FormCreate(QObject*)
{
    Simulation = std::make_unique<TSimulation>(ZeichenPanel->width(), ZeichenPanel->height());
    CreateImage();
    Simulation->CreateCells(Cb_rnd->isChecked(), DrawImage->Canvas());
    // Qt paints every widget through a back buffer, so the panel shows no flicker without more ado.
    Simulation->StepCount = 0;
}

void TForm1::CreateImage()
{
    DrawImage = new TImage(ZeichenPanel);
    DrawImage->setObjectName(QStringLiteral("DrawImage"));
    // The picture's origin is the top left pixel inside the panel's border, and it is as large as
    // the panel's outer size; what lies beyond the border's inner edge (its last four columns and
    // rows) is masked off, so the border stays on top of it.
    const QRect Inside = ZeichenPanel->contentsRect();
    DrawImage->move(Inside.topLeft());
    DrawImage->resize(ZeichenPanel->width(), ZeichenPanel->height());
    DrawImage->setMask(QRegion(QRect(QPoint(0, 0), Inside.size())));
}

void TForm1::Timer1Timer(QObject*)
{
    TStepInput Input;
    Input.ThreshText = E_thresh->text().toStdString();
    Input.DeathText = E_death->text().toStdString();
    Input.Aging = Cb_aging->isChecked();
    Input.DecimalSeparator = DecimalSeparator.toStdString();
    const TStepResult Result = Simulation->Step(Input, DrawImage->Canvas());
    SetCaption(lbl_Steps, QString::fromStdString(IntToStr(Result.StepCount)));
    if (Result.StopTimer)
        Timer1->stop();
    DrawImage->update();
}

void TForm1::B_setupClick(QObject*)
{
    Simulation->StepCount = 0;
    Simulation->ResetCells(Cb_rnd->isChecked(), DrawImage->Canvas());
    if (!Timer1->isActive())
        Timer1->start();
    DrawImage->update();
}

void TForm1::B_stopClick(QObject*)
{
    if (Timer1->isActive())
        Timer1->stop();
    else
        Timer1->start();
}

void TForm1::FormDestroy(QObject*)
{
    delete DrawImage;
    DrawImage = nullptr;
    delete ZeichenPanel;
    ZeichenPanel = nullptr;
}

void TForm1::ReadDecimalSeparator()
{
    DecimalSeparator = QLocale::system().decimalPoint();
    if (DecimalSeparator.isEmpty())
        DecimalSeparator = QStringLiteral(".");
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == ZeichenPanel && Event->type() == QEvent::Paint) {
        PaintPanelBorder();
        return true;
    }
    if (Event->type() == QEvent::KeyPress && (Watched == E_thresh || Watched == E_death))
        return LargeEditKey(static_cast<QLineEdit*>(Watched), static_cast<QKeyEvent*>(Event));
    if (Event->type() == QEvent::KeyPress && (Watched == B_setup || Watched == B_stop)) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        const bool Enter = Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter;
        if (Enter && (Key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            static_cast<QPushButton*>(Watched)->click();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TForm1::PaintPanelBorder()
{
    // The panel's sunken edge as Qt draws it, two lines of one pixel, but in the window's own
    // units: Qt's lines stay one screen pixel thick on a scaled screen while the picture inside
    // moves with the scale, which would open a strip of window colour between them. Each inner
    // line also reaches one unit under the picture, so that however the scale rounds, the
    // picture meets the edge.
    QPainter Painter(ZeichenPanel);
    const QPalette& Colours = ZeichenPanel->palette();
    const int w = ZeichenPanel->width();
    const int h = ZeichenPanel->height();
    const QColor Outer1 = Colours.dark().color(), Outer2 = Colours.light().color();
    const QColor Inner1 = Colours.shadow().color(), Inner2 = Colours.midlight().color();
    Painter.fillRect(1, 1, w - 3, 2, Inner1);
    Painter.fillRect(1, 1, 2, h - 3, Inner1);
    Painter.fillRect(1, h - 3, w - 2, 2, Inner2);
    Painter.fillRect(w - 3, 1, 2, h - 2, Inner2);
    // Where the lines meet, they overlap as Qt draws them: top and left first, each line up to
    // one pixel short of the far corner.
    Painter.fillRect(1, 1, w - 3, 1, Inner1);
    Painter.fillRect(1, 1, 1, h - 3, Inner1);
    Painter.fillRect(1, h - 2, w - 2, 1, Inner2);
    Painter.fillRect(w - 2, 1, 1, h - 2, Inner2);
    Painter.fillRect(0, 0, w - 1, 1, Outer1);
    Painter.fillRect(0, 0, 1, h - 1, Outer1);
    Painter.fillRect(0, h - 1, w, 1, Outer2);
    Painter.fillRect(w - 1, 0, 1, h, Outer2);
}

void TForm1::changeEvent(QEvent* Event)
{
    if (Event->type() == QEvent::LocaleChange)
        ReadDecimalSeparator();
    QWidget::changeEvent(Event);
}

void TForm1::moveEvent(QMoveEvent* Event)
{
    FitOuterSize();
    QWidget::moveEvent(Event);
}

void TForm1::showEvent(QShowEvent* Event)
{
    FitOuterSize();
    QWidget::showEvent(Event);
}

void TForm1::FitOuterSize()
{
    // Once a window manager has put its frame around the window (it moves the client area then),
    // the client area shrinks by the frame so that the outer size stays 800 x 468. This happens
    // once, before the person can have resized the window.
    if (FOuterSizeFitted || !isVisible())
        return;
    const QSize Frame = frameGeometry().size() - geometry().size();
    if (Frame.width() <= 0 && Frame.height() <= 0)
        return;
    FOuterSizeFitted = true;
    resize(OuterWidth - Frame.width(), OuterHeight - Frame.height());
}

void TForm1::SetCaption(QLabel* Label, const QString& Caption)
{
    Label->setText(Caption);
    AutoSize(Label);
}

void TForm1::ShowException(const std::exception& Error)
{
    QMessageBox Box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()), QString(),
                    QMessageBox::Ok, this);
    // The box sizes itself to its longest line and breaks lines only at spaces, so a long quoted
    // text would make it as wide as the screen; its lines are made to fit well inside the window.
    Box.setTextFormat(Qt::PlainText);
    Box.setText(WrapText(ErrorBoxText(QString::fromStdString(Error.what())), Box.font(), width() * 3 / 4));
    Box.exec();
}
