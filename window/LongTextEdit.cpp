// The parameter boxes' handling of long texts: a box holds whatever is typed or pasted into it up
// to the first line break, however long, and large edits go past the box's undo history.
#include "window/LongTextEdit.h"

#include <algorithm>
#include <limits>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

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

void HoldLongText(QLineEdit* Edit)
{
    Edit->setMaxLength(std::numeric_limits<int>::max());
    Edit->setValidator(new TFirstLine(Edit));
}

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
