/*
 * Routes messages and commands to handlers listed in static tables, each chained to its base
 * class's table. A lookup tries a per-thread cache first and walks the chain only when the slot
 * holds another key; OnCmdMsg then either runs the handler found or, given a place for it, just
 * reports it. DoUpdate uses both ways: it runs the update handler, then may ask whether the
 * command itself has a handler to decide if the item is enabled.
 */
#include "framework/CmdTarget.h"

#include <QApplication>
#include <QCursor>

#include <cstddef>
#include <cstdint>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// The root of the chain: with no base map and only the terminating entry, it lets a search that
// gets this far end empty.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = { { 0, 0, 0, 0, nullptr } };
    static const AFX_MSGMAP map = { nullptr, entries };
    return &map;
}

namespace {

const AFX_MSGMAP_ENTRY* SearchEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID)
{
    // A class's own entries are tried before its base's, so a derived handler wins; a null pfn
    // ends each table.
    for (; pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = pMap->lpEntries; entry->pfn; ++entry) {
            if (entry->nMessage != nMessage)
                continue;
            if (nMessage != WM_COMMAND)
                return entry;
            // An entry with nID 100 and nLastID 109 takes ID 105 but not 110.
            if (entry->nCode == nCode && nID >= entry->nID && nID <= entry->nLastID)
                return entry;
        }
    }
    return nullptr;
}

// What the last searches found, misses included: a map is a table fixed when
// the program is built, so an answer stays true. Most of the messages an edit
// control is sent have no entry and would walk the whole chain of maps every
// time, and a flood sends several for each append.
struct FoundEntry {
    const AFX_MSGMAP* pMap = nullptr;
    UINT nMessage = 0;
    UINT nCode = 0;
    UINT nID = 0;
    const AFX_MSGMAP_ENTRY* pEntry = nullptr;
};
constexpr std::size_t kFoundEntries = 256;
thread_local FoundEntry t_found[kFoundEntries];

std::size_t FoundSlot(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID)
{
    std::size_t hash = reinterpret_cast<std::uintptr_t>(pMap) >> 4;
    for (UINT part : { nMessage, nCode, nID })
        hash = hash * 31 + part;
    return (hash ^ (hash >> 11)) % kFoundEntries;
}

} // namespace

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID)
{
    // A message that is no command is found by its number alone.
    if (nMessage != WM_COMMAND)
        nCode = nID = 0;
    FoundEntry& found = t_found[FoundSlot(pMap, nMessage, nCode, nID)];
    // Different keys can share a slot, so the whole key is compared and a mismatch overwrites the
    // older answer. A null pEntry under a matching key is a remembered miss, not an empty slot.
    if (found.pMap != pMap || found.nMessage != nMessage || found.nCode != nCode || found.nID != nID)
        found = { pMap, nMessage, nCode, nID, SearchEntry(pMap, nMessage, nCode, nID) };
    return found.pEntry;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!entry)
        return FALSE;
    if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        pHandlerInfo->pEntry = entry;
        return TRUE;
    }
    entry->pfn(this, nID, reinterpret_cast<LPARAM>(pExtra));
    return TRUE;
}

void CCmdTarget::BeginWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CCmdTarget::EndWaitCursor()
{
    // Qt stacks override cursors, so each call undoes one BeginWaitCursor; a surplus call does
    // nothing.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void CCmdUI::Enable(BOOL)
{
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int)
{
}

void CCmdUI::SetRadio(BOOL bOn)
{
    SetCheck(bOn ? 1 : 0);
}

void CCmdUI::SetText(LPCTSTR)
{
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler)
{
    if (m_nID == 0)
        return TRUE;
    m_bEnableChanged = FALSE;
    BOOL bResult = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    // An override of Enable has to set m_bEnableChanged, or this fallback would replace the update
    // handler's choice.
    if (bDisableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info;
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return bResult;
}

void CTestCmdUI::Enable(BOOL bOn)
{
    m_bEnabled = bOn;
    m_bEnableChanged = TRUE;
}

void CTestCmdUI::SetCheck(int nCheck)
{
    m_nCheck = nCheck;
}

void CTestCmdUI::SetRadio(BOOL bOn)
{
    m_nCheck = bOn ? 1 : 0;
}

void CTestCmdUI::SetText(LPCTSTR)
{
}
