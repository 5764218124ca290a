#pragma once

// CFileDialog: the open and save dialogs, modal with a real nested event
// loop. The filter is the framework's text form: pairs of a display name and
// a pattern (patterns separated by ';'), each part followed by '|', and one
// more '|' at the end: "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||".
// A name typed without an extension gets the default extension, unless the
// open dialog finds a file of that name as it was typed.

#include "framework/Dialog.h"

#include <memory>

namespace afx {
struct FileDialogHolder;
}

// Flags. Read-only files are never offered as such, so OFN_HIDEREADONLY
// changes nothing, and every name may be long (OFN_LONGNAMES).
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)

public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
        DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
        CWnd* pParentWnd = nullptr);
    ~CFileDialog() override;

    // IDOK when a file was chosen, IDCANCEL otherwise.
    int DoModal() override;

    // The chosen file's full path, and its name alone, in the file
    // system's encoding; empty before a choice.
    CString GetPathName() const { return m_strPathName; }
    CString GetFileName() const;

private:
    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFileName;
    DWORD m_dwFlags;
    CString m_strFilter;
    CString m_strPathName;
    // The toolkit's dialog, hidden once DoModal returns and kept until this
    // object goes: closing it writes the toolkit's own settings of the
    // dialog to disk, which can take a while, and the caller goes on first.
    std::unique_ptr<afx::FileDialogHolder> m_pHolder;
};
