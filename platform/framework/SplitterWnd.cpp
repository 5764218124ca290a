/*
 * Stacks views in rows inside a Qt splitter and remembers the height wanted for each row apart
 * from the heights on show. CreateStatic must come first, since it sets the row count that
 * CreateView checks against; CreateView then fills one cell at a time and records its height in
 * the peer. Resizing and RecalcLayout deal the space out again from that record, and dragging a
 * handle rewrites it.
 */
#include "framework/SplitterWnd.h"

#include "framework/FrameWnd.h"
#include "framework/View.h"
#include "framework/private/qt/FramePeers.h"

#include <numeric>

namespace afx {

SplitterPeer::SplitterPeer(CSplitterWnd* pSplitter, QWidget* parent)
    : WndPeer<QSplitter>(pSplitter, Qt::Vertical, parent)
{
    setChildrenCollapsible(false);
    // setSizes() does not emit splitterMoved, so heights squeezed by applyIdealHeights() do not
    // overwrite the wanted ones.
    QObject::connect(this, &QSplitter::splitterMoved, this, [this] {
        // The user's drag gives the rows their new heights.
        QList<int> current = sizes();
        for (int i = 0; i < static_cast<int>(m_ideal.size()) && i < current.size(); ++i)
            m_ideal[static_cast<size_t>(i)] = current[i];
    });
}

void SplitterPeer::setIdealHeights(std::vector<int> heights)
{
    m_ideal = std::move(heights);
    applyIdealHeights();
}

void SplitterPeer::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    applyIdealHeights();
}

void SplitterPeer::applyIdealHeights()
{
    int rows = count();
    // CreateView() inserts the widget before it records the height, so a resize in between can
    // find too few entries.
    if (rows == 0 || static_cast<int>(m_ideal.size()) < rows)
        return;
    // Three rows in 408 pixels with 4-pixel handles leave 400: wanted heights of 100 and 200 give
    // the last row 100. At 258 pixels the rows become 100, 150 and 0, while m_ideal keeps the 200
    // for when the splitter grows again.
    int available = height() - handleWidth() * (rows - 1);
    QList<int> heights;
    int used = 0;
    for (int i = 0; i < rows - 1; ++i) {
        // The inner max keeps the upper bound from dropping below 0, which std::clamp requires.
        int h = std::clamp(m_ideal[static_cast<size_t>(i)], 0, std::max(0, available - used));
        heights.append(h);
        used += h;
    }
    heights.append(std::max(0, available - used));
    setSizes(heights);
}

} // namespace afx

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

CSplitterWnd::CSplitterWnd() = default;

CSplitterWnd::~CSplitterWnd() = default;

BOOL CSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle, UINT nID)
{
    // NOTE: panes stack in rows; a splitter of several columns is not needed.
    if (nRows < 1 || nRows > 16 || nCols != 1)
        return FALSE;
    m_nRows = nRows;
    m_nCols = nCols;
    return CWnd::Create(nullptr, nullptr, dwStyle, CRect(0, 0, 0, 0), pParentWnd, nID);
}

afx::NativePeer* CSplitterWnd::CreateNativePeer(const CREATESTRUCT& cs)
{
    QWidget* parent = afx::ParentContainer(cs);
    return parent ? new afx::SplitterPeer(this, parent) : nullptr;
}

BOOL CSplitterWnd::CreateView(
    int row, int col, const CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext* pContext)
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols || GetPane(row, col))
        return FALSE;
    auto* pView = dynamic_cast<CWnd*>(pViewClass->CreateObject());
    if (!pView)
        return FALSE;
    if (!pView->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, sizeInit.cx, sizeInit.cy), this,
            static_cast<UINT>(IdFromRowCol(row, col)), pContext))
        return FALSE;
    auto* peer = static_cast<afx::SplitterPeer*>(GetNativePeer());
    QWidget* paneWidget = pView->GetNativePeer()->widget();
    // A pane may be as small as the user drags it.
    paneWidget->setMinimumSize(1, 1);
    // The row serves as the splitter's index, which holds when panes are created from row 0
    // downwards.
    peer->insertWidget(row, paneWidget);
    peer->setStretchFactor(row, row == m_nRows - 1 ? 1 : 0);
    std::vector<int> ideal = peer->idealHeights();
    ideal.resize(static_cast<size_t>(m_nRows));
    ideal[static_cast<size_t>(row)] = sizeInit.cy;
    peer->setIdealHeights(std::move(ideal));
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const
{
    return GetDlgItem(IdFromRowCol(row, col));
}

int CSplitterWnd::IdFromRowCol(int row, int col) const
{
    // Sixteen ids are set aside for each row: row 2, column 0 is AFX_IDW_PANE_FIRST + 32.
    return static_cast<int>(AFX_IDW_PANE_FIRST) + row * 16 + col;
}

void CSplitterWnd::GetRowInfo(int row, int& cyCur, int& cyMin) const
{
    auto* peer = static_cast<afx::SplitterPeer*>(GetNativePeer());
    QList<int> sizes = peer ? peer->sizes() : QList<int>();
    cyCur = row >= 0 && row < sizes.size() ? sizes[row] : 0;
    cyMin = 1;
}

void CSplitterWnd::RecalcLayout()
{
    if (auto* peer = static_cast<afx::SplitterPeer*>(GetNativePeer()))
        peer->setIdealHeights(peer->idealHeights());
}

void CSplitterWnd::ActivateNext(BOOL bPrev)
{
    CFrameWnd* pFrame = GetParentFrame();
    if (!pFrame)
        return;
    int current = 0;
    for (int row = 0; row < m_nRows; ++row) {
        if (GetPane(row, 0) == pFrame->GetActiveView())
            current = row;
    }
    // Adding m_nRows - 1 steps back without going negative: with three rows, the one before row 0
    // is (0 + 2) % 3 = 2.
    int next = (current + (bPrev ? m_nRows - 1 : 1)) % m_nRows;
    if (CWnd* pPane = GetPane(next, 0); pPane && pPane->IsKindOf(RUNTIME_CLASS(CView)))
        pFrame->SetActiveView(static_cast<CView*>(pPane), TRUE);
}
