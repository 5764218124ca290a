#pragma once

// CSendView: the input pane. Enter sends its whole text, then CR LF, echoes
// it in the log and empties it; without a connection the text stays. What is
// typed here is not the document's: it never makes the log unsaved. Up on
// its first line and Down on its last recall the lines sent
// (SendViewHistory), which it keeps for the run, and in a file beside the
// profile when the user asks.

#include "framework/EditView.h"
#include "shell/SendViewHistory.h"

class CSendView : public CEditView {
    DECLARE_DYNCREATE(CSendView)

public:
    ~CSendView() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnDraw(CDC* pDC) override;

    // Whether the lines sent are kept in their file too, so that a later
    // run recalls them: off unless the user chose it, since typed lines
    // include passwords. Turning it off removes the file.
    BOOL GetRememberTypedLines() const { return m_bRememberTypedLines; }
    void SetRememberTypedLines(BOOL bRemember);
    const SendViewHistory& GetHistory() const { return m_history; }
    // Whether a typed line's escapes (\r \n \t \0 \xHH \\) go out as the
    // bytes they stand for; the log shows the line as typed.
    BOOL GetSendEscapes() const { return m_bSendEscapes; }
    void SetSendEscapes(BOOL bSend);

    // The file's name, beside the profile.
    static constexpr char kHistoryFile[] = "typed-lines";

protected:
    CSendView();

    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnEditChange() override;

    DECLARE_MESSAGE_MAP()

private:
    // Up (bOlder) or Down: FALSE when the caret is not on the first or last
    // line, or there is nothing to recall; the key is then the editor's.
    BOOL Recall(BOOL bOlder);
    // A line sent whole: kept for recall, and in the file when asked.
    void RememberLine(const CString& strText);
    void LoadHistory();
    void SaveHistory();

    BOOL m_bSendEscapes = FALSE;
    SendViewHistory m_history;
    BOOL m_bRememberTypedLines = FALSE;
    // The file held something that is not a file of lines: it is left as it
    // is.
    BOOL m_bHistoryFileForeign = FALSE;
    // A failure to write the file is told once.
    BOOL m_bHistoryWriteFailed = FALSE;
};
