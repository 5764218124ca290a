#pragma once

// CTarnlinkDoc: the document. It holds nothing of its own: the log pane's
// text is its content, emptied for a new document and loaded and saved as
// raw bytes. A log that holds what no file does (anything logged since it
// was opened or saved) is not thrown away without a word: New Log, Open Log,
// a recent file and closing the window ask first, unless the user said not
// to (File > Ask Before Discarding the Log, kept in the profile).

#include "framework/Document.h"

class CTarnlinkDoc : public CDocument {
    DECLARE_DYNCREATE(CTarnlinkDoc)

public:
    ~CTarnlinkDoc() override;

    void Serialize(CArchive& ar) override;
    BOOL OnNewDocument() override;
    BOOL OnSaveDocument(LPCTSTR lpszPathName) override;
    // "Save the log before closing it?": FALSE when the user cancels, or the
    // save the user chose did not happen.
    BOOL SaveModified() override;

    // How many times the log has been saved: a save changes what "saved"
    // means for text that was cleared and comes back.
    unsigned GetSaveCount() const { return m_nSaveCount; }

    // Whether closing an unsaved log asks first: the profile's choice.
    static BOOL AsksBeforeDiscarding();
    static void SetAsksBeforeDiscarding(BOOL bAsk);

protected:
    CTarnlinkDoc();

    void OnAskBeforeDiscarding();
    void OnUpdateAskBeforeDiscarding(CCmdUI* pCmdUI);

    DECLARE_MESSAGE_MAP()

private:
    unsigned m_nSaveCount = 0;
};
