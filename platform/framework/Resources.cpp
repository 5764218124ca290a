/*
 * Answers look-ups by identifier from the single resource module that g_hResources points to. The
 * finders search the module's tables and return pointers into its own data, so the module must
 * outlive whatever callers keep. Until AfxSetResourceHandle supplies a module, they return null.
 */
#include "framework/Resources.h"

#include "framework/String.h"
#include "framework/private/qt/Convert.h"

namespace {

HINSTANCE g_hResources = nullptr;

// Scans in table order, so the first of duplicate identifiers wins; with a count of 0 items is
// never read and may be null.
template <class T> const T* findById(const T* items, int count, UINT nID)
{
    for (int i = 0; i < count; ++i) {
        if (items[i].nID == nID)
            return &items[i];
    }
    return nullptr;
}

} // namespace

void AfxSetResourceHandle(HINSTANCE hInstResource)
{
    g_hResources = hInstResource;
}

HINSTANCE AfxGetResourceHandle()
{
    return g_hResources;
}

LPCSTR AfxFindString(UINT nID)
{
    if (!g_hResources)
        return nullptr;
    const RESOURCE_STRING* found = findById(g_hResources->pStrings, g_hResources->nStringCount, nID);
    return found ? found->lpszText : nullptr;
}

const MENU_RESOURCE* AfxFindMenu(UINT nID)
{
    return g_hResources ? findById(g_hResources->pMenus, g_hResources->nMenuCount, nID) : nullptr;
}

HACCEL AfxFindAccelerators(UINT nID)
{
    return g_hResources ? findById(g_hResources->pAccelerators, g_hResources->nAcceleratorCount, nID) : nullptr;
}

const DIALOG_RESOURCE* AfxFindDialog(UINT nID)
{
    return g_hResources ? findById(g_hResources->pDialogs, g_hResources->nDialogCount, nID) : nullptr;
}

const ICON_RESOURCE* AfxFindIcon(UINT nID)
{
    return g_hResources ? findById(g_hResources->pIcons, g_hResources->nIconCount, nID) : nullptr;
}

const HELP_TOPIC* AfxFindHelpTopic(DWORD dwContext)
{
    if (!g_hResources)
        return nullptr;
    for (int i = 0; i < g_hResources->nHelpTopicCount; ++i) {
        if (g_hResources->pHelpTopics[i].dwContext == dwContext)
            return &g_hResources->pHelpTopics[i];
    }
    return nullptr;
}

BOOL AfxExtractSubString(CString& rString, LPCSTR lpszFullString, int iSubString, char chSep)
{
    // Emptied first, so that a FALSE result leaves no old text behind.
    rString.Empty();
    if (!lpszFullString)
        return FALSE;
    CString full(lpszFullString);
    int start = 0;
    // Each pass steps over one separator: in "a\nb\nc", index 1 moves start to 2, and the next
    // separator at 3 bounds "b".
    for (int i = 0; i < iSubString; ++i) {
        int sep = full.Find(chSep, start);
        if (sep < 0)
            return FALSE;
        start = sep + 1;
    }
    int end = full.Find(chSep, start);
    // The last substring has no separator after it and runs to the end.
    rString = end < 0 ? full.Mid(start) : full.Mid(start, end - start);
    return TRUE;
}

BOOL AfxWriteIconFile(UINT nID, int nSize, LPCSTR lpszPath)
{
    QImage image = afx::iconImage(nID, nSize);
    // The format is named outright, so the path's extension does not choose it.
    return !image.isNull() && image.save(afx::toQPath(lpszPath), "PNG");
}
