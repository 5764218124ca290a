#pragma once

// The table of live windows: handle to window, parent and children. Handles
// are never reused, so a handle kept after its window is gone names nothing.

#include "framework/Types.h"

#include <vector>

class CWnd;

namespace afx {

struct WindowRecord {
    CWnd* pWnd = nullptr;
    HWND hParent = nullptr;
    int nID = 0;
    std::vector<HWND> children; // in creation order
};

HWND RegisterWindow(CWnd* pWnd, HWND hParent, int nID);
void UnregisterWindow(HWND hWnd);
WindowRecord* FindWindowRecord(HWND hWnd);

} // namespace afx
