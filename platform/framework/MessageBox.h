#pragma once

// Message boxes: modal, each with a real nested event loop, captioned with
// the application's title and owned by the main window when there is one.
// nType combines one button set (MB_OK, MB_OKCANCEL, MB_YESNO,
// MB_YESNOCANCEL) with at most one icon (MB_ICONHAND ...); the result is the
// button chosen (IDOK, IDCANCEL, IDYES, IDNO). Escape and the close box give
// IDCANCEL, or IDOK in a box with an OK button alone; a Yes/No box can only
// be answered by its buttons.

#include "framework/Messages.h"

// nIDHelp is accepted for the contract's sake; the boxes show no Help button.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The text is the string nIDPrompt of the resource module.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
