// The error box: its caption, its text (long quoted texts shortened, a full stop appended) and
// its lines fitted to the window.
#pragma once

#include "simulation/Convert.h"

#include <QFont>
#include <QString>

class QWidget;

/// The application's title from the executable's path: the file name without its folder and without
/// everything from its first full stop on, every character after the first in lower case.
QString ApplicationTitle(const QString& ExecutablePath);

/// An error message as the error box shows it: a text quoted at its start longer than MaxQuoted
/// characters shortened in the middle (ShortenedQuote), and a full stop appended when the message's
/// last character sorts after the full stop.
QString ErrorBoxText(const QString& Message);

/// Text broken into lines (at spaces where it can, else anywhere) no wider than Width pixels in
/// Font; the lines keep every character, so removing the line breaks gives Text back.
QString WrapText(const QString& Text, const QFont& Font, int Width);

/// Shows Message in a modal error box over Parent (error icon, OK button, the application's title
/// as caption) and returns when it is closed.
void ShowErrorBox(QWidget* Parent, const QString& Message);
