/*
 * Keeps a document's views, path, title and modified flag, and carries out New, Open, Save and
 * Close on them. Saving runs from the menu handlers through DoFileSave and DoSave to
 * OnSaveDocument, and loading goes through OnOpenDocument; both pass a CArchive to Serialize,
 * which a derived class fills in. Document and views point at each other, so joining, leaving and
 * destruction have to update both sides. SaveModified must come before anything that discards the
 * contents, as OnFileClose shows, because the lower steps do not ask.
 */
#include "framework/Document.h"

#include "framework/Archive.h"
#include "framework/DocTemplate.h"
#include "framework/FileDialog.h"
#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "framework/private/DocumentFilter.h"

#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument()
{
    // Views can outlive the document, so their pointers back to it are cleared; the template
    // likewise may still hold it as its current document.
    for (CView* pView : m_viewList)
        pView->m_pDocument = nullptr;
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCTSTR lpszTitle)
{
    m_strTitle = lpszTitle;
    // A view outside any frame is skipped, and a frame holding two of the views is updated twice.
    for (CView* pView : m_viewList) {
        if (CFrameWnd* pFrame = pView->GetParentFrame())
            pFrame->OnUpdateFrameTitle(TRUE);
    }
}

void CDocument::SetPathName(LPCTSTR lpszPathName, BOOL bAddToMRU)
{
    // The full path, so that the recent-file list and later saves do not
    // depend on the folder the program was started in.
    // The path's bytes are kept as they are, in whatever encoding.
    std::error_code error;
    // Dots are folded by text alone, without following links: started in /work, "logs/../a.txt"
    // becomes "/work/a.txt", and the title below becomes "a.txt". The path is stored before
    // SetTitle, so a frame refreshing its title already finds the new one.
    std::filesystem::path path = std::filesystem::absolute(lpszPathName, error).lexically_normal();
    m_strPathName = path.c_str();
    SetTitle(path.filename().c_str());
    if (CWinApp* pApp = AfxGetApp(); pApp && bAddToMRU)
        pApp->AddToRecentFileList(m_strPathName);
}

BOOL CDocument::IsModified()
{
    return m_bModified;
}

void CDocument::SetModifiedFlag(BOOL bModified)
{
    m_bModified = bModified;
}

void CDocument::AddView(CView* pView)
{
    m_viewList.push_back(pView);
    pView->m_pDocument = this;
}

void CDocument::RemoveView(CView* pView)
{
    // Erases every entry for the view and does nothing to the list if the view never joined.
    m_viewList.erase(std::remove(m_viewList.begin(), m_viewList.end(), pView), m_viewList.end());
    pView->m_pDocument = nullptr;
}

// A position is the index of the next view, plus one, so that null ends.
POSITION CDocument::GetFirstViewPosition() const
{
    return m_viewList.empty() ? nullptr : reinterpret_cast<POSITION>(std::uintptr_t { 1 });
}

CView* CDocument::GetNextView(POSITION& rPosition) const
{
    // With three views, position 1 gives index 0 and moves on to 2; position 3 gives index 2 and,
    // as 3 < 3 is false, becomes null. The position passed in must not be null, and the list must
    // not change during the walk.
    auto index = reinterpret_cast<std::uintptr_t>(rPosition) - 1;
    CView* pView = m_viewList[index];
    rPosition = index + 1 < m_viewList.size() ? reinterpret_cast<POSITION>(index + 2) : nullptr;
    return pView;
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // The document's own message map goes first; the template sees only what is left unhandled.
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// For derived classes to empty their data. It runs before a new or loaded document, after a failed
// read and on closing.
void CDocument::DeleteContents()
{
}

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.Empty();
    // Cleared after DeleteContents, since emptying the data may itself have set the flag.
    SetModifiedFlag(FALSE);
    return TRUE;
}

namespace {

// The framework's message about a file it could not open: the file and the
// reason.
void ReportFileError(LPCTSTR lpszWhat, LPCTSTR lpszPathName, const CString& reason)
{
    CString message;
    message.Format("Cannot %s %s: %s.", lpszWhat, lpszPathName, reason.GetString());
    AfxMessageBox(message, MB_ICONEXCLAMATION);
}

// And one it could not save: "Cannot save FILE: it is read-only".
void ReportSaveError(LPCTSTR lpszPathName, const CString& reason)
{
    CString message;
    message.Format("Cannot save %s: %s", lpszPathName, reason.GetString());
    AfxMessageBox(message, MB_ICONEXCLAMATION);
}

} // namespace

BOOL CDocument::OnOpenDocument(LPCTSTR lpszPathName)
{
    CFile file;
    CString reason;
    // Opened before DeleteContents, so a file that cannot be opened leaves the present contents
    // alone.
    if (!file.Open(lpszPathName, CFile::modeRead | CFile::typeBinary, &reason)) {
        ReportFileError("open the document", lpszPathName, reason);
        return FALSE;
    }
    DeleteContents();
    CArchive ar(&file, CArchive::load);
    ar.m_pDocument = this;
    Serialize(ar);
    // A failure during Serialize is noticed here; the half-read contents are thrown away. On
    // success the path is still the caller's to set.
    if (!file.Close(&reason)) {
        ReportFileError("read the document", lpszPathName, reason);
        DeleteContents();
        SetModifiedFlag(FALSE);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCTSTR lpszPathName)
{
    CFile file;
    CString reason;
    if (!file.Open(lpszPathName, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &reason)) {
        ReportSaveError(lpszPathName, reason);
        return FALSE;
    }
    CArchive ar(&file, CArchive::store);
    ar.m_pDocument = this;
    Serialize(ar);
    // The old file is replaced only now, and only if every write went well.
    if (!file.Close(&reason)) {
        ReportSaveError(lpszPathName, reason);
        return FALSE;
    }
    // A failed save returns earlier and leaves the flag set, so closing still asks.
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::OnCloseDocument()
{
    // Every frame that shows the document goes; the template keeps the
    // document itself for the next one.
    std::vector<CFrameWnd*> frames;
    // The frames are gathered first, each once, because destroying a frame can take its views out
    // of m_viewList while it is being walked.
    for (CView* pView : m_viewList) {
        CFrameWnd* pFrame = pView->GetParentFrame();
        if (pFrame && std::find(frames.begin(), frames.end(), pFrame) == frames.end())
            frames.push_back(pFrame);
    }
    for (CFrameWnd* pFrame : frames)
        pFrame->DestroyWindow();
    DeleteContents();
}

BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    CString name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
    if (name.IsEmpty())
        name = "Untitled";
    CString prompt;
    prompt.Format("Save changes to %s?", name.GetString());
    switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    // The answer No: the caller may go on, and the changes stay unsaved.
    default:
        return TRUE;
    }
}

BOOL CDocument::DoSave(LPCTSTR lpszPathName, BOOL bReplace)
{
    CString path = lpszPathName ? lpszPathName : "";
    if (path.IsEmpty()) {
        // The save dialog asks for a path, proposing the document's own or
        // its title with the document's extension.
        CString extension;
        if (m_pDocTemplate)
            m_pDocTemplate->GetDocString(extension, CDocTemplate::filterExt);
        CString proposal = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
        // With extension ".txt" the title "Notes" is proposed as "Notes.txt", while "log.1"
        // already has a dot and stays. Mid(1) then gives the dialog "txt" as its default
        // extension.
        if (m_strPathName.IsEmpty() && !extension.IsEmpty() && proposal.Find('.') < 0)
            proposal += extension;
        CFileDialog dialog(FALSE, extension.IsEmpty() ? nullptr : extension.Mid(1).GetString(), proposal,
            OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, AfxDocumentFilter(m_pDocTemplate), nullptr);
        if (dialog.DoModal() != IDOK)
            return FALSE;
        path = dialog.GetPathName();
    }
    if (!OnSaveDocument(path))
        return FALSE;
    // With bReplace FALSE the file is written but the document keeps its old path and title.
    if (bReplace)
        SetPathName(path);
    return TRUE;
}

BOOL CDocument::DoFileSave()
{
    return DoSave(m_strPathName.IsEmpty() ? nullptr : m_strPathName.GetString());
}

void CDocument::Serialize(CArchive&)
{
}

void CDocument::OnFileSave()
{
    DoFileSave();
}

void CDocument::OnFileSaveAs()
{
    DoSave(nullptr);
}

void CDocument::OnFileClose()
{
    if (SaveModified())
        OnCloseDocument();
}
