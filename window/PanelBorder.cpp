// The drawing panel's single border: a sunken edge of two pixels on each side.
#include "window/PanelBorder.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

void PaintPanelBorder(QWidget* Panel)
{
    // The panel's sunken edge as Qt draws it, two lines of one pixel, but in the window's own
    // units: Qt's lines stay one screen pixel thick on a scaled screen while the picture inside
    // moves with the scale, which would open a strip of window colour between them. Each inner
    // line also reaches one unit under the picture, so that however the scale rounds, the
    // picture meets the edge.
    QPainter Painter(Panel);
    const QPalette& Colours = Panel->palette();
    const int w = Panel->width();
    const int h = Panel->height();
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
