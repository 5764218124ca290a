#include "framework/private/qt/DialogControl.h"

#include "framework/private/qt/Convert.h"
#include "framework/private/qt/LineEditAccessible.h"
#include "framework/private/qt/Modal.h"
#include "framework/private/qt/Peer.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValidator>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace afx {
namespace {

// The window system's limits of a single-line edit box: its text limit
// before EM_LIMITTEXT, and the limit that EM_LIMITTEXT with 0 sets.
constexpr int kDefaultTextLimit = 30000;
constexpr int kLargestTextLimit = 0x7FFFFFFE;

// Enforces an edit box's text limit on what the user types, pastes or drops,
// counted in bytes as the framework's strings count: as much of it goes in as
// fits, and a beep says when not all of it did. Text set by the program is
// not limited, and a text already over the limit can still be shortened.
class LimitValidator : public QValidator {
public:
    LimitValidator(QLineEdit* edit)
        : QValidator(edit)
    {
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_accepted = text; });
    }
    void setLimit(int nLimit) { m_limit = nLimit; }
    int limit() const { return m_limit; }
    // Around a text the program sets.
    void setProgramText(bool program) { m_program = program; }

    State validate(QString& input, int& pos) const override
    {
        const qsizetype bytes = byteLength(input);
        if (m_program || bytes <= m_limit || bytes <= byteLength(m_accepted))
            return Acceptable;
        // What came in ends at the cursor; before it is what the text
        // already began with.
        const qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
        const qsizetype kept = m_accepted.size() - (input.size() - end);
        qsizetype start = 0;
        while (start < end && start < kept && input[start] == m_accepted[start])
            ++start;
        const QString before = input.left(start);
        const QString after = input.mid(end);
        const QString added = input.mid(start, end - start);
        const qsizetype room = m_limit - byteLength(before) - byteLength(after);
        qsizetype fits = 0;
        qsizetype used = 0;
        while (fits < added.size()) {
            const qsizetype units = added[fits].isHighSurrogate() && fits + 1 < added.size() ? 2 : 1;
            const qsizetype size = byteLength(added.mid(fits, units));
            if (used + size > room)
                break;
            used += size;
            fits += units;
        }
        MessageBeep(0);
        if (fits == 0)
            return Invalid;
        input = before + added.left(fits) + after;
        pos = static_cast<int>(start + fits);
        return Acceptable;
    }

private:
    int m_limit = kDefaultTextLimit;
    QString m_accepted;
    bool m_program = false;
};

// An edit box reads to its last character (Qt's own line edit text has
// attribute runs that hold nothing).
QAccessibleInterface* EditAccessible(const QString&, QObject* object);

class EditPeer : public WndPeer<QLineEdit> {
public:
    EditPeer(CWnd* pOwner, QWidget* parent, DWORD dwStyle)
        : WndPeer<QLineEdit>(pOwner, parent)
    {
        static const bool accessibilityInstalled = [] {
            QAccessible::installFactory(&EditAccessible);
            return true;
        }();
        Q_UNUSED(accessibilityInstalled);
        // The limit is the validator's: QLineEdit's own would cut texts
        // that the program sets.
        setMaxLength(std::numeric_limits<int>::max());
        m_validator = new LimitValidator(this);
        setValidator(m_validator);
        setFrame(dwStyle & WS_BORDER);
        setReadOnly(dwStyle & ES_READONLY);
        if (dwStyle & ES_PASSWORD)
            setEchoMode(QLineEdit::Password);
    }

    void setText(const CString& text) override
    {
        m_validator->setProgramText(true);
        QLineEdit::setText(toQString(text));
        m_validator->setProgramText(false);
    }
    CString text() override { return fromQString(QLineEdit::text()); }

    LimitValidator* m_validator;
};

QAccessibleInterface* EditAccessible(const QString&, QObject* object)
{
    if (auto* edit = dynamic_cast<EditPeer*>(object))
        return new LineEditAccessible(edit);
    return nullptr;
}

// An edit box of several lines: its text's line breaks are CR LF.
class MultiLineEditPeer : public WndPeer<QPlainTextEdit> {
public:
    MultiLineEditPeer(CWnd* pOwner, QWidget* parent, DWORD dwStyle)
        : WndPeer<QPlainTextEdit>(pOwner, parent)
    {
        setReadOnly(dwStyle & ES_READONLY);
        setFrameShape(dwStyle & WS_BORDER ? QFrame::StyledPanel : QFrame::NoFrame);
        setLineWrapMode((dwStyle & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        // Tab moves on, as in every other control of a dialog.
        setTabChangesFocus(true);
        if (dwStyle & ES_READONLY)
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    void setText(const CString& text) override
    {
        setPlainText(toQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    CString text() override { return fromQString(toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n"))); }
};

class ComboBoxPeer : public WndPeer<QComboBox> {
public:
    ComboBoxPeer(CWnd* pOwner, QWidget* parent)
        : WndPeer<QComboBox>(pOwner, parent)
    {
    }
    CString text() override { return fromQString(currentText()); }

    // The program's changes tell no one, as the window system's combo box's
    // do not.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        const QSignalBlocker quiet(this);
        const int index = static_cast<int>(static_cast<LONG>(wParam));
        switch (message) {
        case CB_ADDSTRING:
            addItem(toQString(reinterpret_cast<LPCTSTR>(lParam)));
            return count() - 1;
        case CB_RESETCONTENT:
            clear();
            return 0;
        case CB_SETCURSEL:
            setCurrentIndex(index >= 0 && index < count() ? index : -1);
            return index >= 0 && index < count() ? index : CB_ERR;
        case CB_GETCURSEL:
            return currentIndex() >= 0 ? currentIndex() : CB_ERR;
        case CB_GETCOUNT:
            return count();
        default:
            return CB_ERR;
        }
    }
};

class PushButtonPeer : public WndPeer<QPushButton> {
public:
    PushButtonPeer(CWnd* pOwner, QWidget* parent, bool bDefault)
        : WndPeer<QPushButton>(pOwner, parent)
    {
        setDefault(bDefault);
    }
    void setText(const CString& text) override { QPushButton::setText(toQString(text)); }
    CString text() override { return fromQString(QPushButton::text()); }
};

class CheckBoxPeer : public WndPeer<QCheckBox> {
public:
    CheckBoxPeer(CWnd* pOwner, QWidget* parent, bool bAuto)
        : WndPeer<QCheckBox>(pOwner, parent)
        , m_bAuto(bAuto)
    {
    }
    void setText(const CString& text) override { QCheckBox::setText(toQString(text)); }
    CString text() override { return fromQString(QCheckBox::text()); }

protected:
    // A plain check box leaves its state to the program; only an automatic
    // one toggles when clicked.
    void nextCheckState() override
    {
        if (m_bAuto)
            QCheckBox::nextCheckState();
    }

private:
    bool m_bAuto;
};

class StaticPeer : public WndPeer<QLabel> {
public:
    StaticPeer(CWnd* pOwner, QWidget* parent, DWORD dwStyle)
        : WndPeer<QLabel>(pOwner, parent)
        , m_dwStyle(dwStyle)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A left-aligned static wraps its text at word breaks.
        setWordWrap(true);
    }

    void setText(const CString& text) override
    {
        m_text = text;
        if ((m_dwStyle & SS_TYPEMASK) == SS_ICON) {
            // The text names the icon resource; the control shows it at the
            // standard icon size, whatever the template says, in the image
            // drawn for the screen's scale.
            const QSize iconSize(32, 32);
            const qreal scale = devicePixelRatioF();
            QIcon icon = iconFromResource(static_cast<UINT>(std::strtoul(text, nullptr, 10)));
            QPixmap pixmap = icon.pixmap(iconSize, scale);
            if (!pixmap.isNull() && pixmap.deviceIndependentSize().toSize() != iconSize) {
                pixmap = pixmap.scaled(iconSize * scale, Qt::KeepAspectRatio, Qt::FastTransformation);
                pixmap.setDevicePixelRatio(scale);
            }
            setPixmap(pixmap);
            resize(iconSize);
            return;
        }
        QString shown = toQString(text);
        // '&' marks a mnemonic unless SS_NOPREFIX; QLabel draws it as one
        // only while it has a buddy to hand the focus to.
        if (!(m_dwStyle & SS_NOPREFIX) && !buddy())
            shown = WithoutMnemonics(shown);
        QLabel::setText(shown);
    }
    CString text() override { return m_text; }

    void setBuddyControl(QWidget* widget)
    {
        // A label's buddy makes its '&' a mnemonic, which SS_NOPREFIX forbids.
        if ((m_dwStyle & SS_NOPREFIX) && std::strchr(m_text, '&'))
            return;
        setBuddy(widget);
        setText(m_text);
    }

private:
    DWORD m_dwStyle;
};

class ListBoxPeer : public WndPeer<QListWidget> {
public:
    ListBoxPeer(CWnd* pOwner, QWidget* parent)
        : WndPeer<QListWidget>(pOwner, parent)
    {
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Entries of several lines scroll by the pixel, not by the entry.
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    }

    // The program's changes of the entries and the selection tell no one,
    // as the window system's list box does not.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        const QSignalBlocker quiet(this);
        const int index = static_cast<int>(static_cast<LONG>(wParam));
        const bool inRange = index >= 0 && index < count();
        switch (message) {
        case LB_ADDSTRING:
            addItem(toQString(reinterpret_cast<LPCTSTR>(lParam)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            return count() - 1;
        case LB_DELETESTRING:
            if (!inRange)
                return LB_ERR;
            delete takeItem(index);
            return count();
        case LB_RESETCONTENT:
            clear();
            return 0;
        case LB_SETCURSEL:
            setCurrentRow(inRange ? index : -1);
            if (!inRange)
                clearSelection();
            return inRange ? index : LB_ERR;
        case LB_GETCURSEL:
            return currentItem() && currentItem()->isSelected() ? currentRow() : LB_ERR;
        case LB_GETTEXTLEN:
            return inRange ? entryText(index).GetLength() : LB_ERR;
        case LB_GETTEXT: {
            if (!inRange)
                return LB_ERR;
            const CString text = entryText(index);
            std::memcpy(reinterpret_cast<char*>(lParam), text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
            return text.GetLength();
        }
        case LB_GETCOUNT:
            return count();
        default:
            return LB_ERR;
        }
    }

private:
    CString entryText(int index) const
    {
        return fromQString(item(index)->text().replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    }
};

} // namespace

NativePeer* DialogControl::CreateNativePeer(const CREATESTRUCT& cs)
{
    QWidget* parent = ParentContainer(cs);
    const QString className = toQString(cs.lpszClass).toUpper();
    const auto style = static_cast<DWORD>(cs.style);
    NativePeer* peer = nullptr;
    QWidget* widget = nullptr;
    if (className == QLatin1String("EDIT") && (style & ES_MULTILINE)) {
        m_kind = Kind::Edit;
        auto* edit = new MultiLineEditPeer(this, parent, style);
        peer = edit;
        widget = edit;
    } else if (className == QLatin1String("EDIT")) {
        m_kind = Kind::Edit;
        auto* edit = new EditPeer(this, parent, style);
        peer = edit;
        widget = edit;
        // A change of the text, the user's or the program's, as EN_CHANGE.
        QObject::connect(edit, &QLineEdit::textChanged, edit, [peer] {
            CWnd* pControl = peer->owner();
            if (CWnd* pDialog = pControl ? pControl->GetParent() : nullptr)
                pDialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(pControl->GetDlgCtrlID()), EN_CHANGE),
                    reinterpret_cast<LPARAM>(pControl->m_hWnd));
        });
    } else if (className == QLatin1String("COMBOBOX")) {
        m_kind = Kind::ComboBox;
        auto* combo = new ComboBoxPeer(this, parent);
        peer = combo;
        widget = combo;
    } else if (className == QLatin1String("BUTTON")) {
        const DWORD type = style & BS_TYPEMASK;
        QAbstractButton* button;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
            m_kind = Kind::CheckBox;
            auto* check = new CheckBoxPeer(this, parent, type == BS_AUTOCHECKBOX);
            peer = check;
            button = check;
        } else {
            m_kind = Kind::PushButton;
            auto* push = new PushButtonPeer(this, parent, type == BS_DEFPUSHBUTTON);
            peer = push;
            button = push;
        }
        widget = button;
        // Through the peer, which forgets its window when the window goes.
        QObject::connect(button, &QAbstractButton::clicked, button, [peer] {
            CWnd* pControl = peer->owner();
            if (CWnd* pDialog = pControl ? pControl->GetParent() : nullptr)
                pDialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(pControl->GetDlgCtrlID()), BN_CLICKED),
                    reinterpret_cast<LPARAM>(pControl->m_hWnd));
        });
    } else if (className == QLatin1String("LISTBOX")) {
        m_kind = Kind::ListBox;
        auto* list = new ListBoxPeer(this, parent);
        peer = list;
        widget = list;
        if (style & LBS_NOTIFY) {
            QObject::connect(list, &QListWidget::itemSelectionChanged, list, [peer] {
                CWnd* pControl = peer->owner();
                if (CWnd* pDialog = pControl ? pControl->GetParent() : nullptr)
                    pDialog->SendMessage(WM_COMMAND,
                        MAKEWPARAM(static_cast<WORD>(pControl->GetDlgCtrlID()), LBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(pControl->m_hWnd));
            });
        }
    } else if (className == QLatin1String("STATIC")) {
        m_kind = Kind::Static;
        auto* label = new StaticPeer(this, parent, style);
        peer = label;
        widget = label;
    } else {
        return nullptr;
    }
    if (m_kind != Kind::Static)
        widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    return peer;
}

bool DialogControl::isDefaultButton() const
{
    return m_kind == Kind::PushButton && (GetStyle() & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

bool DialogControl::takesFocus() const
{
    QWidget* w = widget();
    return m_kind != Kind::Static && w && w->isVisibleTo(w->window()) && w->isEnabled();
}

QWidget* DialogControl::widget() const
{
    return GetNativePeer() ? GetNativePeer()->widget() : nullptr;
}

void DialogControl::setBuddy(DialogControl* buddy)
{
    if (auto* label = dynamic_cast<StaticPeer*>(GetNativePeer()))
        label->setBuddyControl(buddy->widget());
}

bool DialogControl::labelsControl() const
{
    auto* label = dynamic_cast<QLabel*>(GetNativePeer() ? GetNativePeer()->widget() : nullptr);
    return label && label->buddy();
}

LRESULT DialogControl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    NativePeer* peer = GetNativePeer();
    if (auto* edit = dynamic_cast<EditPeer*>(peer)) {
        switch (message) {
        case EM_LIMITTEXT:
            edit->m_validator->setLimit(wParam == 0 ? kLargestTextLimit : static_cast<int>(wParam));
            return 0;
        case EM_GETLIMITTEXT:
            return edit->m_validator->limit();
        case EM_SETSEL: {
            // 0, -1 selects everything; a start of -1 removes the selection.
            auto start = static_cast<int>(static_cast<LONG>(wParam));
            auto end = static_cast<int>(static_cast<LONG>(lParam));
            if (start < 0)
                edit->deselect();
            else if (end < 0)
                edit->setSelection(start, static_cast<int>(edit->QLineEdit::text().size()) - start);
            else
                edit->setSelection(start, end - start);
            return 0;
        }
        default:
            break;
        }
    }
    if (auto* list = dynamic_cast<ListBoxPeer*>(peer); list && message >= LB_ADDSTRING && message <= LB_GETCOUNT)
        return list->handle(message, wParam, lParam);
    if (auto* combo = dynamic_cast<ComboBoxPeer*>(peer); combo && message >= CB_ADDSTRING && message <= CB_SETCURSEL)
        return combo->handle(message, wParam, lParam);
    if (auto* button = dynamic_cast<QAbstractButton*>(peer ? peer->widget() : nullptr);
        button && m_kind == Kind::CheckBox) {
        switch (message) {
        case BM_GETCHECK:
            return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            button->setChecked(wParam == BST_CHECKED);
            return 0;
        default:
            break;
        }
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

} // namespace afx
