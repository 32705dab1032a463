// TForm1: the main window with its controls, the handlers that drive the model, and the error box.
#pragma once

#include "cell/Canvas.h"
#include "simulation/Simulation.h"
#include "window/CommandLine.h"

#include <exception>
#include <memory>
#include <optional>

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TTimer;

/// A picture control: an off-screen canvas of the control's size, shown as it is, pixel for pixel.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* Parent);

    /// The canvas the cells draw on: created white on first use, at the control's size at that
    /// moment (0xFFRRGGBB pixels, row-major). Repaint with update() after drawing.
    TCanvas& Canvas();

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    std::optional<TCanvas> FCanvas;
    /// A view onto FCanvas's pixels, no copy; valid because the canvas never reallocates.
    QImage FView;
};

/// The main window: the drawing panel with the picture of the grid, the two buttons, the two
/// parameter boxes, the two check boxes, the step counter and the timer that runs the steps.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    /// Creates the controls with their designed places and values, then runs FormCreate; the run
    /// starts as soon as the event loop runs, one step per tick of Timer1 every Interval ms.
    explicit TForm1(QWidget* Parent = nullptr, int Interval = DefaultInterval);
    /// Runs FormDestroy.
    ~TForm1() override;

    /// The controls, in the window's declaration order; each answers to its own name (objectName).
    QFrame* ZeichenPanel = nullptr;
    TTimer* Timer1 = nullptr;
    QLabel* lbl_Steps = nullptr;
    QPushButton* B_setup = nullptr;
    QLabel* lbl_timesteps = nullptr;
    QPushButton* B_stop = nullptr;
    QLineEdit* E_thresh = nullptr;
    QLabel* Lbl_Prob = nullptr;
    QCheckBox* Cb_rnd = nullptr;
    QLabel* Lbl_death = nullptr;
    QLineEdit* E_death = nullptr;
    QCheckBox* Cb_aging = nullptr;

    /// The picture inside ZeichenPanel, as large as the panel's outer size.
    TImage* DrawImage = nullptr;
    /// The grid (Cells, NextPotential, ColCount, RowCount) and StepCount.
    std::unique_ptr<TSimulation> Simulation;
    /// The regional decimal separator the threshold is read with.
    QString DecimalSeparator;

    /// Sizes the grid from the panel, creates DrawImage, creates the cells with a first set-up and
    /// sets StepCount to 0.
    void FormCreate(QObject* Sender);
    /// One step of the model with the current parameters; stops Timer1 at the death age.
    /// Throws std::runtime_error when a parameter is wrong, before anything changes.
    void Timer1Timer(QObject* Sender);
    /// "new Setup": StepCount 0, a new set-up, and the run (re)started.
    void B_setupClick(QObject* Sender);
    /// "start / stop": pauses a running run, resumes a paused one.
    void B_stopClick(QObject* Sender);
    /// Releases DrawImage, then ZeichenPanel.
    void FormDestroy(QObject* Sender);

    /// Reads the decimal separator of the regional settings, a full stop when there is none.
    void ReadDecimalSeparator();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    template <typename THandler>
    void Dispatch(THandler Handler);
    void ShowException(const std::exception& Error);
    void CreateImage();
    void PaintPanelBorder();
    void SetCaption(QLabel* Label, const QString& Caption);
    void FitOuterSize();

    bool FOuterSizeFitted = false;
};

/// The window's font, chosen once: Tahoma where fontconfig or Wine's data folder has it, else the
/// desktop's sans font; 10 pixels high, or narrower or smaller where the buttons' and check boxes'
/// captions would not fit whole in their designed sizes.
QFont WindowFont();

/// The application's title from the executable's path: the file name without its folder and without
/// everything from its first full stop on, every character after the first in lower case.
QString ApplicationTitle(const QString& ExecutablePath);

/// The longest quoted text, in characters, that the error box shows whole; a longer one keeps its
/// first and last QuotedEnds characters around an ellipsis, followed by its length.
constexpr int MaxQuoted = 300;
constexpr int QuotedEnds = 120;

/// An error message as the error box shows it: a text quoted at its start longer than MaxQuoted
/// characters shortened in the middle, and a full stop appended when the message's last character
/// sorts after the full stop.
QString ErrorBoxText(const QString& Message);

/// Text broken into lines (at spaces where it can, else anywhere) no wider than Width pixels in
/// Font; the lines keep every character, so removing the line breaks gives Text back.
QString WrapText(const QString& Text, const QFont& Font, int Width);
