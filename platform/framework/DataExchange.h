#pragma once

// Dialog data exchange: DoDataExchange runs once when a dialog opens, with
// m_bSaveAndValidate FALSE, to fill the controls from the members, and on
// OK, with it TRUE, to fill the members from the controls and check them.
// A failed check shows its message, puts the focus back on the control at
// fault and ends the exchange: nothing after it runs, and UpdateData
// returns FALSE.

#include "framework/String.h"
#include "framework/Types.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    // The control nIDC of the dialog, which later checks refer to; null
    // when the dialog has none.
    CWnd* PrepareCtrl(int nIDC);
    CWnd* PrepareEditCtrl(int nIDC);
    // Fails the exchange: the focus returns to the last control prepared,
    // an edit box with its text selected.
    [[noreturn]] void Fail();

    // What Fail throws; UpdateData catches it.
    struct Failure { };

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control the last exchange prepared, and whether it is an edit box.
    CWnd* m_pLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

// The text of an edit control and a CString member.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// The state of a check box and a BOOL member: 0 cleared, 1 set.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// The entry chosen in a combo box, by its index (-1 for none).
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
// At most nChars characters (bytes): on opening it limits the last edit
// control exchanged to that many, so that no more can be typed or pasted;
// on OK a longer value fails with a message.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
