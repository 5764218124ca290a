#include "framework/private/LogView.h"

#include "framework/private/EditClipboard.h"
#include "framework/private/LogViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace afx {

namespace {

constexpr int kMargin = 2;
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kCacheBlocks = 1024;
constexpr qreal kUnwrappedWidth = 1e6;

bool IsContinuationByte(char ch)
{
    return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
}

bool IsWordCharacter(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_';
}

// The vertical scroll bar. Its range grows with the log at every frame; once
// the thumb is as small as the style draws it, most new ranges draw the bar
// as it stands, and those ask for no paint.
class LogScrollBar : public QScrollBar {
public:
    LogScrollBar()
        : QScrollBar(Qt::Vertical)
    {
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderOrientationChange || CurrentLook() != m_painted)
            QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override
    {
        m_painted = CurrentLook();
        QScrollBar::paintEvent(event);
    }

private:
    // What the range and the value change of the bar's pixels.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook()
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return { style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum() };
    }

    Look m_painted;
};

} // namespace

LogView::LogView(std::shared_ptr<EditBuffer> buffer, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_pBuffer(std::move(buffer))
    , m_buffer(*m_pBuffer)
{
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(&LogViewAccessible::Create);
        return true;
    }();
    Q_UNUSED(accessibilityInstalled);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new LogScrollBar);

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &LogView::OnFrame);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &LogView::OnScrollAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogView::OnScrollValue);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { SetTop(m_top); });

    m_buffer.AddListener(this);
    m_lastCaret = m_buffer.GetCaret();
    m_reset = true;
    ScheduleFrame();
}

LogView::~LogView()
{
    m_buffer.RemoveListener(this);
    if (m_accessible)
        m_accessible->DetachView();
}

void LogView::SetWrap(bool wrap)
{
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_cache.clear();
    m_maxRowWidth = 0;
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
}

void LogView::ScrollCaret()
{
    m_scrollCaretPending = true;
    ScheduleFrame();
}

int LogView::GetRowHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int LogView::LayoutWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

int LogView::VisibleRows() const
{
    return std::max(1, (viewport()->height() + GetRowHeight() - 1) / GetRowHeight());
}

int LogView::FullRows() const
{
    return std::max(1, viewport()->height() / GetRowHeight());
}

// --- The model's notifications ---------------------------------------------

void LogView::OnTextChanged(const EditBuffer::Change& change)
{
    if (change.reset) {
        m_reset = true;
        m_top = 0;
        m_onlyAppended = false;
    } else {
        m_dirtyFrom = std::min(m_dirtyFrom, change.pos);
        // Keep the same text at the top when the edit lies before it.
        if (change.pos < m_top) {
            if (change.pos + change.removed <= m_top)
                m_top = m_top - change.removed + change.inserted;
            else
                m_top = change.pos;
        }
        if (change.removed == 0 && change.pos + change.inserted == m_buffer.GetLength()) {
            if (m_appendedFrom == kNone)
                m_appendedFrom = change.pos;
        } else {
            m_onlyAppended = false;
        }
    }
    m_textChanged = true;
    if (m_accessible)
        m_accessible->OnTextChanged(change);
    ScheduleFrame();
}

void LogView::OnSelectionChanged()
{
    ScheduleFrame();
}

void LogView::OnReadOnlyChanged()
{
    ScheduleFrame();
}

void LogView::ScheduleFrame()
{
    if (m_framePending)
        return;
    m_framePending = true;
    m_frameTimer.start();
}

void LogView::OnFrame()
{
    // Painted at once, so that the paint shows what was just laid out rather
    // than what arrives before a later paint, which would lay out again.
    if (CatchUpLayout())
        viewport()->repaint();
}

void LogView::CatchUp()
{
    if (CatchUpLayout())
        viewport()->update();
}

bool LogView::CatchUpLayout()
{
    TrimCache();
    if (!m_framePending)
        return false;
    m_framePending = false;
    m_frameTimer.stop();

    if (m_reset) {
        m_cache.clear();
        m_maxRowWidth = 0;
        horizontalScrollBar()->setValue(0);
    } else if (m_dirtyFrom != kNone) {
        size_t from = m_buffer.GetLineStart(m_buffer.GetLineFromOffset(std::min(m_dirtyFrom, m_buffer.GetLength())));
        m_cache.erase(m_cache.lower_bound(from), m_cache.end());
    }
    if (m_textChanged)
        m_top = RowStart(RowAt(std::min(m_top, m_buffer.GetLength())));
    UpdateScrollBars();
    if (m_scrollCaretPending)
        EnsureCaretVisible();
    NotifyAccessibility();

    m_scrollCaretPending = false;
    m_textChanged = false;
    m_reset = false;
    m_dirtyFrom = kNone;
    m_appendedFrom = kNone;
    m_onlyAppended = true;
    return true;
}

void LogView::NotifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    LogViewAccessible* accessible = m_accessible;
    if (!accessible || QAccessible::queryAccessibleInterface(this) != accessible)
        return;
    if (m_textChanged) {
        if (m_onlyAppended && m_appendedFrom != kNone) {
            int position = accessible->CharacterOffset(m_appendedFrom);
            QAccessibleTextInsertEvent event(this, position, accessible->text(position, accessible->characterCount()));
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(this, 0, QString(), accessible->text(0, accessible->characterCount()));
            QAccessible::updateAccessibility(&event);
        }
    }
    if (m_buffer.GetCaret() != m_lastCaret || m_textChanged) {
        m_lastCaret = m_buffer.GetCaret();
        QAccessibleTextCursorEvent event(this, accessible->cursorPosition());
        QAccessible::updateAccessibility(&event);
    }
}

// --- Layout ------------------------------------------------------------------

void LogView::TrimCache()
{
    // Blocks are dropped only here, at the start of an operation, so that the
    // rows an operation holds stay valid until it ends.
    if (m_cacheWidth != LayoutWidth() || m_cacheFont != font()) {
        m_cache.clear();
        m_cacheWidth = LayoutWidth();
        m_cacheFont = font();
        m_maxRowWidth = 0;
    } else if (m_cache.size() > kCacheBlocks) {
        m_cache.clear();
    }
}

size_t LogView::BlockBoundary(size_t lineStart, size_t index) const
{
    if (index == 0)
        return lineStart;
    // A block boundary steps back to the start of a UTF-8 sequence.
    size_t at = lineStart + index * kBlockBytes;
    for (int i = 0; i < 3 && IsContinuationByte(m_buffer.At(at)); ++i)
        --at;
    return at;
}

size_t LogView::BlockStartAt(size_t offset) const
{
    size_t line = m_buffer.GetLineFromOffset(offset);
    size_t start = m_buffer.GetLineStart(line);
    size_t end = m_buffer.GetLineEnd(line);
    if (end - start <= kBlockBytes)
        return start;
    offset = std::min(offset, end);
    size_t lastBlock = (end - start - 1) / kBlockBytes;
    size_t index = std::min((offset - start) / kBlockBytes, lastBlock);
    if (index < lastBlock && BlockBoundary(start, index + 1) <= offset)
        ++index;
    return BlockBoundary(start, index);
}

LogView::Block* LogView::BlockFrom(size_t start)
{
    auto found = m_cache.find(start);
    if (found != m_cache.end())
        return found->second.get();

    auto block = std::make_unique<Block>();
    block->line = m_buffer.GetLineFromOffset(start);
    block->start = start;
    size_t lineStart = m_buffer.GetLineStart(block->line);
    size_t lineEnd = m_buffer.GetLineEnd(block->line);
    block->end = lineEnd;
    if (lineEnd - lineStart > kBlockBytes) {
        size_t index = (start - lineStart + 3) / kBlockBytes;
        if (index < (lineEnd - lineStart - 1) / kBlockBytes)
            block->end = BlockBoundary(lineStart, index + 1);
    }
    std::string bytes = m_buffer.GetText(start, block->end - start);
    block->run = DecodeForDisplay(bytes.data(), bytes.size());

    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    block->layout.setText(block->run.text);
    block->layout.setFont(font());
    block->layout.setTextOption(option);
    block->layout.setCacheEnabled(true);
    const int height = GetRowHeight();
    int rows = 0;
    block->layout.beginLayout();
    for (QTextLine line = block->layout.createLine(); line.isValid(); line = block->layout.createLine()) {
        line.setLineWidth(m_wrap ? LayoutWidth() : kUnwrappedWidth);
        line.setPosition(QPointF(0, rows * height));
        if (!m_wrap)
            m_maxRowWidth = std::max(m_maxRowWidth, static_cast<int>(std::ceil(line.naturalTextWidth())));
        ++rows;
    }
    block->layout.endLayout();
    block->rows = std::max(rows, 1);
    return m_cache.emplace(start, std::move(block)).first->second.get();
}

LogView::Row LogView::RowAt(size_t offset)
{
    offset = std::min(offset, m_buffer.GetLength());
    Block* block = BlockFrom(BlockStartAt(offset));
    int index = block->run.IndexOfByte(static_cast<int>(std::min(offset, block->end) - block->start));
    QTextLine line = block->layout.lineForTextPosition(index);
    return Row { block, line.isValid() ? line.lineNumber() : block->rows - 1 };
}

size_t LogView::RowStart(Row row) const
{
    if (row.row == 0)
        return row.block->start;
    return row.block->start + row.block->run.byteAt[row.block->layout.lineAt(row.row).textStart()];
}

size_t LogView::RowOffsetAt(Row row, qreal x) const
{
    const Block& block = *row.block;
    QTextLine line = block.layout.lineAt(row.row);
    if (!line.isValid())
        return block.end;
    int index = line.xToCursor(x);
    int rowEnd = line.textStart() + line.textLength();
    // The end of a wrapped row is the start of the next one: stay on this row.
    if (index >= rowEnd && row.row + 1 < block.rows)
        index = block.layout.previousCursorPosition(rowEnd);
    if (index >= block.run.text.size())
        return block.end;
    if (index <= 0)
        return row.row == 0 ? block.start : block.start + block.run.byteAt[0];
    return block.start + block.run.byteAt[index];
}

bool LogView::NextRow(Row& row)
{
    if (row.row + 1 < row.block->rows) {
        ++row.row;
        return true;
    }
    size_t line = row.block->line;
    if (row.block->end < m_buffer.GetLineEnd(line)) {
        row = Row { BlockFrom(row.block->end), 0 };
        return true;
    }
    if (line + 1 >= m_buffer.GetLineCount())
        return false;
    row = Row { BlockFrom(m_buffer.GetLineStart(line + 1)), 0 };
    return true;
}

bool LogView::PrevRow(Row& row)
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    size_t line = row.block->line;
    size_t previous;
    if (row.block->start > m_buffer.GetLineStart(line))
        previous = BlockStartAt(row.block->start - 1);
    else if (line > 0)
        previous = BlockStartAt(m_buffer.GetLineEnd(line - 1));
    else
        return false;
    Block* block = BlockFrom(previous);
    row = Row { block, block->rows - 1 };
    return true;
}

bool LogView::Before(Row a, Row b) const
{
    return a.block->start < b.block->start || (a.block->start == b.block->start && a.row < b.row);
}

LogView::Row LogView::LastRow()
{
    Block* block = BlockFrom(BlockStartAt(m_buffer.GetLength()));
    return Row { block, block->rows - 1 };
}

// --- Scrolling ---------------------------------------------------------------

void LogView::UpdateScrollBars()
{
    Row row = LastRow();
    for (int i = 1; i < FullRows() && PrevRow(row);)
        ++i;
    m_maxTop = RowStart(row);
    if (m_top > m_maxTop)
        m_top = m_maxTop;

    Row below = RowAt(m_top);
    size_t pageEnd = m_buffer.GetLength();
    for (int i = 0; i < FullRows(); ++i) {
        if (!NextRow(below))
            break;
        pageEnd = RowStart(below);
    }

    m_updatingScrollBars = true;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, static_cast<int>(m_maxTop));
    vertical->setPageStep(static_cast<int>(std::max<size_t>(1, pageEnd - m_top)));
    if (!vertical->isSliderDown())
        vertical->setValue(static_cast<int>(m_top));
    if (!m_wrap) {
        QScrollBar* horizontal = horizontalScrollBar();
        horizontal->setRange(0, std::max(0, m_maxRowWidth + 2 * kMargin - viewport()->width()));
        horizontal->setPageStep(viewport()->width());
        horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
    }
    m_updatingScrollBars = false;
}

void LogView::SetTop(size_t top)
{
    m_top = std::min(top, m_maxTop);
    m_updatingScrollBars = true;
    if (!verticalScrollBar()->isSliderDown())
        verticalScrollBar()->setValue(static_cast<int>(m_top));
    m_updatingScrollBars = false;
}

void LogView::ScrollRows(int count)
{
    Row row = RowAt(m_top);
    for (; count > 0 && NextRow(row); --count) { }
    for (; count < 0 && PrevRow(row); ++count) { }
    SetTop(RowStart(row));
    viewport()->update();
}

void LogView::OnScrollAction(int action)
{
    if (m_updatingScrollBars)
        return;
    CatchUp();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        ScrollRows(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        ScrollRows(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        ScrollRows(std::max(1, FullRows() - 1));
        break;
    case QAbstractSlider::SliderPageStepSub:
        ScrollRows(-std::max(1, FullRows() - 1));
        break;
    case QAbstractSlider::SliderToMinimum:
        SetTop(0);
        break;
    case QAbstractSlider::SliderToMaximum:
        SetTop(m_maxTop);
        break;
    default:
        return; // a drag of the thumb arrives as a new value
    }
    viewport()->update();
    // The slider applies its position after this signal: make it our top.
    verticalScrollBar()->setSliderPosition(static_cast<int>(m_top));
}

void LogView::OnScrollValue(int value)
{
    if (m_updatingScrollBars || static_cast<size_t>(value) == m_top)
        return;
    CatchUp();
    m_top = std::min(RowStart(RowAt(static_cast<size_t>(value))), m_maxTop);
    viewport()->update();
}

void LogView::scrollContentsBy(int dx, int)
{
    // Vertical moves repaint where they set the top.
    if (dx != 0)
        viewport()->update();
}

void LogView::EnsureCaretVisible()
{
    size_t caret = m_buffer.GetCaret();
    Row target = RowAt(caret);
    Row top = RowAt(m_top);
    if (Before(target, top)) {
        SetTop(RowStart(target));
    } else {
        Row row = top;
        bool seen = row == target;
        for (int i = 1; !seen && i < FullRows() && NextRow(row); ++i)
            seen = row == target;
        if (!seen) {
            row = target;
            for (int i = 1; i < FullRows() && PrevRow(row); ++i) { }
            SetTop(RowStart(row));
        }
    }
    if (!m_wrap) {
        QScrollBar* horizontal = horizontalScrollBar();
        int x = static_cast<int>(CaretX(caret));
        int width = viewport()->width() - 2 * kMargin;
        if (x < horizontal->value())
            horizontal->setValue(x);
        else if (x > horizontal->value() + width)
            horizontal->setValue(x - width);
    }
}

// --- Painting ------------------------------------------------------------------

void LogView::paintEvent(QPaintEvent*)
{
    // A paint that comes before the frame's catch-up shows the model as it is
    // now; it must not ask for another paint.
    CatchUpLayout();
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, palette().brush(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));

    const int height = GetRowHeight();
    const qreal x = kMargin - (m_wrap ? 0 : horizontalScrollBar()->value());
    const size_t selStart = m_buffer.GetSelStart();
    const size_t selEnd = m_buffer.GetSelEnd();
    const size_t caret = m_buffer.GetCaret();
    const size_t caretBlock = BlockStartAt(caret);
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;

    Row row = RowAt(m_top);
    for (int y = 0; y < area.height();) {
        Block* block = row.block;
        QList<QTextLayout::FormatRange> selections;
        // A NUL byte shows in inverse video, so that it stands out whether or
        // not the font has a glyph for its mark.
        for (qsizetype at = block->run.text.indexOf(QChar(kNulMark)); at >= 0;
             at = block->run.text.indexOf(QChar(kNulMark), at + 1)) {
            QTextLayout::FormatRange mark;
            mark.start = static_cast<int>(at);
            mark.length = 1;
            mark.format.setBackground(palette().brush(group, QPalette::Text));
            mark.format.setForeground(palette().brush(group, QPalette::Base));
            selections.append(mark);
        }
        if (selStart < selEnd && selStart < block->end && selEnd > block->start) {
            QTextLayout::FormatRange range;
            range.start = block->run.IndexOfByte(static_cast<int>(std::max(selStart, block->start) - block->start));
            range.length
                = block->run.IndexOfByte(static_cast<int>(std::min(selEnd, block->end) - block->start)) - range.start;
            range.format.setBackground(palette().brush(group, QPalette::Highlight));
            range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
        const QPointF position(x, y - row.row * height);
        block->layout.draw(&painter, position, selections, area);
        if (hasFocus() && block->start == caretBlock)
            block->layout.drawCursor(&painter, position,
                block->run.IndexOfByte(static_cast<int>(std::min(caret, block->end) - block->start)));
        y += (block->rows - row.row) * height;
        row.row = block->rows - 1;
        if (!NextRow(row))
            break;
    }
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Relayout();
        viewport()->update();
    }
}

void LogView::Relayout()
{
    TrimCache();
    // A frame still to come does this itself.
    if (!m_framePending) {
        m_top = RowStart(RowAt(m_top));
        UpdateScrollBars();
    }
}

void LogView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// --- Geometry --------------------------------------------------------------------

size_t LogView::GetTopOffset()
{
    CatchUp();
    return m_top;
}

size_t LogView::OffsetAt(QPoint point)
{
    CatchUp();
    Row row = RowAt(m_top);
    int rows = point.y() >= 0 ? point.y() / GetRowHeight() : -((-point.y() + GetRowHeight() - 1) / GetRowHeight());
    for (; rows > 0 && NextRow(row); --rows) { }
    for (; rows < 0 && PrevRow(row); ++rows) { }
    qreal x = point.x() - kMargin + (m_wrap ? 0 : horizontalScrollBar()->value());
    return RowOffsetAt(row, x);
}

QRect LogView::CharacterRect(size_t offset)
{
    CatchUp();
    Row target = RowAt(offset);
    Row row = RowAt(m_top);
    int index = 0;
    for (; !(row == target); ++index) {
        if (index > VisibleRows() || !NextRow(row))
            return QRect();
    }
    const Block& block = *target.block;
    QTextLine line = block.layout.lineAt(target.row);
    int at = block.run.IndexOfByte(static_cast<int>(std::min(offset, block.end) - block.start));
    qreal left = line.cursorToX(at);
    qreal right = at < block.run.text.size() ? line.cursorToX(block.layout.nextCursorPosition(at)) : left;
    int x = static_cast<int>(left) + kMargin - (m_wrap ? 0 : horizontalScrollBar()->value());
    int width = std::max(1, static_cast<int>(right - left));
    return QRect(x, index * GetRowHeight(), width, GetRowHeight());
}

// --- Caret movement --------------------------------------------------------------

size_t LogView::MoveByCharacter(size_t offset, int direction, bool byWord)
{
    const auto mode = byWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    size_t line = m_buffer.GetLineFromOffset(offset);
    size_t start = m_buffer.GetLineStart(line);
    size_t end = m_buffer.GetLineEnd(line);
    offset = std::min(offset, end);
    if (direction < 0) {
        if (offset == start)
            return line > 0 ? m_buffer.GetLineEnd(line - 1) : 0;
        size_t blockStart = BlockStartAt(offset);
        Block* block = BlockFrom(offset == blockStart ? BlockStartAt(offset - 1) : blockStart);
        int index = block->run.IndexOfByte(static_cast<int>(offset - block->start));
        int previous = block->layout.previousCursorPosition(index, mode);
        return previous <= 0 ? block->start : block->start + block->run.byteAt[previous];
    }
    if (offset >= end)
        return line + 1 < m_buffer.GetLineCount() ? m_buffer.GetLineStart(line + 1) : m_buffer.GetLength();
    Block* block = BlockFrom(BlockStartAt(offset));
    int index = block->run.IndexOfByte(static_cast<int>(offset - block->start));
    int next = block->layout.nextCursorPosition(index, mode);
    return next >= block->run.text.size() ? block->end : block->start + block->run.byteAt[next];
}

qreal LogView::CaretX(size_t offset)
{
    Row row = RowAt(offset);
    const Block& block = *row.block;
    int index = block.run.IndexOfByte(static_cast<int>(std::min(offset, block.end) - block.start));
    return block.layout.lineAt(row.row).cursorToX(index);
}

size_t LogView::MoveByRows(size_t offset, int count)
{
    if (m_goalX < 0)
        m_goalX = CaretX(offset);
    Row row = RowAt(offset);
    for (; count > 0 && NextRow(row); --count) { }
    for (; count < 0 && PrevRow(row); ++count) { }
    return RowOffsetAt(row, m_goalX);
}

void LogView::MoveCaret(size_t caret, bool extend)
{
    m_buffer.SetSel(extend ? m_buffer.GetAnchor() : caret, caret);
    AfterInteraction();
}

void LogView::AfterInteraction()
{
    CatchUp();
    EnsureCaretVisible();
    viewport()->update();
}

void LogView::SelectWordAt(size_t offset)
{
    Block* block = BlockFrom(BlockStartAt(offset));
    const QString& text = block->run.text;
    int index = block->run.IndexOfByte(static_cast<int>(std::min(offset, block->end) - block->start));
    if (index >= text.size()) {
        MoveCaret(offset, false);
        return;
    }
    int first = index, last = index + 1;
    if (IsWordCharacter(text[index])) {
        while (first > 0 && IsWordCharacter(text[first - 1]))
            --first;
        while (last < text.size() && IsWordCharacter(text[last]))
            ++last;
    }
    size_t anchor = block->start + block->run.byteAt[first];
    size_t caret = last >= text.size() ? block->end : block->start + block->run.byteAt[last];
    m_buffer.SetSel(anchor, caret);
    AfterInteraction();
}

// --- Input -------------------------------------------------------------------------

void LogView::Type(const std::string& bytes)
{
    if (m_buffer.ReplaceSel(bytes, true, EditBuffer::Origin::User))
        AfterInteraction();
}

void LogView::DeleteCharacter(int direction)
{
    if (m_buffer.IsReadOnly())
        return;
    size_t caret = m_buffer.GetCaret();
    if (m_buffer.GetSelStart() == m_buffer.GetSelEnd()) {
        size_t other = MoveByCharacter(caret, direction, false);
        m_buffer.SetSel(std::min(caret, other), std::max(caret, other));
    }
    Type(std::string());
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    CatchUp();
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const bool readOnly = m_buffer.IsReadOnly();
    const size_t caret = m_buffer.GetCaret();
    const bool vertical = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp
        || event->key() == Qt::Key_PageDown;
    if (!vertical)
        m_goalX = -1;

    if (event->matches(QKeySequence::Copy)) {
        EditClipboard::Copy(m_buffer);
    } else if (event->matches(QKeySequence::SelectAll)) {
        m_buffer.SetSel(0, m_buffer.GetLength());
        AfterInteraction();
    } else if (event->matches(QKeySequence::Cut)) {
        if (EditClipboard::Cut(m_buffer))
            AfterInteraction();
    } else if (event->matches(QKeySequence::Paste)) {
        if (EditClipboard::Paste(m_buffer))
            AfterInteraction();
    } else if (event->matches(QKeySequence::Undo)) {
        if (m_buffer.Undo())
            AfterInteraction();
    } else {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            int direction = event->key() == Qt::Key_Left ? -1 : 1;
            if (!extend && !control && m_buffer.GetSelStart() != m_buffer.GetSelEnd())
                MoveCaret(direction < 0 ? m_buffer.GetSelStart() : m_buffer.GetSelEnd(), false);
            else
                MoveCaret(MoveByCharacter(caret, direction, control), extend);
            break;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
            MoveCaret(MoveByRows(caret, event->key() == Qt::Key_Up ? -1 : 1), extend);
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            int rows = std::max(1, FullRows() - 1) * (event->key() == Qt::Key_PageUp ? -1 : 1);
            size_t target = MoveByRows(caret, rows);
            ScrollRows(rows);
            MoveCaret(target, extend);
            break;
        }
        case Qt::Key_Home:
            MoveCaret(control ? 0 : RowStart(RowAt(caret)), extend);
            break;
        case Qt::Key_End: {
            if (control) {
                MoveCaret(m_buffer.GetLength(), extend);
                break;
            }
            Row row = RowAt(caret);
            QTextLine line = row.block->layout.lineAt(row.row);
            MoveCaret(RowOffsetAt(row, line.isValid() ? line.naturalTextWidth() + 1 : 0), extend);
            break;
        }
        case Qt::Key_Backspace:
            DeleteCharacter(-1);
            break;
        case Qt::Key_Delete:
            DeleteCharacter(1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (readOnly)
                event->ignore();
            else
                Type("\r\n");
            break;
        default:
            if (!readOnly && !event->text().isEmpty() && !control && event->text()[0].isPrint())
                Type(EncodeTyped(event->text()));
            else
                event->ignore();
            return;
        }
    }
}

void LogView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!m_buffer.IsReadOnly() && !event->commitString().isEmpty())
        Type(EncodeTyped(event->commitString()));
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_goalX = -1;
    MoveCaret(OffsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    QPoint point = event->position().toPoint();
    if (point.y() < 0)
        ScrollRows(-1);
    else if (point.y() >= viewport()->height())
        ScrollRows(1);
    MoveCaret(OffsetAt(point), true);
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    CatchUp();
    SelectWordAt(OffsetAt(event->position().toPoint()));
}

void LogView::wheelEvent(QWheelEvent* event)
{
    CatchUp();
    m_wheelRemainder += event->angleDelta().y();
    int steps = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder %= QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        ScrollRows(-steps * QApplication::wheelScrollLines());
    if (!m_wrap && event->angleDelta().x() != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().x());
    event->accept();
}

} // namespace afx
