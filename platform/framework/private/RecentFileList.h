#pragma once

// The recent-file list: the paths of the documents opened or saved last,
// the newest first, kept in the application profile under
// [Recent File List] as File1, File2 ...

#include "framework/String.h"

#include <vector>

class CRecentFileList {
public:
    explicit CRecentFileList(int nSize);

    // Puts a path at the front; a path already in the list moves there.
    void Add(LPCTSTR lpszPathName);
    void Remove(int nIndex);
    // The text of entry nIndex in a menu: "&1 path", with '&' in the path
    // shown as itself.
    CString GetMenuText(int nIndex) const;
    int GetSize() const { return static_cast<int>(m_names.size()); }
    const CString& operator[](int nIndex) const { return m_names[static_cast<size_t>(nIndex)]; }

    void ReadList();
    void WriteList() const;

private:
    int m_nSize;
    std::vector<CString> m_names;
};
