#include "shell/TarnlinkDoc.h"

#include "framework/EditView.h"

IMPLEMENT_DYNCREATE(CTarnlinkDoc, CDocument)

BEGIN_MESSAGE_MAP(CTarnlinkDoc, CDocument)
END_MESSAGE_MAP()

CTarnlinkDoc::CTarnlinkDoc() = default;

CTarnlinkDoc::~CTarnlinkDoc() = default;

namespace {

// The log pane: the document's first view.
CEditView* LogPane(const CDocument* pDoc)
{
    POSITION position = pDoc->GetFirstViewPosition();
    return position ? static_cast<CEditView*>(pDoc->GetNextView(position)) : nullptr;
}

} // namespace

BOOL CTarnlinkDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    if (CEditView* pLog = LogPane(this))
        pLog->SetWindowText(nullptr);
    return TRUE;
}

void CTarnlinkDoc::Serialize(CArchive& ar)
{
    if (CEditView* pLog = LogPane(this))
        pLog->SerializeRaw(ar);
}
