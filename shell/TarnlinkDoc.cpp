#include "shell/TarnlinkDoc.h"

#include "framework/WinApp.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkView.h"

IMPLEMENT_DYNCREATE(CTarnlinkDoc, CDocument)

BEGIN_MESSAGE_MAP(CTarnlinkDoc, CDocument)
END_MESSAGE_MAP()

CTarnlinkDoc::CTarnlinkDoc() = default;

CTarnlinkDoc::~CTarnlinkDoc() = default;

namespace {

// The log pane, whose text is the document's content.
CTarnlinkView* LogPane()
{
    auto* pFrame = static_cast<CMainFrame*>(AfxGetMainWnd());
    return pFrame ? pFrame->GetLogPane() : nullptr;
}

} // namespace

BOOL CTarnlinkDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    if (CTarnlinkView* pLog = LogPane())
        pLog->SetWindowText(nullptr);
    return TRUE;
}

void CTarnlinkDoc::Serialize(CArchive& ar)
{
    if (CTarnlinkView* pLog = LogPane())
        pLog->SerializeRaw(ar);
}
