#pragma once

// CTarnlinkDoc: the document. It holds nothing of its own: the log pane's
// text is its content, emptied for a new document and loaded and saved as
// raw bytes.

#include "framework/Document.h"

class CTarnlinkDoc : public CDocument {
    DECLARE_DYNCREATE(CTarnlinkDoc)

public:
    ~CTarnlinkDoc() override;

    void Serialize(CArchive& ar) override;
    BOOL OnNewDocument() override;

protected:
    CTarnlinkDoc();

    DECLARE_MESSAGE_MAP()
};
