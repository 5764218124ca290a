#include "framework/Dialog.h"

#include "framework/DataExchange.h"
#include "framework/FrameWnd.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "framework/private/qt/Application.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/DialogControl.h"
#include "framework/private/qt/Modal.h"
#include "framework/private/qt/Peer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace afx {
namespace {

Qt::WindowFlags dialogFlags(DWORD dwStyle)
{
    // CustomizeWindowHint turns off the default decorations, so that only the parts added below
    // appear.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a
    // style with a border alone gets no title bar.
    if ((dwStyle & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (dwStyle & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

class DialogPeer : public WndPeer<QDialog> {
public:
    DialogPeer(CWnd* pOwner, QWidget* parent, DWORD dwStyle)
        : WndPeer<QDialog>(pOwner, parent, dialogFlags(dwStyle))
    {
    }
};

// Dialog units as the window system defines them: a horizontal unit is a
// quarter of the dialog font's average letter width, a vertical one an
// eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        QFontMetrics metrics(font);
        // The string has 52 letters, so dividing by 26 gives twice the average width, and adding
        // one before halving rounds it. A width of 390 pixels gives 390 / 26 = 15 and (15 + 1) / 2
        // = 8, for an average of 7.5.
        const int letters
            = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        m_baseX = (letters / 26 + 1) / 2;
        m_baseY = metrics.height();
    }
    // The fraction is kept until lround: with m_baseX 7, 5 units are 35 / 4.0 = 8.75 and so 9
    // pixels, where integer division would give 8.
    int x(int units) const { return static_cast<int>(std::lround(units * m_baseX / 4.0)); }
    int y(int units) const { return static_cast<int>(std::lround(units * m_baseY / 8.0)); }

private:
    int m_baseX;
    int m_baseY;
};

// Whether a static text can label the control: a field of text (an edit box,
// a list) can, a button or a check box has a text of its own.
bool TakesLabel(const DialogControl& control)
{
    return control.kind() == DialogControl::Kind::Edit || control.kind() == DialogControl::Kind::ListBox
        || control.kind() == DialogControl::Kind::ComboBox;
}

// The control a static text labels: the nearest that takes a label to its
// right on its row, else below it across its width; null when there is none.
DialogControl* ControlBeside(const DialogControl& label, const std::vector<std::unique_ptr<DialogControl>>& controls)
{
    const QRect at = label.widget()->geometry();
    DialogControl* right = nullptr;
    DialogControl* below = nullptr;
    int rightDistance = 0;
    int belowDistance = 0;
    for (const auto& control : controls) {
        if (!TakesLabel(*control) || !control->widget())
            continue;
        const QRect r = control->widget()->geometry();
        const bool sameRow = r.top() <= at.bottom() && r.bottom() >= at.top();
        const bool sameColumn = r.left() <= at.right() && r.right() >= at.left();
        if (sameRow && r.left() > at.center().x() && (!right || r.left() - at.right() < rightDistance)) {
            right = control.get();
            rightDistance = r.left() - at.right();
        } else if (sameColumn && r.top() > at.center().y() && (!below || r.top() - at.bottom() < belowDistance)) {
            below = control.get();
            belowDistance = r.top() - at.bottom();
        }
    }
    return right ? right : below;
}

// The name a label gives the control it labels: its text without the
// mnemonic mark and the colon.
QString LabelName(const CString& label)
{
    QString name = WithoutMnemonics(toQString(label)).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    // Trimmed again because a blank may stand before the colon: "Name :" first loses the colon and
    // then the blank.
    return name.trimmed();
}

} // namespace

// The dialog as the modal driver works it.
class DialogModal : public ModalWindow {
public:
    explicit DialogModal(CDialog& dialog)
        : m_dialog(dialog)
    {
    }

    QWidget* window() const override
    {
        NativePeer* peer = m_dialog.GetNativePeer();
        return peer ? peer->widget() : nullptr;
    }
    // EndDialog only marks the end and the window stays until DoModal destroys it, so a handle
    // alone does not mean that the dialog still waits for an answer.
    bool isOpen() const override { return m_dialog.m_hWnd && !m_dialog.m_bEnded; }
    CString text() const override
    {
        CString text;
        // The statics' texts are joined in template order, one to a line. An empty static at the
        // start adds no line break, since the break depends on the text gathered so far.
        for (const auto& control : m_dialog.m_controls) {
            if (control->kind() != DialogControl::Kind::Static || (control->GetStyle() & SS_TYPEMASK) == SS_ICON)
                continue;
            CString line;
            control->GetWindowText(line);
            if (!text.IsEmpty())
                text += "\n";
            text += line;
        }
        return text;
    }
    CWnd* dialog() const override { return &m_dialog; }
    int focusId() const override
    {
        // The window's own focusWidget() is asked, not the application's, so the answer holds even
        // while another window is active. 0 means that no control has the focus.
        QWidget* w = window();
        NativePeer* peer = w ? NativePeer::fromObject(w->focusWidget()) : nullptr;
        CWnd* pFocus = peer ? peer->owner() : nullptr;
        return pFocus && pFocus != &m_dialog ? pFocus->GetDlgCtrlID() : 0;
    }
    bool pressButton(int nID) override
    {
        // An id that names no button, and a button that is hidden or disabled, give false with
        // nothing pressed, since a user could not click those either.
        DialogControl* control = m_dialog.ControlOf(m_dialog.GetDlgItem(nID));
        auto* button = control ? qobject_cast<QAbstractButton*>(control->widget()) : nullptr;
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        // As a click by mouse, the button takes the focus first.
        if (button->focusPolicy() & Qt::ClickFocus)
            button->setFocus(Qt::MouseFocusReason);
        button->click();
        return true;
    }
    void end() override
    {
        // The command goes first so that an overridden OnCancel runs. If the dialog is still open
        // afterwards, because the override kept it or the cancel button is disabled, EndDialog
        // closes it regardless.
        m_dialog.PressCommand(IDCANCEL);
        if (isOpen())
            m_dialog.EndDialog(IDCANCEL);
    }

private:
    CDialog& m_dialog;
};

} // namespace afx

using afx::DialogControl;

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate)
    , m_nIDTemplate(nIDTemplate)
    , m_pParentWnd(pParentWnd)
{
}

// Defined here, where DialogControl is a complete type, because the unique_ptrs in m_controls need
// that to delete their controls.
CDialog::~CDialog() = default;

afx::NativePeer* CDialog::CreateNativePeer(const CREATESTRUCT& cs)
{
    CWnd* pOwner = FromHandle(cs.hwndParent);
    afx::NativePeer* ownerPeer = pOwner ? pOwner->GetNativePeer() : nullptr;
    // The parent is the owner's whole window, not the widget of the owner itself, which may be
    // only a part of it. Without an owner the dialog has no parent.
    QWidget* owner = ownerPeer && ownerPeer->widget() ? ownerPeer->widget()->window() : nullptr;
    return new afx::DialogPeer(this, owner, static_cast<DWORD>(cs.style));
}

BOOL CDialog::CreateFromTemplate(const DIALOG_RESOURCE& dialogTemplate, CWnd* pOwner)
{
    // The template's font is one of the window system's; the application's
    // own user-interface font stands in for it at the template's size.
    QFont font = QApplication::font();
    if ((dialogTemplate.dwStyle & DS_SETFONT) && dialogTemplate.wPointSize > 0)
        font.setPointSize(dialogTemplate.wPointSize);
    const afx::DialogUnits units(font);
    const QSize client(units.x(dialogTemplate.cx), units.y(dialogTemplate.cy));

    const DWORD style = dialogTemplate.dwStyle & ~(WS_VISIBLE | WS_CHILD);
    if (!CreateEx(0, nullptr, dialogTemplate.lpszCaption, style, 0, 0, client.width(), client.height(),
            pOwner ? pOwner->m_hWnd : nullptr, 0))
        return FALSE;
    QWidget* window = GetNativePeer()->widget();
    window->setFont(font);
    // The template gives the client area; only a sizing border lets it change.
    if (dialogTemplate.dwStyle & WS_THICKFRAME)
        window->resize(client);
    else
        window->setFixedSize(client);

    for (int i = 0; i < dialogTemplate.nCount; ++i) {
        const DIALOG_ITEM& item = dialogTemplate.pItems[i];
        auto control = std::make_unique<DialogControl>();
        if (!control->CreateEx(item.dwExStyle, item.lpszClass, item.lpszText, item.dwStyle | WS_CHILD, units.x(item.x),
                units.y(item.y), units.x(item.cx), units.y(item.cy), m_hWnd, static_cast<UINT>(item.nID))) {
            DestroyWindow();
            m_controls.clear();
            return FALSE;
        }
        m_controls.push_back(std::move(control));
    }

    // A static labels the field beside it, for a screen reader, names it
    // when it has no text of its own, and its mnemonic leads there; one with
    // a mnemonic and no field beside it leads to the next control if that is
    // a field. A static that labels nothing is the dialog's message, read as
    // its description when it opens. The tab stops follow each other in
    // template order.
    DialogControl* pLastTabStop = nullptr;
    for (size_t i = 0; i < m_controls.size(); ++i) {
        DialogControl* pControl = m_controls[i].get();
        if (pControl->kind() == DialogControl::Kind::Static) {
            if ((pControl->GetStyle() & SS_TYPEMASK) == SS_ICON)
                continue;
            CString label;
            pControl->GetWindowText(label);
            DialogControl* pLabelled = afx::ControlBeside(*pControl, m_controls);
            if (!pLabelled && !(pControl->GetStyle() & SS_NOPREFIX) && std::strchr(label.GetString(), '&')) {
                auto next = std::find_if(m_controls.begin() + static_cast<std::ptrdiff_t>(i) + 1, m_controls.end(),
                    [](const auto& c) { return c->kind() != DialogControl::Kind::Static; });
                if (next != m_controls.end() && afx::TakesLabel(**next))
                    pLabelled = next->get();
            }
            if (!pLabelled)
                continue;
            pControl->setBuddy(pLabelled);
            // A label whose text comes later names the field through its buddy.
            if (!label.IsEmpty())
                pLabelled->widget()->setAccessibleName(afx::LabelName(label));
        } else if (pControl->GetStyle() & WS_TABSTOP) {
            if (pLastTabStop)
                QWidget::setTabOrder(pLastTabStop->widget(), pControl->widget());
            pLastTabStop = pControl;
        }
    }
    // A template at 0,0 is centred on its owner; any other position counts
    // from the owner's client area.
    if (dialogTemplate.x == 0 && dialogTemplate.y == 0) {
        CenterWindow(pOwner);
    } else {
        QPoint origin;
        if (afx::NativePeer* ownerPeer = pOwner ? pOwner->GetNativePeer() : nullptr;
            ownerPeer && ownerPeer->container())
            origin = ownerPeer->container()->mapToGlobal(QPoint(0, 0));
        window->move(origin + QPoint(units.x(dialogTemplate.x), units.y(dialogTemplate.y)));
    }
    return TRUE;
}

int CDialog::DoModal()
{
    const DIALOG_RESOURCE* dialogTemplate = AfxFindDialog(m_nIDTemplate);
    if (!dialogTemplate || m_hWnd)
        return -1;
    // Without a parent, a dialog opened over another belongs to it, as its
    // message boxes do; else to the main window.
    afx::ModalWindow* pModal = afx::InnermostModal();
    CWnd* pOwner = m_pParentWnd ? m_pParentWnd->GetTopLevelParent()
                                : (pModal && pModal->dialog() ? pModal->dialog() : AfxGetMainWnd());
    m_bEnded = false;
    m_nModalResult = -1;
    if (!CreateFromTemplate(*dialogTemplate, pOwner))
        return -1;

    if (OnInitDialog()) {
        auto first = std::find_if(m_controls.begin(), m_controls.end(),
            [](const auto& c) { return (c->GetStyle() & WS_TABSTOP) && c->takesFocus(); });
        if (first != m_controls.end())
            GotoDlgCtrl(first->get());
    }
    if (!m_bEnded && m_hWnd) {
        QPointer<QWidget> window = GetNativePeer()->widget();
        // Like the window system's dialogs it blocks its owner and nothing
        // else, so the help window opened from it stays usable.
        window->setWindowModality(Qt::WindowModal);
        // The statics that label no field are the dialog's message, with the
        // texts the dialog gave them as it opened.
        QStringList message;
        for (const auto& control : m_controls) {
            if (control->kind() != DialogControl::Kind::Static || control->labelsControl()
                || (control->GetStyle() & SS_TYPEMASK) == SS_ICON)
                continue;
            CString text;
            control->GetWindowText(text);
            const QString shown = (control->GetStyle() & SS_NOPREFIX) ? afx::toQString(text)
                                                                      : afx::WithoutMnemonics(afx::toQString(text));
            if (!shown.trimmed().isEmpty())
                message << shown;
        }
        window->setAccessibleDescription(message.join(QLatin1Char('\n')));
        ShowWindow(SW_SHOW);
        afx::DialogModal modal(*this);
        afx::ModalScope scope(modal);
        QEventLoop loop;
        m_endLoop = [&loop] { loop.quit(); };
        // The owner's end takes its dialog with it.
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        if (!m_bEnded)
            loop.exec();
        m_endLoop = nullptr;
    }
    if (m_hWnd)
        DestroyWindow();
    m_controls.clear();
    // A dialog that went without an answer (its owner destroyed, the
    // application quitting) counts as cancelled.
    return m_bEnded ? m_nModalResult : IDCANCEL;
}

// Destroys nothing itself: it stores the result and makes the loop in DoModal return, which then
// takes the window down. The handler that calls this can therefore still use the dialog and its
// controls. If it is called twice, the later result counts.
void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_endLoop)
        m_endLoop();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // The dialog stays open after a failed check, with the user's entries still in the controls.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnClose()
{
    // The close box acts as the cancel button: it reaches an overridden OnCancel, and only beeps
    // while that button is disabled.
    PressCommand(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    // The exception leaves DoDataExchange at the failing check, however many exchanges follow it.
    // Exchanges made before that point are not undone.
    try {
        DoDataExchange(&exchange);
    } catch (const CDataExchange::Failure&) {
        return FALSE;
    }
    return TRUE;
}

// An override serves both directions with the same list of calls. Each check belongs right after
// the exchange of its control, because a failure sends the focus to the last control prepared.
void CDialog::DoDataExchange(CDataExchange*)
{
}

void CDialog::SetDlgItemText(int nID, LPCTSTR lpszString)
{
    if (CWnd* pControl = GetDlgItem(nID))
        pControl->SetWindowText(lpszString);
}

int CDialog::GetDlgItemText(int nID, CString& rString) const
{
    // Emptied first, so that an id without a control gives an empty string and 0, not what the
    // caller's string held before.
    rString.Empty();
    if (CWnd* pControl = GetDlgItem(nID))
        pControl->GetWindowText(rString);
    return rString.GetLength();
}

void CDialog::CheckDlgButton(int nIDButton, UINT nCheck)
{
    if (CWnd* pControl = GetDlgItem(nIDButton))
        pControl->SendMessage(BM_SETCHECK, nCheck);
}

UINT CDialog::IsDlgButtonChecked(int nIDButton) const
{
    CWnd* pControl = GetDlgItem(nIDButton);
    // An id without a control reads as 0, the same as a cleared button.
    return pControl ? static_cast<UINT>(pControl->SendMessage(BM_GETCHECK)) : 0;
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl)
{
    // A window that is not one of the template's controls just gets the focus, and null does
    // nothing.
    DialogControl* pControl = ControlOf(pWndCtrl);
    if (!pControl) {
        if (pWndCtrl)
            pWndCtrl->SetFocus();
        return;
    }
    if (QWidget* widget = pControl->widget())
        widget->setFocus(Qt::TabFocusReason);
    // From 0 to -1 selects the whole text, so that typing replaces it.
    if (pControl->kind() == DialogControl::Kind::Edit)
        pControl->SendMessage(EM_SETSEL, 0, -1);
}

DialogControl* CDialog::ControlOf(CWnd* pWnd) const
{
    // Addresses are compared and nothing is cast, so null, the dialog itself and windows not made
    // from the template all give null.
    auto found = std::find_if(m_controls.begin(), m_controls.end(), [pWnd](const auto& c) { return c.get() == pWnd; });
    return found != m_controls.end() ? found->get() : nullptr;
}

void CDialog::PressCommand(int nID)
{
    // The button need not exist: Escape still sends IDCANCEL in a dialog without a cancel button,
    // with a null handle in the message. Only a button that is there and disabled stops the
    // command.
    CWnd* pButton = GetDlgItem(nID);
    if (pButton && !pButton->IsWindowEnabled()) {
        MessageBeep(0);
        return;
    }
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), BN_CLICKED),
        reinterpret_cast<LPARAM>(pButton ? pButton->m_hWnd : nullptr));
}

BOOL CDialog::MoveInGroup(DialogControl* pFrom, bool bForward)
{
    auto at = static_cast<size_t>(std::distance(m_controls.begin(),
        std::find_if(m_controls.begin(), m_controls.end(), [pFrom](const auto& c) { return c.get() == pFrom; })));
    if (at == m_controls.size())
        return FALSE;
    // A group runs from a control with WS_GROUP up to the next one.
    size_t first = at;
    while (first > 0 && !(m_controls[first]->GetStyle() & WS_GROUP))
        --first;
    // The search for the end starts behind pFrom, so that a WS_GROUP on pFrom itself does not end
    // its own group. end is one past the last member.
    size_t end = at + 1;
    while (end < m_controls.size() && !(m_controls[end]->GetStyle() & WS_GROUP))
        ++end;
    const size_t count = end - first;
    // The steps stop short of count, so the search never returns to pFrom. A button alone in its
    // group gives FALSE, and the key goes on to the ordinary handling.
    for (size_t step = 1; step < count; ++step) {
        // The offset wraps inside the group. With first 2 and count 3, going forward from 4 gives
        // (2 + 1) % 3 = 0, control 2; going back from 2 gives (0 + 3 - 1) % 3 = 2, control 4.
        // Adding count before subtracting keeps the unsigned value from falling below zero.
        size_t offset = bForward ? (at - first + step) % count : (at - first + count - step) % count;
        DialogControl* pNext = m_controls[first + offset].get();
        if (pNext->takesFocus()) {
            GotoDlgCtrl(pNext);
            return TRUE;
        }
    }
    return FALSE;
}

void CDialog::ShowHelp()
{
    // The main frame's help knows the context of the dialog that is up.
    CWnd* pMain = AfxGetMainWnd();
    if (pMain && pMain->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        pMain->SendMessage(WM_COMMAND, ID_HELP);
        return;
    }
    if (CWinApp* pApp = AfxGetApp())
        pApp->WinHelp(HID_BASE_RESOURCE + m_nIDHelp, HELP_CONTEXT);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message != WM_KEYDOWN || !m_hWnd)
        return CWnd::PreTranslateMessage(pMsg);
    // The mask leaves out Qt's keypad flag, which would otherwise make a plain key of the keypad
    // look modified.
    const Qt::KeyboardModifiers modifiers
        = afx::currentKeyModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    DialogControl* pFocus = ControlOf(FromHandle(pMsg->hwnd));
    const bool onButton = pFocus
        && (pFocus->kind() == DialogControl::Kind::PushButton || pFocus->kind() == DialogControl::Kind::CheckBox);
    switch (pMsg->wParam) {
    case VK_RETURN:
        // Ctrl or Alt leaves Enter to the ordinary handling; Shift makes no difference.
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
            break;
        if (pFocus && pFocus->kind() == DialogControl::Kind::PushButton) {
            PressCommand(pFocus->GetDlgCtrlID());
        } else {
            auto def = std::find_if(
                m_controls.begin(), m_controls.end(), [](const auto& c) { return c->isDefaultButton(); });
            // A template that marks no default button gets IDOK.
            PressCommand(def != m_controls.end() ? (*def)->GetDlgCtrlID() : IDOK);
        }
        // The key is used up even if PressCommand only beeped, so the control with the focus does
        // not act on it as well.
        return TRUE;
    case VK_ESCAPE:
        PressCommand(IDCANCEL);
        return TRUE;
    case VK_F1:
        if (modifiers)
            break;
        ShowHelp();
        return TRUE;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        // Only push buttons and check boxes give up their arrow keys; in an edit box they pass on
        // and can move the caret.
        if (!modifiers && onButton && MoveInGroup(pFocus, pMsg->wParam == VK_RIGHT || pMsg->wParam == VK_DOWN))
            return TRUE;
        break;
    default:
        break;
    }
    return CWnd::PreTranslateMessage(pMsg);
}
