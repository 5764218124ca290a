/*
 * Keeps the ids and texts of a status bar's panes in a list and mirrors them in a row of Qt
 * labels. SetIndicators rebuilds both from string resources and needs the window to exist already,
 * because the labels are made only there. SetPaneText then changes one pane on both sides,
 * GetPaneText reads the list, and widths come from the labels. The peer takes a valid index for
 * granted, so CStatusBar checks it first and the two lists must stay equal in length and order.
 */
#include "framework/StatusBar.h"

#include "framework/FrameWnd.h"
#include "framework/Resources.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/FramePeers.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>

namespace afx {

namespace {

// A status bar reads as one to a screen reader, its panes as its texts.
QAccessibleInterface* StatusBarAccessible(const QString&, QObject* object)
{
    if (auto* peer = dynamic_cast<StatusBarPeer*>(object))
        return new QAccessibleWidget(peer, QAccessible::StatusBar);
    // Null lets Qt go on to its other accessibility factories, as this one is asked about objects
    // of other classes too.
    return nullptr;
}

} // namespace

StatusBarPeer::StatusBarPeer(CStatusBar* pBar, QWidget* parent)
    : WndPeer<QWidget>(pBar, parent)
{
    // A function-local static installs the factory once per process, however many bars are made.
    static const bool installed = [] {
        QAccessible::installFactory(&StatusBarAccessible);
        return true;
    }();
    (void)installed;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
}

void StatusBarPeer::setPanes(const std::vector<QString>& texts)
{
    // Deleting a label also takes it out of the layout, so no separate removal is needed.
    for (QLabel* label : m_labels)
        delete label;
    m_labels.clear();
    for (size_t i = 0; i < texts.size(); ++i) {
        auto* label = new QLabel(texts[i], this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Without this, QLabel would guess the format and could render a text that looks like
        // markup as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(2, 0, 2, 0);
        if (i == 0) {
            // Ignored drops the text's width from the layout, so a long prompt cannot force the
            // bar wider; the stretch of 1 then hands this pane the free space.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            static_cast<QHBoxLayout*>(layout())->addWidget(label, 1);
        } else {
            // Sized to its own string, whatever it shows later.
            label->setFixedWidth(label->sizeHint().width());
            static_cast<QHBoxLayout*>(layout())->addWidget(label, 0);
        }
        m_labels.push_back(label);
    }
}

void StatusBarPeer::setPaneText(int index, const QString& text, bool repaintNow)
{
    QLabel* label = m_labels[static_cast<size_t>(index)];
    label->setText(text);
    // setText() only schedules painting; repaint() draws at once, so the text shows even while the
    // caller keeps the event loop waiting.
    if (repaintNow && label->isVisible())
        label->repaint();
}

void StatusBarPeer::fitPaneTo(int index, const QString& text)
{
    QLabel* label = m_labels[static_cast<size_t>(index)];
    // The label itself does the measuring, so its frame and margins are counted; the text on show
    // is put back afterwards.
    QString shown = label->text();
    label->setText(text);
    int wanted = label->sizeHint().width();
    label->setText(shown);
    // setFixedWidth() sets the minimum width too, so this compares with the current fixed width. A
    // pane fixed at 60 grows to 80 for a text that needs 80, and stays at 80 for one that needs
    // 70.
    if (wanted > label->minimumWidth())
        label->setFixedWidth(wanted);
}

bool StatusBarPeer::paneShowsWhole(int index) const
{
    QLabel* label = m_labels[static_cast<size_t>(index)];
    return label->sizeHint().width() <= label->width();
}

int StatusBarPeer::paneWidth(int index) const
{
    return m_labels[static_cast<size_t>(index)]->width();
}

int StatusBarPeer::preferredHeight()
{
    return sizeHint().height();
}

} // namespace afx

IMPLEMENT_DYNAMIC(CStatusBar, CWnd)

CStatusBar::CStatusBar() = default;

CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID)
{
    return CWnd::Create(nullptr, nullptr, dwStyle, CRect(0, 0, 0, 0), pParentWnd, nID);
}

afx::NativePeer* CStatusBar::CreateNativePeer(const CREATESTRUCT& cs)
{
    QWidget* parent = afx::ParentContainer(cs);
    return parent ? new afx::StatusBarPeer(this, parent) : nullptr;
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount)
{
    m_panes.clear();
    std::vector<QString> texts;
    BOOL bResult = TRUE;
    for (int i = 0; i < nIDCount; ++i) {
        Pane pane { lpIDArray[i], CString() };
        if (pane.nID == ID_SEPARATOR) {
            // The message pane starts with the idle prompt.
            if (i == 0)
                pane.strText = AfxFindString(AFX_IDS_IDLEMESSAGE);
        } else if (LPCSTR text = AfxFindString(pane.nID)) {
            pane.strText = text;
        } else {
            // The pane is still added, with an empty text, so pane indexes keep matching
            // lpIDArray; only the result reports the missing string.
            bResult = FALSE;
        }
        texts.push_back(afx::toQString(pane.strText));
        m_panes.push_back(pane);
    }
    if (auto* peer = dynamic_cast<afx::StatusBarPeer*>(GetNativePeer()))
        peer->setPanes(texts);
    // New labels can change the height the bar prefers, so the frame has to place its children
    // again.
    if (auto* pFrame = dynamic_cast<CFrameWnd*>(GetParent()))
        pFrame->RecalcLayout();
    return bResult;
}

BOOL CStatusBar::SetPaneText(int nIndex, LPCTSTR lpszNewText, BOOL bUpdate)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return FALSE;
    m_panes[static_cast<size_t>(nIndex)].strText = lpszNewText;
    if (auto* peer = dynamic_cast<afx::StatusBarPeer*>(GetNativePeer()))
        peer->setPaneText(nIndex, afx::toQString(lpszNewText), bUpdate);
    return TRUE;
}

CString CStatusBar::GetPaneText(int nIndex) const
{
    // A bad index gives the same empty string as a pane without text.
    if (nIndex < 0 || nIndex >= GetCount())
        return CString();
    return m_panes[static_cast<size_t>(nIndex)].strText;
}

void CStatusBar::FitPaneTo(int nIndex, LPCTSTR lpszText)
{
    auto* peer = dynamic_cast<afx::StatusBarPeer*>(GetNativePeer());
    if (peer && nIndex >= 0 && nIndex < GetCount())
        peer->fitPaneTo(nIndex, afx::toQString(lpszText));
}

int CStatusBar::GetPaneWidth(int nIndex) const
{
    auto* peer = dynamic_cast<afx::StatusBarPeer*>(GetNativePeer());
    return peer && nIndex >= 0 && nIndex < GetCount() ? peer->paneWidth(nIndex) : 0;
}
