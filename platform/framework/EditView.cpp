/*
 * Provides a text view whose contents live in an EditBuffer, owned jointly by the view's Model and
 * the native peer that displays it. Commands and public methods mostly become window messages,
 * which DefWindowProc applies to the buffer; the buffer then calls the Model back as its listener,
 * and the Model marks the document modified. A read-only style gets a LogView as its display, any
 * other a PlainEdit, chosen when the peer is made. Display options are stored in the Model and
 * passed to the LogView whenever there is one, so they may be set before the window exists.
 */
#include "framework/EditView.h"

#include "framework/Archive.h"
#include "framework/Document.h"
#include "framework/MessageBox.h"
#include "framework/private/EditClipboard.h"
#include "framework/private/log/LogView.h"
#include "framework/private/qt/Application.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Peer.h"
#include "framework/private/qt/PlainEdit.h"
#include "text/EditBuffer.h"
#include "text/EditMemory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

using afx::EditBuffer;

namespace {

// The peer of an edit control: its display, whose window text is the model's.
template <class Display> class EditPeer : public afx::WndPeer<Display> {
public:
    // Takes a share of the buffer, so the text stays valid for whichever of the peer and the Model
    // goes last.
    EditPeer(CWnd* pOwner, std::shared_ptr<EditBuffer> buffer, QWidget* parent)
        : afx::WndPeer<Display>(pOwner, std::move(buffer), parent)
    {
    }

    // Both go straight to the model, so the widget never holds a second copy of the text that
    // could differ from it.
    void setText(const CString& text) override { this->Buffer().SetText(text.str()); }
    CString text() override { return CString(this->Buffer().GetText()); }
};

// An offset in a message's parameter: as wide as the parameter, -1 meaning
// none.
std::intptr_t ToOffset(WPARAM value)
{
    // WPARAM is unsigned, so a -1 passed through it arrives as all ones; the cast turns it back
    // into -1. The overload for LPARAM lets EM_SETSEL treat both parameters alike.
    return static_cast<std::intptr_t>(value);
}

std::intptr_t ToOffset(LPARAM value)
{
    return value;
}

constexpr const char* kOutOfMemoryMessage
    = "Out of memory: this window can hold no more text. Everything it holds is kept and can still be saved; "
      "nothing more is added to it until it is cleared.";

} // namespace

// The model and the edit view's part in it: an edit of the text marks the
// view's document modified; setting the whole text does not.
class CEditView::Model final : public EditBuffer::Listener {
public:
    explicit Model(CEditView* pView)
        : m_pView(pView)
        , m_pBuffer(std::make_shared<EditBuffer>())
    {
        m_pBuffer->AddListener(this);
    }
    // The peer may hold the buffer longer than this object lives, so the listener has to be taken
    // off or the buffer would call a destroyed Model.
    ~Model() { m_pBuffer->RemoveListener(this); }

    EditBuffer& Buffer() const { return *m_pBuffer; }
    const std::shared_ptr<EditBuffer>& Shared() const { return m_pBuffer; }

    // The display of the view's peer, while it has one.
    afx::EditDisplay* Display() const { return m_pView->GetNativePeer() ? m_pDisplay : nullptr; }
    // Both pointers lead into the peer made by CreateNativePeer and are not owned. pLog is null
    // when the peer is a PlainEdit.
    void SetDisplay(afx::EditDisplay* pDisplay, afx::LogView* pLog)
    {
        m_pDisplay = pDisplay;
        m_pLog = pLog;
    }
    afx::LogView* Log() const { return m_pView->GetNativePeer() ? m_pLog : nullptr; }

    // The display choices, kept here so that they hold for any peer.
    afx::LogViewOptions& Options() { return m_options; }
    // Without a LogView nothing happens now; the stored options are applied when CreateNativePeer
    // makes one.
    void ApplyOptions()
    {
        if (afx::LogView* log = Log())
            log->SetOptions(m_options);
    }

    void OnTextChanged(const EditBuffer::Change& change) override
    {
        if (!change.reset)
            m_pView->OnEditChange();
    }

    // Said once the edit that was refused has returned, from the event loop,
    // so that no box opens in the middle of an append.
    void OnOutOfMemory() override
    {
        // The peer's widget is the timer's context, so Qt drops the call if the widget is
        // destroyed before the event loop gets to it. Without a peer no message is shown.
        if (afx::NativePeer* peer = m_pView->GetNativePeer())
            QTimer::singleShot(0, peer->widget(), [] { AfxMessageBox(kOutOfMemoryMessage, MB_ICONHAND); });
    }

private:
    CEditView* m_pView;
    std::shared_ptr<EditBuffer> m_pBuffer;
    // Can be left over from a peer that is gone, so read it through Display(), which checks for a
    // live peer first; the same holds for m_pLog and Log().
    afx::EditDisplay* m_pDisplay = nullptr;
    afx::LogView* m_pLog = nullptr;
    afx::LogViewOptions m_options;
};

IMPLEMENT_DYNCREATE(CEditView, CView)

BEGIN_MESSAGE_MAP(CEditView, CView)
ON_COMMAND(ID_EDIT_UNDO, OnEditUndo)
ON_COMMAND(ID_EDIT_CUT, OnEditCut)
ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
ON_COMMAND(ID_EDIT_CLEAR, OnEditClear)
ON_COMMAND(ID_EDIT_SELECT_ALL, OnEditSelectAll)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateEditUndo)
ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, OnUpdateNeedSel)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateNeedSel)
ON_UPDATE_COMMAND_UI(ID_EDIT_CLEAR, OnUpdateNeedSel)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdateNeedClip)
ON_UPDATE_COMMAND_UI(ID_EDIT_SELECT_ALL, OnUpdateNeedText)
END_MESSAGE_MAP()

const DWORD CEditView::dwStyleDefault
    = AFX_WS_DEFAULT_VIEW | WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE | ES_NOHIDESEL;

CEditView::CEditView()
    : m_pModel(std::make_unique<Model>(this))
{
}

// Defined here because destroying the unique_ptr needs the complete Model type.
CEditView::~CEditView() = default;

// Nothing to draw: the peer's widget paints the text.
void CEditView::OnDraw(CDC*)
{
}

BOOL CEditView::PreCreateWindow(CREATESTRUCT& cs)
{
    BOOL bResult = CView::PreCreateWindow(cs);
    // Only the edit's own bits are added; the general view bits are left as the base class and the
    // creator set them. A derived class that wants fewer must clear them after calling this
    // method.
    cs.style |= static_cast<LONG>(dwStyleDefault & ~AFX_WS_DEFAULT_VIEW);
    return bResult;
}

afx::NativePeer* CEditView::CreateNativePeer(const CREATESTRUCT& cs)
{
    QWidget* parent = afx::ParentContainer(cs);
    const auto style = static_cast<DWORD>(cs.style);

    EditBuffer& buffer = m_pModel->Buffer();
    // The buffer outlives any one peer, so its read-only state is set afresh from the style of the
    // window being made.
    buffer.SetReadOnly(style & ES_READONLY);
    afx::NativePeer* peer;
    QAbstractScrollArea* area;
    afx::EditDisplay* display;
    afx::LogView* log = nullptr;
    if (style & ES_READONLY) {
        auto* view = new EditPeer<afx::LogView>(this, m_pModel->Shared(), parent);
        peer = view;
        area = view;
        display = view;
        log = view;
        // Set directly and not through ApplyOptions, which would not find this view until
        // SetDisplay below has run.
        view->SetOptions(m_pModel->Options());
    } else {
        auto* edit = new EditPeer<afx::PlainEdit>(this, m_pModel->Shared(), parent);
        peer = edit;
        area = edit;
        display = edit;
    }
    m_pModel->SetDisplay(display, log);
    // Lines wrap only if both horizontal bits are clear. PreCreateWindow adds both, so by default
    // the text does not wrap and scrolls sideways.
    display->SetWrap(!(style & (ES_AUTOHSCROLL | WS_HSCROLL)));
    area->setVerticalScrollBarPolicy(style & WS_VSCROLL ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(style & WS_HSCROLL ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->setFrameShape(style & WS_BORDER ? QFrame::StyledPanel : QFrame::NoFrame);
    return peer;
}

// Answers the edit messages from the model, not from the widget, so the result is the same for
// either kind of display. Changes made as the user's, such as undo, typing and clearing, carry
// Origin::User; messages not listed go on to CView.
LRESULT CEditView::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    EditBuffer& buffer = m_pModel->Buffer();
    const auto user = EditBuffer::Origin::User;
    switch (message) {
    case WM_SETTEXT: {
        auto* text = reinterpret_cast<LPCTSTR>(lParam);
        buffer.SetText(text ? text : "");
        return TRUE;
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(buffer.GetLength());
    case WM_GETTEXT: {
        if (wParam == 0)
            return 0;
        // wParam counts the closing zero byte. With 25 bytes of text and wParam 10, 9 bytes are
        // copied, dest[9] ends them and 9 is returned. A wParam of 0 has returned above, since
        // subtracting 1 would wrap to a huge count.
        size_t count = std::min<size_t>(buffer.GetLength(), static_cast<size_t>(wParam - 1));
        auto* dest = reinterpret_cast<char*>(lParam);
        buffer.CopyOut(0, count, dest);
        dest[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    case EM_GETSEL: {
        auto start = static_cast<DWORD>(buffer.GetSelStart());
        auto end = static_cast<DWORD>(buffer.GetSelEnd());
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        // The packed result has 16 bits for each end: a selection from 3 to 10 gives 3 in the low
        // word and 10 in the high one. Beyond 65535 it is -1, and the caller must use the two
        // pointers.
        return start > 0xFFFF || end > 0xFFFF ? -1 : MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
    }
    case EM_SETSEL: {
        // A negative start takes the selection away, leaving the caret; a
        // negative end is the end of the text.
        std::intptr_t start = ToOffset(wParam);
        std::intptr_t end = ToOffset(lParam);
        // For example, -1 as start drops the selection at the caret, and 0 with -1 selects the
        // whole text, as OnEditSelectAll does.
        if (start < 0)
            buffer.SetSel(buffer.GetCaret(), buffer.GetCaret());
        else
            buffer.SetSel(static_cast<size_t>(start), end < 0 ? buffer.GetLength() : static_cast<size_t>(end));
        return 0;
    }
    case EM_SCROLLCARET:
        if (afx::EditDisplay* display = m_pModel->Display())
            display->ScrollCaret();
        return TRUE;
    case EM_REPLACESEL: {
        auto* text = reinterpret_cast<LPCTSTR>(lParam);
        buffer.ReplaceSel(text ? std::string_view(text) : std::string_view(), wParam != 0);
        return 0;
    }
    case EM_REPLACESELBYTES: {
        const auto* bytes = reinterpret_cast<const AFX_EDITBYTES*>(lParam);
        // Nothing to insert still deletes the selection, and lpBytes is not looked at.
        if (!bytes || bytes->nLength == 0) {
            buffer.ReplaceSel({}, wParam != 0);
            return 0;
        }
        afx::WrittenBytes written;
        written.kind = bytes->nKind;
        // The caller's line feed list counts only if the caller declares it known and the length
        // fits in 32 bits. Otherwise it is passed on as unknown, with a count of 0.
        written.lineFeedsKnown = bytes->bLineFeedsKnown && bytes->nLength <= UINT32_MAX;
        written.lineFeeds = bytes->pLineFeeds;
        written.lineFeedCount = written.lineFeedsKnown ? bytes->nLineFeeds : 0;
        buffer.ReplaceSel(
            std::string_view(bytes->lpBytes, bytes->nLength), wParam != 0, EditBuffer::Origin::Program, written);
        return 0;
    }
    case EM_LIMITTEXT:
        buffer.SetLimit(static_cast<size_t>(wParam));
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(buffer.GetLimit());
    case EM_GETMODIFY:
        return buffer.IsModified();
    case EM_SETMODIFY:
        buffer.SetModified(wParam != 0);
        return 0;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(buffer.GetLineCount());
    case EM_SETREADONLY:
        buffer.SetReadOnly(wParam != 0);
        // The style bit is kept in step with the buffer, so that both give the same answer; the
        // kind of display was settled when the peer was made.
        ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
        return TRUE;
    case EM_CANUNDO:
        return buffer.CanUndo();
    case EM_UNDO:
    case WM_UNDO:
        return buffer.Undo(user);
    case WM_COPY:
        afx::EditClipboard::Copy(buffer);
        return 0;
    case WM_CUT:
        afx::EditClipboard::Cut(buffer);
        return 0;
    case WM_PASTE:
        afx::EditClipboard::Paste(buffer);
        return 0;
    case WM_CHAR: {
        // A key typed here is the editor's to handle; a character sent goes
        // in as if typed: a printable one, or a line break in an edit of
        // several lines, as often as the repeat count says.
        if (afx::RunNativeDefault(this, message))
            return 0;
        const auto nChar = static_cast<char32_t>(wParam);
        std::string typed;
        // In a single-line edit a carriage return falls through to the next test, fails it as a
        // control character and inserts nothing. Tab and Delete are dropped the same way.
        // Printable characters go in as UTF-8, so U+00E9 becomes two bytes.
        if (nChar == '\r' && (GetStyle() & ES_MULTILINE))
            typed = "\r\n";
        else if (nChar >= 0x20 && nChar != 0x7F)
            typed = QString::fromUcs4(&nChar, 1).toStdString();
        if (typed.empty())
            return 0;
        std::string repeated;
        // The low word of lParam is the repeat count, and 0 counts as 1. The letter a with a count
        // of 3 is inserted as "aaa" in one replacement.
        for (int i = std::max(1, static_cast<int>(LOWORD(static_cast<std::uintptr_t>(lParam)))); i > 0; --i)
            repeated += typed;
        buffer.ReplaceSel(repeated, true, user);
        if (afx::EditDisplay* display = m_pModel->Display())
            display->ScrollCaret();
        return 0;
    }
    case WM_CLEAR:
        // With no selection the buffer is not touched at all, so an empty clear cannot count as an
        // edit.
        if (buffer.GetSelStart() != buffer.GetSelEnd())
            buffer.ReplaceSel({}, true, user);
        return 0;
    default:
        return CView::DefWindowProc(message, wParam, lParam);
    }
}

void CEditView::GetSel(int& nStartChar, int& nEndChar) const
{
    nStartChar = static_cast<int>(m_pModel->Buffer().GetSelStart());
    nEndChar = static_cast<int>(m_pModel->Buffer().GetSelEnd());
}

void CEditView::SetSel(int nStartChar, int nEndChar)
{
    // A negative start survives the cast to WPARAM because ToOffset turns it back on the other
    // side.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
}

void CEditView::ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo)
{
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
}

void CEditView::ReplaceSel(LPCTSTR lpBytes, std::size_t nLength, BOOL bCanUndo)
{
    // The length is explicit, so the bytes may contain zeros. The struct lives on the stack, which
    // is enough because SendMessage returns only after the message is handled.
    AFX_EDITBYTES bytes { lpBytes, nLength };
    SendMessage(EM_REPLACESELBYTES, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(&bytes));
}

void CEditView::ReplaceSel(const AFX_EDITBYTES& bytes, BOOL bCanUndo)
{
    SendMessage(EM_REPLACESELBYTES, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(&bytes));
}

BOOL CEditView::GetEntryKind(std::size_t nOffset, int& nKind, std::size_t& nStart, std::size_t& nEnd) const
{
    // Finds only a range that covers the offset; where there is none, the output arguments keep
    // their old values. GetNextEntryKind looks further ahead.
    std::optional<afx::EntryKinds::Range> range = m_pModel->Buffer().Kinds().RangeAt(nOffset);
    if (!range)
        return FALSE;
    nKind = range->kind;
    nStart = range->start;
    nEnd = range->end;
    return TRUE;
}

BOOL CEditView::GetNextEntryKind(std::size_t nOffset, int& nKind, std::size_t& nStart, std::size_t& nEnd) const
{
    const std::vector<afx::EntryKinds::Range>& ranges = m_pModel->Buffer().Kinds().Ranges();
    // Finds the first range that ends after the offset, whether it covers the offset or starts
    // later. With ranges 0 to 10 and 20 to 30, offset 5 gives the first, 10 the second, and 30
    // none. The search relies on the ranges being in ascending order.
    auto range = std::upper_bound(ranges.begin(), ranges.end(), nOffset,
        [](std::size_t offset, const afx::EntryKinds::Range& candidate) { return offset < candidate.end; });
    if (range == ranges.end())
        return FALSE;
    nKind = range->kind;
    nStart = range->start;
    nEnd = range->end;
    return TRUE;
}

void CEditView::ReadText(std::size_t nStart, std::size_t nEnd,
    const std::function<void(LPCTSTR lpBytes, std::size_t nLength)>& onBytes) const
{
    const EditBuffer& buffer = m_pModel->Buffer();
    nEnd = std::min(nEnd, buffer.GetLength());
    while (nStart < nEnd) {
        std::size_t count = nEnd - nStart;
        // count goes in as the bytes still wanted and comes back as those that lie together in
        // storage, so onBytes may be called several times for one range. The pointer leads into
        // the buffer itself: the callback must not change the text, and must copy what it wants to
        // keep.
        const char* bytes = buffer.GetSpan(nStart, count);
        if (count == 0)
            break;
        onBytes(bytes, count);
        nStart += count;
    }
}

BOOL CEditView::GetArrivalTime(std::size_t nOffset, std::int64_t& nMsSinceEpoch) const
{
    // Arrival times are kept by the LogView and not by the buffer, so an editable view, or one
    // without a peer, has none.
    const afx::LogView* log = m_pModel->Log();
    if (!log)
        return FALSE;
    const std::optional<std::int64_t> time = log->Times().TimeAt(nOffset);
    if (!time)
        return FALSE;
    nMsSinceEpoch = *time;
    return TRUE;
}

BOOL CEditView::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_TAB) {
        const Qt::KeyboardModifiers modifiers = afx::currentKeyModifiers();
        // Ctrl+Tab and Ctrl+Shift+Tab change panes before the edit control can see the key. Tab
        // alone, or together with Alt or Meta, takes the normal way.
        if ((modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
            if (modifiers & Qt::ShiftModifier)
                OnPrevPane();
            else
                OnNextPane();
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(pMsg);
}

// Adds bytes at the end without disturbing someone who is reading or selecting further up. Only a
// caret already at the end follows the new text.
void CEditView::AppendBytes(const AFX_EDITBYTES& bytes)
{
    const EditBuffer& buffer = m_pModel->Buffer();
    const auto end = static_cast<WPARAM>(buffer.GetLength());
    const size_t anchor = buffer.GetAnchor();
    const size_t caret = buffer.GetCaret();
    // With 100 bytes of text, an anchor of 40 and a caret of 20, this is false: the bytes go in at
    // 100 and the selection returns to 40 and 20. Anchor and caret are saved instead of start and
    // end, so a selection made backwards keeps its direction.
    const bool atEnd = anchor == end && caret == end;
    SendMessage(EM_SETSEL, end, static_cast<LPARAM>(end));
    if (atEnd)
        SendMessage(EM_SCROLLCARET, 0, 0);
    ReplaceSel(bytes, FALSE);
    if (!atEnd)
        SendMessage(EM_SETSEL, static_cast<WPARAM>(anchor), static_cast<LPARAM>(caret));
}

void CEditView::SerializeRaw(CArchive& ar)
{
    EditBuffer& buffer = m_pModel->Buffer();
    if (ar.IsStoring()) {
        // Straight from the model's storage, a slab at a time.
        for (size_t at = 0, count; at < buffer.GetLength(); at += count) {
            count = buffer.GetLength() - at;
            const char* bytes = buffer.GetSpan(at, count);
            ar.Write(bytes, static_cast<UINT>(count));
        }
        return;
    }
    // The bytes go straight into the model's storage. A file that memory
    // cannot hold whole is not loaded at all, and the text stays as it was,
    // so that no later save can put a cut copy in its place.
    CFile* pFile = ar.GetFile();
    const ULONGLONG length = pFile->GetLength();
    auto result = buffer.Load(static_cast<size_t>(length), [&](char* dest, size_t count) -> std::ptrdiff_t {
        // Each read is held to 1 GiB so that the count fits in a UINT; a larger file takes several
        // calls. A read of 0 bytes is either the end of the file or a failure, and HasFailed tells
        // them apart: -1 reports the failure.
        UINT read = ar.Read(dest, static_cast<UINT>(std::min<size_t>(count, 1U << 30)));
        return read == 0 && pFile->HasFailed() ? -1 : static_cast<std::ptrdiff_t>(read);
    });
    if (result == EditBuffer::LoadResult::OutOfMemory) {
        CString reason;
        reason.Format(
            "there is not enough memory to hold all of its %llu bytes", static_cast<unsigned long long>(length));
        // No message is shown here. The reason is left with the file, and OnOpenDocument reports a
        // file's failure when it closes it.
        pFile->Fail(reason);
    }
}

void CEditView::SetLineKinds(const AFX_LINEKIND* pKinds, int nCount, AFX_LINECLASSIFIER classify)
{
    afx::LogViewOptions& options = m_pModel->Options();
    // The new list replaces the old one entirely, and a null classify also removes an earlier
    // classifier. The classifier is kept and called later, so it must stay valid as long as these
    // options are in use.
    options.kinds.clear();
    for (int i = 0; i < nCount; ++i)
        options.kinds.push_back({ afx::toQString(pKinds[i].lpszMark), pKinds[i].nAccent });
    if (classify)
        options.classify
            = [classify](const char* bytes, size_t count) { return classify(bytes, static_cast<int>(count)); };
    else
        options.classify = nullptr;
    m_pModel->ApplyOptions();
}

void CEditView::SetShowControlChars(BOOL bShow)
{
    m_pModel->Options().showControls = bShow != FALSE;
    m_pModel->ApplyOptions();
}

BOOL CEditView::GetShowControlChars() const
{
    return m_pModel->Options().showControls;
}

void CEditView::SetShowArrivalTimes(BOOL bShow)
{
    m_pModel->Options().showTimes = bShow != FALSE;
    m_pModel->ApplyOptions();
}

BOOL CEditView::GetShowArrivalTimes() const
{
    return m_pModel->Options().showTimes;
}

BOOL CEditView::SetFontDescription(LPCTSTR lpszFont)
{
    const QString described = afx::toQString(lpszFont);
    // An empty description is accepted and means no chosen font. One that cannot be used clears
    // the setting instead of keeping the earlier font, and FALSE tells the caller so.
    const bool usable = described.isEmpty() || afx::UsableLogFont(described);
    m_pModel->Options().font = usable ? described : QString();
    m_pModel->ApplyOptions();
    return usable;
}

CString CEditView::GetFontDescription() const
{
    return afx::fromQString(m_pModel->Options().font);
}

void CEditView::ShowFindBar()
{
    if (afx::LogView* log = m_pModel->Log())
        log->ShowFindBar();
}

void CEditView::ClearKeepingText()
{
    // The buffer keeps the cleared text itself, so RestoreClearedText does not depend on which
    // display is present.
    m_pModel->Buffer().ClearKeeping();
}

BOOL CEditView::CanRestoreClearedText() const
{
    return m_pModel->Buffer().HasKept();
}

BOOL CEditView::RestoreClearedText()
{
    return m_pModel->Buffer().PutBackKept();
}

void CEditView::OnEditChange()
{
    // Reached through Model::OnTextChanged, so changes made by program messages mark the document
    // as well as typing does. A view not joined to a document has nothing to mark.
    if (CDocument* pDoc = GetDocument())
        pDoc->SetModifiedFlag(TRUE);
}

void CEditView::OnEditUndo()
{
    // The edit commands are sent as messages, so a menu choice takes the same path as a message
    // sent by other code.
    SendMessage(WM_UNDO);
}

void CEditView::OnEditCut()
{
    SendMessage(WM_CUT);
}

void CEditView::OnEditCopy()
{
    SendMessage(WM_COPY);
}

void CEditView::OnEditPaste()
{
    SendMessage(WM_PASTE);
}

void CEditView::OnEditClear()
{
    SendMessage(WM_CLEAR);
}

void CEditView::OnEditSelectAll()
{
    SendMessage(EM_SETSEL, 0, -1);
}

void CEditView::OnUpdateEditUndo(CCmdUI* pCmdUI)
{
    const EditBuffer& buffer = m_pModel->Buffer();
    // Undo steps can remain after the text has been made read-only, so both conditions are
    // checked.
    pCmdUI->Enable(buffer.CanUndo() && !buffer.IsReadOnly());
}

void CEditView::OnUpdateNeedSel(CCmdUI* pCmdUI)
{
    const EditBuffer& buffer = m_pModel->Buffer();
    pCmdUI->Enable(buffer.GetSelStart() != buffer.GetSelEnd());
}

void CEditView::OnUpdateNeedClip(CCmdUI* pCmdUI)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Either plain text or the edit's own byte format will do, so bytes copied without a text form
    // can still be pasted. The clipboard may offer no data object at all.
    bool available = data && (data->hasText() || data->hasFormat(afx::EditClipboard::kBytesMimeType));
    pCmdUI->Enable(available && !m_pModel->Buffer().IsReadOnly());
}

void CEditView::OnUpdateNeedText(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pModel->Buffer().GetLength() > 0);
}

std::size_t AfxGetTextMemoryLeft()
{
    // Asks the memory account behind all edit text and not a single buffer, so no view is needed
    // to call it.
    return afx::GetEditMemory().Available();
}
