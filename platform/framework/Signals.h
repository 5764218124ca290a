#pragma once

// The signals that ask a program to stop: SIGINT (Ctrl+C in a terminal),
// SIGTERM (kill, a service manager) and SIGHUP (the terminal went away).
// Unless the program takes them itself, each ends it as the system would,
// but only once the files a save was writing aside are gone, so that no
// half-written file is left beside the one it was to replace. A signal the
// program was started with ignored (nohup) stays ignored.

#include "framework/String.h"
#include "framework/Types.h"

class CWnd;

// From now on each of the three signals is posted to pWnd as nMsg, wParam
// the signal's number, and the program stops in its own time; a null pWnd
// gives them back their default.
void AfxPostStopSignals(CWnd* pWnd, UINT nMsg);

// The signal's name as the system writes it: "SIGTERM".
CString AfxSignalName(int nSignal);
