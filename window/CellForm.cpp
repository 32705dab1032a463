// TForm1: the main window with its controls and the handlers that drive the model.
#include "window/CellForm.h"
#include "window/LongTextEdit.h"
#include "window/PanelBorder.h"
#include "window/Timer.h"

#include "simulation/Convert.h"
#include "simulation/StateFile.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QTimer>

namespace {

/// The window's outer size, frame and caption included.
constexpr int OuterWidth = 800;
constexpr int OuterHeight = 468;

/// The largest grid side a state file may give the window: its picture of 4096 pixels a side
/// (64 MB) is already far more than the panel shows.
constexpr std::int32_t MaxOpenedSide = 1024;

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

} // namespace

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
    setWindowTitle(ProgramTitle());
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
    // An edit box holds whatever is typed or pasted into it, however long.
    HoldLongText(E_thresh);
    HoldLongText(E_death);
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
    DrawImage = CreateImage(ZeichenPanel->size());
    Simulation->CreateCells(Cb_rnd->isChecked(), DrawImage->Canvas());
    // Qt paints every widget through a back buffer, so the panel shows no flicker without more ado.
    Simulation->StepCount = 0;
}

TImage* TForm1::CreateImage(QSize Size)
{
    auto* Image = new TImage(ZeichenPanel);
    Image->setObjectName(QStringLiteral("DrawImage"));
    // The picture's origin is the top left pixel inside the panel's border, and it is as large as
    // the panel's outer size (or a loaded state's picture); what lies beyond the border's inner
    // edge (for the panel's size its last four columns and rows) is masked off, so the border
    // stays on top of it.
    const QRect Inside = ZeichenPanel->contentsRect();
    Image->move(Inside.topLeft());
    Image->resize(Size);
    Image->setMask(QRegion(QRect(QPoint(0, 0), Inside.size())));
    return Image;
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
        PaintPanelBorder(ZeichenPanel);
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
    ShowErrorBox(this, QString::fromStdString(Error.what()));
}

void TForm1::OpenState(const QString& Path)
{
    // The console program's reader: a file that is no state is refused after its first bytes, and
    // a grid the window does not open at its line, before a cell is read.
    const auto Openable = [](std::int32_t Cols, std::int32_t Rows) {
        if (Cols >= 1 && Rows >= 1 && Cols <= MaxOpenedSide && Rows <= MaxOpenedSide)
            return std::string();
        return QStringLiteral("a grid of %1x%2 cells; the window opens grids of 1 to %3 cells a side")
            .arg(Cols)
            .arg(Rows)
            .arg(MaxOpenedSide)
            .toStdString();
    };
    TSavedState State;
    try {
        State = ReadStateFile(QFile::encodeName(Path).toStdString(), std::int64_t(MaxOpenedSide) * MaxOpenedSide, Openable);
    } catch (const std::runtime_error& Refused) {
        throw std::runtime_error(NamedRefusal(Path.toStdString(), Refused.what()));
    }

    // Everything is built beside the running grid and takes its place only once the state is in.
    auto Loaded = std::make_unique<TSimulation>(4 * State.ColCount, 4 * State.RowCount);
    std::unique_ptr<TImage> Image(CreateImage(QSize(4 * State.ColCount, 4 * State.RowCount)));
    Loaded->CreateCells(false, Image->Canvas());
    ApplyState(State, *Loaded, Image->Canvas());
    Timer1->stop();
    delete DrawImage;
    DrawImage = Image.release();
    DrawImage->show();
    Simulation = std::move(Loaded);
    // A file that records the run that made the state sets the boxes to that run's parameters, so
    // that the run goes on as it went (the threshold with this window's decimal separator).
    if (State.Run) {
        E_thresh->setText(QString::fromStdString(ThresholdWithSeparator(*State.Run, DecimalSeparator.toStdString())));
        E_death->setText(QString::fromStdString(State.Run->DeathText));
        Cb_aging->setChecked(State.Run->Aging);
        Cb_rnd->setChecked(State.Run->Random);
    }
    SetCaption(lbl_Steps, QString::fromStdString(IntToStr(Simulation->StepCount)));
    setWindowTitle(QStringLiteral("%1 \u2013 %2").arg(QFileInfo(Path).fileName(), ProgramTitle()));
}

void TForm1::OpenStateOrReport(const QString& Path)
{
    try {
        OpenState(Path);
    } catch (const std::exception& Error) {
        // The window stays as it started, paused before the box opens as after a refused step, so
        // that no step's box (the threshold refused in a full-stop locale) covers the file's. The
        // box waits for the window to be there; "start / stop" runs on.
        Timer1->stop();
        const QString Message = QString::fromStdString(Error.what());
        QTimer::singleShot(0, this, [this, Message] { ShowErrorBox(this, Message); });
    }
}
