// The parameter boxes' handling of long texts: a box holds whatever is typed or pasted into it up
// to the first line break, however long, and large edits go past the box's undo history.
#pragma once

class QKeyEvent;
class QLineEdit;

/// Lets Edit hold a text of any length (Qt would cut it at 32767 characters and so read another
/// number than the one the person entered) and keep only the first line of what is typed or
/// pasted into it.
void HoldLongText(QLineEdit* Edit);

/// Handles a key press in Edit that would paste or remove many characters at once (4096 or more)
/// as the box itself would, but without undo; true when the key has had its whole effect. Call
/// from an event filter on the box.
bool LargeEditKey(QLineEdit* Edit, const QKeyEvent* Key);
