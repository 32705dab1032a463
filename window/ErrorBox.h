// The error box: its caption, its text (long quoted texts shortened, a full stop appended) and
// its lines fitted to the box.
#pragma once

#include "simulation/Convert.h"

#include <QFont>
#include <QString>

class QWidget;

/// The program's name as people see it: the window's title and the error box's caption. The
/// program gives it to Qt as the application's display name.
QString ProgramTitle();

/// An error message as the error box shows it: a text quoted at its start longer than MaxQuoted
/// characters shortened in the middle (ShortenedQuote), and a full stop appended when the message's
/// last character sorts after the full stop.
QString ErrorBoxText(const QString& Message);

/// Text broken into lines no wider than Width pixels in Font: after the end of a clause (", ",
/// ": ", "; ") where that fills at least half the line, else at a space, else after a / (in a
/// path), else anywhere; the lines keep every character, so removing the line breaks gives Text
/// back.
QString WrapText(const QString& Text, const QFont& Font, int Width);

/// Shows Message in a modal error box over Parent (error icon, OK button, ProgramTitle() as caption, never narrower than the caption needs) and returns when it is closed.
void ShowErrorBox(QWidget* Parent, const QString& Message);
