/*
 * Creates documents and their frames from runtime classes and opens files into them.
 * OpenDocumentFile is the main path: it reuses the one document or makes a new document and frame,
 * then loads or initialises the contents, and only after that gives a new frame its first update.
 * AddDocument and RemoveDocument keep m_pOnlyDoc and the document's pointer to its template in
 * step, and the document's destructor relies on them.
 */
#include "framework/DocTemplate.h"

#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(
    UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource)
    , m_pDocClass(pDocClass)
    , m_pFrameClass(pFrameClass)
    , m_pViewClass(pViewClass)
{
    if (LPCSTR strings = AfxFindString(nIDResource))
        m_strDocStrings = strings;
}

CDocTemplate::~CDocTemplate() = default;

BOOL CDocTemplate::GetDocString(CString& rString, DocStringIndex index) const
{
    // The enum's values are positions in the document string, so their order must match it:
    // docName is 1, the second substring.
    return AfxExtractSubString(rString, m_strDocStrings, static_cast<int>(index));
}

CDocument* CDocTemplate::CreateNewDocument()
{
    auto* pDoc = dynamic_cast<CDocument*>(m_pDocClass->CreateObject());
    if (pDoc)
        AddDocument(pDoc);
    return pDoc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd*)
{
    // The context takes the document and the view class through LoadFrame, so that the frame can
    // make its view while it is being created.
    CCreateContext context;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    auto* pFrame = dynamic_cast<CFrameWnd*>(m_pFrameClass->CreateObject());
    if (!pFrame)
        return nullptr;
    // A frame that fails to be created deletes itself.
    if (!pFrame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
        return nullptr;
    return pFrame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible)
{
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

void CDocTemplate::AddDocument(CDocument* pDoc)
{
    pDoc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* pDoc)
{
    pDoc->m_pDocTemplate = nullptr;
}

CSingleDocTemplate::CSingleDocTemplate(
    UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass)
{
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    // The document's destructor calls RemoveDocument on this template. In this body the object is
    // still a CSingleDocTemplate, so its own override runs and clears m_pOnlyDoc.
    delete m_pOnlyDoc;
}

void CSingleDocTemplate::AddDocument(CDocument* pDoc)
{
    CDocTemplate::AddDocument(pDoc);
    m_pOnlyDoc = pDoc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc)
{
    CDocTemplate::RemoveDocument(pDoc);
    // Only the current document clears the pointer; removing another one leaves it alone.
    if (m_pOnlyDoc == pDoc)
        m_pOnlyDoc = nullptr;
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* pDocument)
{
    CString title;
    if (!GetDocString(title, docName) || title.IsEmpty())
        title = "Untitled";
    pDocument->SetTitle(title);
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible)
{
    // A document whose frame has gone shows nowhere: a new one takes its place.
    if (m_pOnlyDoc && !m_pOnlyDoc->GetFirstViewPosition())
        delete m_pOnlyDoc;
    // Deleting the document above has cleared m_pOnlyDoc through RemoveDocument, so pDoc is then
    // null and the branch that makes a new document runs.
    CDocument* pDoc = m_pOnlyDoc;
    CFrameWnd* pFrame = nullptr;
    bool created = false;
    if (pDoc) {
        // The one document is reused: it may be saved first, or the user
        // keeps it by cancelling.
        if (!pDoc->SaveModified())
            return nullptr;
    } else {
        pDoc = CreateNewDocument();
        if (!pDoc)
            return nullptr;
        created = true;
        pFrame = CreateNewFrame(pDoc, nullptr);
        if (!pFrame) {
            delete pDoc;
            return nullptr;
        }
        CWinApp* pApp = AfxGetApp();
        if (pApp && !pApp->m_pMainWnd)
            pApp->m_pMainWnd = pFrame;
    }
    BOOL ready;
    if (lpszPathName) {
        ready = pDoc->OnOpenDocument(lpszPathName);
        if (ready)
            pDoc->SetPathName(lpszPathName);
    } else {
        SetDefaultTitle(pDoc);
        ready = pDoc->OnNewDocument();
    }
    // Only a document and frame made in this call are taken down, the frame before the document it
    // shows. A reused document stays open in its frame.
    if (!ready) {
        if (created) {
            // A frame that never showed a document is not a main window whose
            // end ends the application; the caller decides what follows.
            if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == pFrame)
                pApp->m_pMainWnd = nullptr;
            pFrame->DestroyWindow();
            delete pDoc;
        }
        return nullptr;
    }
    // The frame of a reused document had its first update when it was made.
    if (created)
        InitialUpdateFrame(pFrame, pDoc, bMakeVisible);
    return pDoc;
}
