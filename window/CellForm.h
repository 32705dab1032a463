// TForm1: the main window with its controls and the handlers that drive the model. Beside it:
// the window's font (WindowFont), the panel's border (PanelBorder), the parameter boxes' long
// texts (LongTextEdit) and the error box (ErrorBox).
#pragma once

#include "cell/Canvas.h"
#include "simulation/Simulation.h"
#include "window/CommandLine.h"
#include "window/ErrorBox.h"
#include "window/WindowFont.h"

#include <exception>
#include <memory>
#include <optional>

#include <QImage>
#include <QSize>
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

    /// The picture inside ZeichenPanel, as large as the panel's outer size (or, after OpenState,
    /// as the state's grid drawn at 4 x 4 pixels a cell).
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

    /// Opens the state file at Path: the grid takes the file's size, the picture and the step
    /// counter show the saved state, and the run is paused ("start / stop" runs it on). A file that
    /// records the run that made the state (version 3) sets E_thresh, E_death, Cb_aging and Cb_rnd
    /// to that run's; one of version 1 or 2 leaves them as they are. Throws
    /// std::runtime_error "<Path>, line <n>: <reason>" (or "cannot read <Path>: <reason>") when
    /// the file is refused; nothing changes then.
    void OpenState(const QString& Path);
    /// OpenState, but a refused file leaves the grid as it started, paused (as a refused step
    /// does), and shows the reason in the error box once the event loop runs: one box, whatever
    /// the step would say.
    void OpenStateOrReport(const QString& Path);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    template <typename THandler>
    void Dispatch(THandler Handler);
    void ShowException(const std::exception& Error);
    TImage* CreateImage(QSize Size);
    void SetCaption(QLabel* Label, const QString& Caption);
    void FitOuterSize();

    bool FOuterSizeFitted = false;
};
