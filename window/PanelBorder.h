// The drawing panel's single border: a sunken edge of two pixels on each side.
#pragma once

class QWidget;

/// Paints Panel's sunken edge (dark and light outer lines, shadow and midlight inner ones) in the
/// panel's own units, so that it meets the picture inside on a scaled screen too. Call from the
/// panel's paint event.
void PaintPanelBorder(QWidget* Panel);
