// The window's font: Tahoma where it can be had, fitted so that every caption shows whole.
#pragma once

#include <QFont>

/// The window's font, chosen once: Tahoma where fontconfig or Wine's data folder has it, else the
/// desktop's sans font; 10 pixels high, or narrower or smaller where the buttons' and check boxes'
/// captions would not fit whole in their designed sizes.
QFont WindowFont();
