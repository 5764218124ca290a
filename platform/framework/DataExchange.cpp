#include "framework/DataExchange.h"

#include "framework/MessageBox.h"
#include "framework/Wnd.h"

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate)
    , m_pDlgWnd(pDlgWnd)
{
}

CWnd* CDataExchange::PrepareCtrl(int nIDC)
{
    m_pLastControl = m_pDlgWnd->GetDlgItem(nIDC);
    m_bEditLastControl = FALSE;
    return m_pLastControl;
}

CWnd* CDataExchange::PrepareEditCtrl(int nIDC)
{
    CWnd* pControl = PrepareCtrl(nIDC);
    // Set after PrepareCtrl, which clears it.
    m_bEditLastControl = TRUE;
    return pControl;
}

void CDataExchange::Fail()
{
    if (m_pLastControl && m_pLastControl->m_hWnd) {
        m_pLastControl->SetFocus();
        if (m_bEditLastControl)
            m_pLastControl->SendMessage(EM_SETSEL, 0, -1);
    }
    throw Failure {};
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* pControl = pDX->PrepareEditCtrl(nIDC);
    if (!pControl)
        return;
    if (pDX->m_bSaveAndValidate)
        pControl->GetWindowText(value);
    else
        pControl->SetWindowText(value);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    CWnd* pControl = pDX->PrepareCtrl(nIDC);
    if (!pControl)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(pControl->SendMessage(BM_GETCHECK));
    else
        pControl->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    CWnd* pControl = pDX->PrepareCtrl(nIDC);
    if (!pControl)
        return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(pControl->SendMessage(CB_GETCURSEL));
    else
        pControl->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index));
}

// Must follow the DDX_Text call for the same control. When loading, it sets the edit control's
// limit; when saving with nChars 5, a length of 5 passes and 6 fails.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (!pDX->m_bSaveAndValidate) {
        if (pDX->m_pLastControl && pDX->m_bEditLastControl)
            pDX->m_pLastControl->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars));
        return;
    }
    if (value.GetLength() > nChars) {
        CString message;
        message.Format("Enter no more than %d characters.", nChars);
        // Shown before Fail, which throws, so nothing after it would run.
        AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}
