/*
 * Keeps a bounded list of file paths, newest first, and carries it to and from the application's
 * profile. ReadList replaces the list in memory with the stored one, Add and Remove change only
 * memory, and changes reach the profile when WriteList runs.
 */
#include "framework/private/RecentFileList.h"

#include "framework/WinApp.h"

#include <algorithm>

namespace {

constexpr LPCTSTR kSection = "Recent File List";

CString EntryName(int nIndex)
{
    CString entry;
    entry.Format("File%d", nIndex + 1);
    return entry;
}

} // namespace

CRecentFileList::CRecentFileList(int nSize)
    : m_nSize(nSize)
{
}

void CRecentFileList::Add(LPCTSTR lpszPathName)
{
    // Copied before the erase, so a pointer into one of the list's own entries can be passed in.
    CString path(lpszPathName);
    std::erase(m_names, path);
    m_names.insert(m_names.begin(), path);
    // With a limit of 4, a fifth path pushes out the oldest.
    if (GetSize() > m_nSize)
        m_names.resize(static_cast<size_t>(m_nSize));
}

void CRecentFileList::Remove(int nIndex)
{
    if (nIndex >= 0 && nIndex < GetSize())
        m_names.erase(m_names.begin() + nIndex);
}

CString CRecentFileList::GetMenuText(int nIndex) const
{
    CString text;
    // The index is not checked here. For index 0, the path "a&b" gives "&1 a&&b".
    text.Format("&%d ", nIndex + 1);
    const CString& path = m_names[static_cast<size_t>(nIndex)];
    for (int i = 0; i < path.GetLength(); ++i) {
        if (path[i] == '&')
            text += '&';
        text += path[i];
    }
    return text;
}

void CRecentFileList::ReadList()
{
    m_names.clear();
    CWinApp* pApp = AfxGetApp();
    for (int i = 0; pApp && i < m_nSize; ++i) {
        CString path = pApp->GetProfileString(kSection, EntryName(i), "");
        // Empty slots are skipped, so the entries after a gap move up.
        if (!path.IsEmpty())
            m_names.push_back(path);
    }
}

void CRecentFileList::WriteList() const
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return;
    // One update, so that another instance never reads half a list.
    std::vector<CString> entries;
    // These strings must outlive the write, since values holds bare pointers to them.
    for (int i = 0; i < m_nSize; ++i)
        entries.push_back(EntryName(i));
    std::vector<std::pair<LPCTSTR, LPCTSTR>> values;
    // Every slot up to the limit is passed, those past the list's end with a null value.
    for (int i = 0; i < m_nSize; ++i)
        values.emplace_back(
            entries[static_cast<size_t>(i)], i < GetSize() ? m_names[static_cast<size_t>(i)].GetString() : nullptr);
    pApp->WriteProfileStrings(kSection, values);
}
