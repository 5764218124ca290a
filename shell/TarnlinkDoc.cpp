/*
 * Carries a new, loaded or saved document over to the log pane, which is looked up through the
 * main window on each call, so no text is kept here. Whether to ask before discarding lives in the
 * profile alone: the menu command, its check mark and the question's box share that one entry.
 */
#include "shell/TarnlinkDoc.h"

#include "framework/Archive.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"
#include "shell/MainFrame.h"
#include "shell/SaveLogDlg.h"
#include "shell/TarnlinkView.h"

IMPLEMENT_DYNCREATE(CTarnlinkDoc, CDocument)

BEGIN_MESSAGE_MAP(CTarnlinkDoc, CDocument)
ON_COMMAND(ID_FILE_ASK_BEFORE_DISCARDING, OnAskBeforeDiscarding)
ON_UPDATE_COMMAND_UI(ID_FILE_ASK_BEFORE_DISCARDING, OnUpdateAskBeforeDiscarding)
END_MESSAGE_MAP()

namespace {

const char kLogSection[] = "Log";
const char kAskEntry[] = "AskBeforeDiscarding";

// The log pane, whose text is the document's content.
CTarnlinkView* LogPane()
{
    auto* pFrame = static_cast<CMainFrame*>(AfxGetMainWnd());
    return pFrame ? pFrame->GetLogPane() : nullptr;
}

} // namespace

CTarnlinkDoc::CTarnlinkDoc() = default;

CTarnlinkDoc::~CTarnlinkDoc() = default;

BOOL CTarnlinkDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    // Without a main window there is no pane to empty, and the new document still succeeds.
    if (CTarnlinkView* pLog = LogPane()) {
        pLog->SetWindowText(nullptr);
        pLog->ForgetSession();
    }
    return TRUE;
}

void CTarnlinkDoc::Serialize(CArchive& ar)
{
    if (CTarnlinkView* pLog = LogPane()) {
        pLog->SerializeRaw(ar);
        // What a file holds has no record of who wrote it.
        if (!ar.IsStoring())
            pLog->ForgetSession();
    }
}

BOOL CTarnlinkDoc::OnSaveDocument(LPCTSTR lpszPathName)
{
    if (!CDocument::OnSaveDocument(lpszPathName))
        return FALSE;
    // Counted only once the base class has saved: the view compares counts to tell whether
    // restored text still matches the last save.
    ++m_nSaveCount;
    return TRUE;
}

BOOL CTarnlinkDoc::SaveModified()
{
    if (!IsModified() || !AsksBeforeDiscarding())
        return TRUE;
    CSaveLogDlg box;
    const int nAnswer = box.DoModal();
    // Any answer but Yes or No leaves here, before the box's "don't ask again" choice could be
    // stored.
    if (nAnswer != IDYES && nAnswer != IDNO)
        return FALSE;
    if (box.m_bDontAskAgain)
        SetAsksBeforeDiscarding(FALSE);
    // An untitled log goes through Save As.
    return nAnswer == IDNO || DoFileSave();
}

BOOL CTarnlinkDoc::AsksBeforeDiscarding()
{
    // With no entry in the profile the default of 1 applies, so it asks.
    return AfxGetApp()->GetProfileInt(kLogSection, kAskEntry, 1) != 0;
}

void CTarnlinkDoc::SetAsksBeforeDiscarding(BOOL bAsk)
{
    AfxGetApp()->WriteProfileInt(kLogSection, kAskEntry, bAsk ? 1 : 0);
}

void CTarnlinkDoc::OnAskBeforeDiscarding()
{
    SetAsksBeforeDiscarding(!AsksBeforeDiscarding());
}

void CTarnlinkDoc::OnUpdateAskBeforeDiscarding(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(AsksBeforeDiscarding());
}
