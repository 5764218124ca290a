#pragma once

// What the help window shows, for tests. Nothing in the application calls
// these.

#include "framework/String.h"
#include "framework/Types.h"

// The help context of the topic shown; 0 while the help window is not up.
DWORD AfxHelpContextShown();
// The topic shown, as plain text.
CString AfxHelpTextShown();
// Clicks, with the mouse, the link whose text is lpszText in the topic
// shown; FALSE when the topic has no such link.
BOOL AfxHelpClickLink(LPCTSTR lpszText);
