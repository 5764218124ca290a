/*
 * Shows an edit buffer as a scrolling log, laying out only what it needs. Buffer notifications
 * merely record what changed and start a frame timer; CatchUpLayout later brings layout, top row,
 * scroll bars and accessibility up to date in one go, however many changes came in. Input handlers
 * and geometry queries that need rows catch up first, since rows and offsets from an outdated
 * layout would not fit the text. The scroll position is a byte offset, the start of the top row,
 * and the vertical bar is derived from it.
 */
#include "framework/private/LogView.h"

#include "framework/private/EditClipboard.h"
#include "framework/private/LogPainter.h"
#include "framework/private/LogScrollBar.h"
#include "framework/private/LogViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace afx {

namespace {

constexpr int kMargin = 2;
// Being the largest size, it also works as the start value for a minimum: any real position is
// smaller.
constexpr size_t kNone = static_cast<size_t>(-1);
} // namespace

LogView::LogView(std::shared_ptr<EditBuffer> buffer, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_pBuffer(std::move(buffer))
    , m_buffer(*m_pBuffer)
    , m_layout(m_buffer)
{
    // A static local runs its initialiser once, so the factory is installed with the first view
    // and not again for later ones.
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
    // While the thumb is held, the bar's value is left to the user. On release this puts the thumb
    // where the top row really starts.
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { SetTop(m_top); });

    m_buffer.AddListener(this);
    m_lastCaret = m_buffer.GetCaret();
    // The buffer may already hold text, so the first frame starts from a reset as if all of it had
    // just arrived.
    m_reset = true;
    ScheduleFrame();
}

LogView::~LogView()
{
    // The buffer is shared and can outlive the view, so it must not keep a listener that is gone.
    m_buffer.RemoveListener(this);
    if (m_accessible)
        m_accessible->DetachView();
}

void LogView::SetWrap(bool wrap)
{
    if (wrap == m_layout.IsWrapped())
        return;
    m_layout.SetWrap(wrap);
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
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
    // Rounds up to count a row cut off at the bottom, while FullRows rounds down. With a height of
    // 100 and rows of 16 this gives 7, and FullRows gives 6.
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
        // Several edits can fall into one frame; the layout is dropped from the earliest of them.
        m_dirtyFrom = std::min(m_dirtyFrom, change.pos);
        // Keep the same text at the top when the edit lies before it.
        if (change.pos < m_top) {
            // With the top at 500, replacing 20 bytes at 100 by 5 moves it to 485. An edit that
            // reaches across the top, such as 20 bytes removed at 490, sets it to the edit's
            // position instead.
            if (change.pos + change.removed <= m_top)
                m_top = m_top - change.removed + change.inserted;
            else
                m_top = change.pos;
        }
        // An insertion that ends at the buffer's new length is an append. The first append's
        // position is kept, so that a run of them can be announced as one insertion; any other
        // edit in the frame rules that out.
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
    // No layout is lost here, but the frame repaints the selection and reports a moved caret.
    ScheduleFrame();
}

void LogView::OnReadOnlyChanged()
{
    ScheduleFrame();
}

void LogView::ScheduleFrame()
{
    // The running timer is not restarted, so a steady stream of changes cannot put the frame off
    // for ever.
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

// Does the pending frame's work and returns whether there was any; asking for a repaint is left to
// the caller. The order matters: outdated blocks go before rows are looked up, the scroll bars set
// the largest top that the caret step is limited by, and accessibility reads the change flags
// before they are cleared.
bool LogView::CatchUpLayout()
{
    TrimCache();
    if (!m_framePending)
        return false;
    m_framePending = false;
    m_frameTimer.stop();

    if (m_reset) {
        m_layout.Clear();
        horizontalScrollBar()->setValue(0);
    } else if (m_dirtyFrom != kNone) {
        m_layout.DropFrom(m_dirtyFrom);
    }
    // The edit may have moved the row breaks, so the top is shortened to the text's length if need
    // be and set back to the start of its row.
    if (m_textChanged)
        m_top = m_layout.RowStart(m_layout.RowAt(std::min(m_top, m_buffer.GetLength())));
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
        // When all changes of the frame were appends, only the text from the first of them on is
        // sent. Otherwise the whole text is announced as an update.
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
    m_layout.Trim(LayoutWidth(), font());
}

// --- Scrolling ---------------------------------------------------------------

void LogView::UpdateScrollBars()
{
    // Finds the largest top, the one that puts the last row at the bottom of the view. With 20
    // full rows it walks back 19 rows from the last, or fewer if the text starts sooner.
    Row row = m_layout.LastRow();
    for (int i = 1; i < FullRows() && m_layout.PrevRow(row);)
        ++i;
    m_maxTop = m_layout.RowStart(row);
    if (m_top > m_maxTop)
        m_top = m_maxTop;

    // The page step is the number of bytes the visible full rows cover, so the thumb's size
    // follows the text on show.
    Row below = m_layout.RowAt(m_top);
    size_t pageEnd = m_buffer.GetLength();
    for (int i = 0; i < FullRows(); ++i) {
        if (!m_layout.NextRow(below))
            break;
        pageEnd = m_layout.RowStart(below);
    }

    // Setting the range and value emits the bar's signals; the flag makes the handlers ignore
    // them, as they would otherwise scroll in response.
    m_updatingScrollBars = true;
    QScrollBar* vertical = verticalScrollBar();
    // The bar counts bytes, or units of bytes in a log too long for an int.
    m_scrollShift = 0;
    // A largest top of 3,000,000,000 is over the int limit of 2,147,483,647, so the shift becomes
    // 1 and the bar runs to 1,500,000,000.
    while ((m_maxTop >> m_scrollShift) > static_cast<size_t>(std::numeric_limits<int>::max()))
        ++m_scrollShift;
    vertical->setRange(0, ToScrollValue(m_maxTop));
    vertical->setPageStep(std::max(1, ToScrollValue(pageEnd - m_top)));
    if (!vertical->isSliderDown())
        vertical->setValue(ToScrollValue(m_top));
    if (!m_layout.IsWrapped()) {
        QScrollBar* horizontal = horizontalScrollBar();
        horizontal->setRange(0, std::max(0, m_layout.MaxRowWidth() + 2 * kMargin - viewport()->width()));
        horizontal->setPageStep(viewport()->width());
        horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
    }
    m_updatingScrollBars = false;
}

int LogView::ToScrollValue(size_t offset) const
{
    return static_cast<int>(offset >> m_scrollShift);
}

// Relies on the largest top being up to date, and on being given the start of a row, since nothing
// is rounded here. It does not repaint.
void LogView::SetTop(size_t top)
{
    m_top = std::min(top, m_maxTop);
    m_updatingScrollBars = true;
    if (!verticalScrollBar()->isSliderDown())
        verticalScrollBar()->setValue(ToScrollValue(m_top));
    m_updatingScrollBars = false;
}

void LogView::ScrollRows(int count)
{
    Row row = m_layout.RowAt(m_top);
    // Of these two loops only the one for the count's sign runs. Either stops early at the first
    // or last row, so a count that is too large is harmless.
    for (; count > 0 && m_layout.NextRow(row); --count) { }
    for (; count < 0 && m_layout.PrevRow(row); ++count) { }
    SetTop(m_layout.RowStart(row));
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
        // A page is one row less than fits, so that a row of the old page stays in sight: with 20
        // full rows it moves 19.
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
    verticalScrollBar()->setSliderPosition(ToScrollValue(m_top));
}

void LogView::OnScrollValue(int value)
{
    if (m_updatingScrollBars || value == ToScrollValue(m_top))
        return;
    CatchUp();
    // A dragged thumb can point into the middle of a row, so the value is turned back into bytes
    // and then taken down to the row's start.
    m_top = std::min(m_layout.RowStart(m_layout.RowAt(static_cast<size_t>(value) << m_scrollShift)), m_maxTop);
    viewport()->update();
}

void LogView::scrollContentsBy(int dx, int)
{
    // Vertical moves repaint where they set the top.
    if (dx != 0)
        viewport()->update();
}

// Scrolls no further than needed: a caret above the view gets the top row, one below it the last
// full row, and one already in a full row moves nothing vertically. It needs a layout and a
// largest top that are current.
void LogView::EnsureCaretVisible()
{
    size_t caret = m_buffer.GetCaret();
    Row target = m_layout.RowAt(caret);
    Row top = m_layout.RowAt(m_top);
    if (m_layout.Before(target, top)) {
        SetTop(m_layout.RowStart(target));
    } else {
        Row row = top;
        bool seen = row == target;
        for (int i = 1; !seen && i < FullRows() && m_layout.NextRow(row); ++i)
            seen = row == target;
        if (!seen) {
            row = target;
            for (int i = 1; i < FullRows() && m_layout.PrevRow(row); ++i) { }
            SetTop(m_layout.RowStart(row));
        }
    }
    if (!m_layout.IsWrapped()) {
        QScrollBar* horizontal = horizontalScrollBar();
        int x = static_cast<int>(m_layout.CaretX(caret));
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
    LogPainter::Scene scene;
    scene.area = viewport()->rect();
    // Wrapped text never moves sideways, so the horizontal bar counts only without wrapping.
    scene.x = kMargin - (m_layout.IsWrapped() ? 0 : horizontalScrollBar()->value());
    scene.selStart = m_buffer.GetSelStart();
    scene.selEnd = m_buffer.GetSelEnd();
    scene.caret = m_buffer.GetCaret();
    scene.focused = hasFocus();
    LogPainter(m_layout, palette()).Paint(painter, m_layout.RowAt(m_top), scene);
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

// After a change of width or font the rows break elsewhere, so the old top may now lie inside a
// row and has to be moved to a row's start before the bars are computed.
void LogView::Relayout()
{
    TrimCache();
    // A frame still to come does this itself.
    if (!m_framePending) {
        m_top = m_layout.RowStart(m_layout.RowAt(m_top));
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
    Row row = m_layout.RowAt(m_top);
    // Rounds away from zero above the view, where plain division would give 0 for a point just
    // over the edge. With rows of 16, a y of -1 gives row -1 and -17 gives row -2.
    int rows = point.y() >= 0 ? point.y() / GetRowHeight() : -((-point.y() + GetRowHeight() - 1) / GetRowHeight());
    for (; rows > 0 && m_layout.NextRow(row); --rows) { }
    for (; rows < 0 && m_layout.PrevRow(row); ++rows) { }
    qreal x = point.x() - kMargin + (m_layout.IsWrapped() ? 0 : horizontalScrollBar()->value());
    return m_layout.RowOffsetAt(row, x);
}

QRect LogView::CharacterRect(size_t offset)
{
    CatchUp();
    Row target = m_layout.RowAt(offset);
    Row row = m_layout.RowAt(m_top);
    int index = 0;
    // Walks down from the top row, so an offset above the view is never met. Such an offset, like
    // one below the visible rows, yields a null rectangle once the walk has passed the view or run
    // out of rows.
    for (; !(row == target); ++index) {
        if (index > VisibleRows() || !m_layout.NextRow(row))
            return QRect();
    }
    const Block& block = *target.block;
    QTextLine line = block.layout.lineAt(target.row);
    int at = block.run.IndexOfByte(static_cast<int>(std::min(offset, block.end) - block.start));
    qreal left = line.cursorToX(at);
    // At the end of the block's text there is no next character, so the width is 0 here and
    // becomes 1 below.
    qreal right = at < block.run.text.size() ? line.cursorToX(block.layout.nextCursorPosition(at)) : left;
    int x = static_cast<int>(left) + kMargin - (m_layout.IsWrapped() ? 0 : horizontalScrollBar()->value());
    int width = std::max(1, static_cast<int>(right - left));
    return QRect(x, index * GetRowHeight(), width, GetRowHeight());
}

// --- Caret movement --------------------------------------------------------------

size_t LogView::MoveByRows(size_t offset, int count)
{
    // A negative goal means none is set. The column where a vertical move began is kept over the
    // following ones, so passing through a short row does not pull the caret to the left for good.
    if (m_goalX < 0)
        m_goalX = m_layout.CaretX(offset);
    Row row = m_layout.RowAt(offset);
    for (; count > 0 && m_layout.NextRow(row); --count) { }
    for (; count < 0 && m_layout.PrevRow(row); ++count) { }
    return m_layout.RowOffsetAt(row, m_goalX);
}

void LogView::MoveCaret(size_t caret, bool extend)
{
    // The anchor stays put when extending; otherwise both ends go to the caret and the selection
    // is empty.
    m_buffer.SetSel(extend ? m_buffer.GetAnchor() : caret, caret);
    AfterInteraction();
}

// Changing the buffer leaves a frame pending, so the layout is brought up to date before the
// caret's row is looked for. The input is thus laid out at once, without waiting for the timer.
void LogView::AfterInteraction()
{
    CatchUp();
    EnsureCaretVisible();
    viewport()->update();
}

void LogView::SelectWordAt(size_t offset)
{
    // The word's ends are passed on as anchor and caret, so a later move that extends the
    // selection starts from that anchor.
    auto [anchor, caret] = m_layout.WordAt(offset);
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
        // Without a selection, the character next to the caret is selected first, so that deleting
        // is the same replacement with nothing in both cases.
        size_t other = m_layout.MoveByCharacter(caret, direction, false);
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
    // Any key other than the vertical moves ends the run that shares a goal column.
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
            // A plain arrow key with a selection only collapses it to the end on that side; it
            // does not step a further character.
            if (!extend && !control && m_buffer.GetSelStart() != m_buffer.GetSelEnd())
                MoveCaret(direction < 0 ? m_buffer.GetSelStart() : m_buffer.GetSelEnd(), false);
            else
                MoveCaret(m_layout.MoveByCharacter(caret, direction, control), extend);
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
            // Text and caret move by the same number of rows, so the caret keeps its height in the
            // view except near the ends of the text.
            ScrollRows(rows);
            MoveCaret(target, extend);
            break;
        }
        case Qt::Key_Home:
            MoveCaret(control ? 0 : m_layout.RowStart(m_layout.RowAt(caret)), extend);
            break;
        case Qt::Key_End: {
            if (control) {
                MoveCaret(m_buffer.GetLength(), extend);
                break;
            }
            Row row = m_layout.RowAt(caret);
            QTextLine line = row.block->layout.lineAt(row.row);
            // Aims just past the row's last glyph, so that the hit test yields the row's end. In a
            // wrapped line this is the end of the visible row, not of the whole line.
            MoveCaret(m_layout.RowOffsetAt(row, line.isValid() ? line.naturalTextWidth() + 1 : 0), extend);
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
            // An ignored key event goes on to the parent widget, which can then act on Return
            // while the control is read-only.
            if (readOnly)
                event->ignore();
            else
                Type("\r\n");
            break;
        default:
            // Only text that starts with a printable character is typed; control combinations and
            // keys without text are left to the parent.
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
    // Only committed text enters the buffer; text still being composed is not shown.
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
    // A click sets a new column, so the next vertical move must not use the old goal.
    m_goalX = -1;
    MoveCaret(OffsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls one row for each move event, before the offset
    // under the pointer is worked out from the new top.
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
    // Fine-grained devices send less than a full step of 120 at a time, so the rest is carried
    // over: three deltas of 50 make 150, which is one step with 30 left.
    m_wheelRemainder += event->angleDelta().y();
    int steps = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder %= QWheelEvent::DefaultDeltasPerStep;
    // Turning the wheel away from the user gives a positive delta and has to move towards the
    // start, hence the minus sign.
    if (steps != 0)
        ScrollRows(-steps * QApplication::wheelScrollLines());
    if (!m_layout.IsWrapped() && event->angleDelta().x() != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().x());
    event->accept();
}

} // namespace afx
