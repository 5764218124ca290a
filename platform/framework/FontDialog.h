#pragma once

// CFontDialog: the standard font dialog, modal with a real nested event loop.
// A font is named by a description (family, size and style in one text) that
// a profile can keep and CEditView::SetFontDescription takes.

#include "framework/Dialog.h"

class CFontDialog : public CDialog {
    DECLARE_DYNAMIC(CFontDialog)

public:
    // Opens on the described font, or on the system's fixed font.
    explicit CFontDialog(LPCTSTR lpszFontDescription = nullptr, CWnd* pParentWnd = nullptr);
    ~CFontDialog() override;

    // IDOK when a font was chosen, IDCANCEL otherwise.
    int DoModal() override;

    // The chosen font; before a choice, the one the dialog opens on.
    CString GetFontDescription() const { return m_strFont; }
    CString GetFaceName() const;
    // In tenths of a point.
    int GetSize() const;

private:
    CString m_strFont;
};
