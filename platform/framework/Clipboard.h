#pragma once

// The clipboard as text, for a command that copies what it shows (the
// certificates of a connection, as PEM).

#include "framework/String.h"

// Puts the text on the clipboard for any program to paste; CR LF and LF
// alike break its lines. FALSE when there is no clipboard.
BOOL AfxSetClipboardText(LPCTSTR lpszText);
// The clipboard's text, its line breaks as LF; empty when it holds none.
CString AfxGetClipboardText();
