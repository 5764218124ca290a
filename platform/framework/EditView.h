#pragma once

// CEditView: a view that is a multi-line edit control. Its text is an exact
// byte string: lengths in bytes, CR LF counting as two, NUL bytes and lone
// CRs kept. It answers the edit control messages (WM_SETTEXT, WM_GETTEXT,
// WM_GETTEXTLENGTH, EM_SETSEL, EM_GETSEL, EM_SCROLLCARET, EM_REPLACESEL,
// EM_LIMITTEXT, EM_GETMODIFY, EM_SETMODIFY, EM_SETREADONLY, EM_UNDO ...) in
// its default handling, so a derived class's map sees them first. An edit of
// its text calls OnEditChange, which marks its document modified; setting
// the whole text does not.
//
// Shown by a read-only display of its own when created with ES_READONLY,
// by an editor otherwise; lines wrap unless the style has ES_AUTOHSCROLL or
// WS_HSCROLL.

#include "framework/View.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class CArchive;

// Replaces the selection by bytes that may hold NUL: wParam TRUE when the
// edit can be undone, lParam an AFX_EDITBYTES.
constexpr UINT EM_REPLACESELBYTES = 0x03F0;

struct AFX_EDITBYTES {
    LPCTSTR lpBytes;
    std::size_t nLength;
    // Who wrote them: a kind of line of SetLineKinds, kept with the bytes
    // for as long as they stay (a later edit before them forgets it); -1
    // when the writer names none, and then a read-only view classifies their
    // lines by their first bytes.
    int nKind = -1;
    // Where their LF bytes are, when the writer found them already: every
    // LF among the bytes, as offsets in rising order, so that the text does
    // not look for them again. Only when bLineFeedsKnown is set, and for
    // fewer than 4 GiB of bytes.
    const std::uint32_t* pLineFeeds = nullptr;
    std::size_t nLineFeeds = 0;
    BOOL bLineFeedsKnown = FALSE;
};

// How a read-only edit view shows one kind of line: a mark in its left
// margin (a character or two, UTF-8) and a colour, 0 for the text's own, 1 to
// 4 for the accents the view takes from its palette.
struct AFX_LINEKIND {
    LPCTSTR lpszMark;
    int nAccent;
};

// The kind of the line that begins with nLength bytes at lpLine (its first
// bytes, at most 256): an index into the kinds, or -1 to show it plainly. It
// is asked only of lines whose writer named no kind (AFX_EDITBYTES).
using AFX_LINECLASSIFIER = std::function<int(LPCTSTR lpLine, int nLength)>;

class CEditView : public CView {
    DECLARE_DYNCREATE(CEditView)

public:
    CEditView();
    ~CEditView() override;

    // The edit styles a view adds to its creation style.
    static const DWORD dwStyleDefault;

    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Ctrl+Tab and Ctrl+Shift+Tab move to the next and the previous pane, as
    // in the system's editors, where Tab is typed.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The selection in bytes; the caret is at its end.
    void GetSel(int& nStartChar, int& nEndChar) const;
    void SetSel(int nStartChar, int nEndChar);
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE);
    // Replaces the selection by nLength bytes, NUL bytes included.
    void ReplaceSel(LPCTSTR lpBytes, std::size_t nLength, BOOL bCanUndo);
    // The same, with what their writer knows of them.
    void ReplaceSel(const AFX_EDITBYTES& bytes, BOOL bCanUndo);

    // Who wrote the byte at nOffset: the kind its writer named (AFX_EDITBYTES)
    // and the range [nStart, nEnd) of the bytes around it that writers of
    // that kind put in one after another. FALSE when no kind was named for
    // it (the user's typing, a file opened).
    BOOL GetEntryKind(std::size_t nOffset, int& nKind, std::size_t& nStart, std::size_t& nEnd) const;
    // The same for the first range with a kind that ends after nOffset: the
    // one that holds it, else the next. FALSE when there is none.
    BOOL GetNextEntryKind(std::size_t nOffset, int& nKind, std::size_t& nStart, std::size_t& nEnd) const;
    // Hands the bytes [nStart, nEnd) of the text on in order, in one piece
    // or more, without copying the text whole.
    void ReadText(std::size_t nStart, std::size_t nEnd,
        const std::function<void(LPCTSTR lpBytes, std::size_t nLength)>& onBytes) const;
    // When the piece of a read-only view's text that holds nOffset was
    // appended (the arrival time its margin shows), in milliseconds since
    // the epoch; FALSE when none was kept.
    BOOL GetArrivalTime(std::size_t nOffset, std::int64_t& nMsSinceEpoch) const;

    // Appends nLength bytes at the end, NUL bytes included, with no undo. A
    // caret at the end follows the text and is scrolled into view; a caret
    // or a selection elsewhere (someone reading back) stays where it is, and
    // so does the view.
    void AppendBytes(const AFX_EDITBYTES& bytes);

    // Loads or stores the whole text as raw bytes, with nothing around them.
    void SerializeRaw(CArchive& ar);

    // Display choices of a read-only view: they change what is shown, never
    // the text. Kinds of lines show in a margin on the left with a mark each
    // and a mark on every continued (wrapped) row; control bytes as marks of
    // their own; arrival times in the margin (the time each piece appended at
    // the start of a line came, kept whether shown or not); the font as a
    // description a profile can keep, empty for the system's fixed font. A
    // font outside 6 to 72 points, or of a family the system lacks, is not
    // taken: SetFontDescription gives FALSE and the system's fixed font shows.
    void SetLineKinds(const AFX_LINEKIND* pKinds, int nCount, AFX_LINECLASSIFIER classify);
    void SetShowControlChars(BOOL bShow);
    BOOL GetShowControlChars() const;
    void SetShowArrivalTimes(BOOL bShow);
    BOOL GetShowArrivalTimes() const;
    BOOL SetFontDescription(LPCTSTR lpszFont);
    CString GetFontDescription() const;
    // Opens the find bar under the text and gives it the focus.
    void ShowFindBar();

    // Empties the text as SetWindowText does, keeping what it held (not a
    // copy) to be put back once in front of whatever comes after, until the
    // next clear or the next setting of the whole text.
    void ClearKeepingText();
    BOOL CanRestoreClearedText() const;
    // FALSE when nothing is kept, or memory is short.
    BOOL RestoreClearedText();

    void OnEditUndo();
    void OnEditCut();
    void OnEditCopy();
    void OnEditPaste();
    void OnEditClear();
    void OnEditSelectAll();
    void OnUpdateEditUndo(CCmdUI* pCmdUI);
    void OnUpdateNeedSel(CCmdUI* pCmdUI);
    void OnUpdateNeedClip(CCmdUI* pCmdUI);
    void OnUpdateNeedText(CCmdUI* pCmdUI);

protected:
    afx::NativePeer* CreateNativePeer(const CREATESTRUCT& cs) override;
    // The text was edited (typed, pasted, appended to): marks the document
    // modified.
    virtual void OnEditChange();

    DECLARE_MESSAGE_MAP()

private:
    class Model;
    std::unique_ptr<Model> m_pModel;
};

// What more the system can give the text of edit controls before it would
// run short, in bytes: an edit that needs more is refused as out of memory.
std::size_t AfxGetTextMemoryLeft();
