#pragma once

// CDialog: a modal dialog built from a dialog template of the resource
// module. DoModal makes the window and its controls (in template order,
// which is also the tab order), fills them through DoDataExchange, runs a
// real nested event loop until EndDialog, and destroys the window again.
//
// Keys work as in the window system's dialogs: Enter presses the push button
// that has the focus, else the default button; Escape and the close box give
// IDCANCEL; arrows move the focus among the buttons of a group; F1 asks the
// main frame for the dialog's help. IDOK and IDCANCEL reach OnOK and
// OnCancel; other buttons reach the message map as BN_CLICKED.

#include "framework/DataExchange.h"
#include "framework/Wnd.h"

#include <functional>
#include <memory>
#include <vector>

struct DIALOG_RESOURCE;

namespace afx {
class DialogControl;
class DialogModal;
} // namespace afx

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    CDialog();
    // With a null parent the main window owns the dialog.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // The result given to EndDialog (IDOK, IDCANCEL ...), or -1 when the
    // dialog could not be made.
    virtual int DoModal();
    void EndDialog(int nResult);

    // Fills the controls from the members (UpdateData(FALSE)); TRUE lets
    // the first tab stop take the focus.
    virtual BOOL OnInitDialog();
    // Fills the members from the controls and closes with IDOK only if
    // that succeeds.
    virtual void OnOK();
    virtual void OnCancel();

    // FALSE when a check failed; the focus is then on the control at fault.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    // Gives the focus to a control as Tab would (an edit box's text is
    // selected).
    void GotoDlgCtrl(CWnd* pWndCtrl);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The help context is HID_BASE_RESOURCE plus this id: the template's.
    UINT m_nIDHelp = 0;

protected:
    void OnClose();
    afx::NativePeer* CreateNativePeer(const CREATESTRUCT& cs) override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    friend class afx::DialogModal;

    BOOL CreateFromTemplate(const DIALOG_RESOURCE& dialogTemplate, CWnd* pOwner);
    afx::DialogControl* ControlOf(CWnd* pWnd) const;
    void PressCommand(int nID);
    BOOL MoveInGroup(afx::DialogControl* pFrom, bool bForward);
    void ShowHelp();

    std::vector<std::unique_ptr<afx::DialogControl>> m_controls;
    std::function<void()> m_endLoop;
    int m_nModalResult = -1;
    bool m_bEnded = false;
};
