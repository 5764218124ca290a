/*
 * Keeps one process-wide map from generated handles to window records, with parent and child
 * linked in both directions. Registering and unregistering update both ends of a link, and lookups
 * go through FindWindowRecord.
 */
#include "framework/private/qt/WindowRegistry.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace afx {
namespace {

std::unordered_map<HWND, WindowRecord>& windows()
{
    static std::unordered_map<HWND, WindowRecord> table;
    return table;
}

} // namespace

HWND RegisterWindow(CWnd* pWnd, HWND hParent, int nID)
{
    static std::uintptr_t nextHandle = 0x10000;
    // Stepped before use, so the first handle is 0x10004 and null stays free to mean no window.
    nextHandle += 4;
    HWND hWnd = reinterpret_cast<HWND>(nextHandle);
    windows()[hWnd] = WindowRecord { pWnd, hParent, nID, {} };
    if (WindowRecord* parent = FindWindowRecord(hParent))
        parent->children.push_back(hWnd);
    return hWnd;
}

void UnregisterWindow(HWND hWnd)
{
    auto found = windows().find(hWnd);
    if (found == windows().end())
        return;
    if (WindowRecord* parent = FindWindowRecord(found->second.hParent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
    }
    for (HWND child : found->second.children) {
        // Children outlive their parent's record and become parentless, not unregistered.
        if (WindowRecord* record = FindWindowRecord(child))
            record->hParent = nullptr;
    }
    // Comes last, as the loops above still read this record.
    windows().erase(found);
}

WindowRecord* FindWindowRecord(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    auto found = windows().find(hWnd);
    return found == windows().end() ? nullptr : &found->second;
}

} // namespace afx
