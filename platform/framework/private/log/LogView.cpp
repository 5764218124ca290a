/*
 * Shows an EditBuffer as rows of log text and turns keys, mouse, wheel and find bar requests into
 * selections, edits and scrolling. Changes in the buffer are not laid out as they arrive:
 * OnTextChanged notes what became stale and ScheduleFrame starts a timer, then CatchUpLayout
 * brings the layout, the top row and the scroll bars up to date in one go. The timer, a paint or
 * an input handler runs it, whichever comes first. Positions are byte offsets into the buffer;
 * m_top is that of the first row shown. Entry points such as OffsetAt catch up before they walk
 * any rows.
 */
#include "framework/private/log/LogView.h"
#include "framework/private/qt/Convert.h"

#include "framework/private/EditClipboard.h"
#include "framework/private/log/LogPainter.h"
#include "framework/private/log/LogScrollBar.h"
#include "framework/private/log/LogViewAccessible.h"

#include "framework/private/log/LogFindBar.h"
#include "framework/private/qt/Announce.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace afx {

namespace {

constexpr int kMargin = 2;
// The largest size_t, so std::min with a real offset gives that offset; m_dirtyFrom and
// m_appendedFrom hold it while there is nothing to report.
constexpr size_t kNone = static_cast<size_t>(-1);
// A search looks at this many bytes between events, a few milliseconds' work.
constexpr size_t kSearchSlice = size_t { 8 } << 20;
// Matches highlighted at most in one paint.
constexpr size_t kMatchesInSight = 4096;

// The primary selection's data, read from the model only when another
// program asks for it, so that selecting a whole long log costs nothing.
class PrimarySelectionData : public QMimeData {
public:
    // The range is fixed here but the bytes are read later, so the shared pointer keeps the buffer
    // alive even if the view is gone by then.
    PrimarySelectionData(std::shared_ptr<EditBuffer> buffer, size_t start, size_t end)
        : m_buffer(std::move(buffer))
        , m_start(start)
        , m_end(end)
    {
    }

    QStringList formats() const override { return { QStringLiteral("text/plain"), EditClipboard::kBytesMimeType }; }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        std::string bytes = Bytes();
        if (type == EditClipboard::kBytesMimeType)
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (type == QLatin1String("text/plain"))
            return DecodeForClipboard(bytes);
        return {};
    }

private:
    std::string Bytes() const
    {
        // The buffer can have shrunk since the offer: a range of 500 to 900 gives 500 to 600 in a
        // buffer of 600 bytes, and an empty string once 500 or fewer remain.
        size_t end = std::min(m_end, m_buffer->GetLength());
        return m_start < end ? m_buffer->GetText(m_start, end - m_start) : std::string();
    }

    std::shared_ptr<EditBuffer> m_buffer;
    size_t m_start;
    size_t m_end;
};
} // namespace

// The scroll bar is replaced before the connects, because they fetch it through
// verticalScrollBar() and connections to the replaced bar would be lost with it. The first frame
// is scheduled as a reset, so text already in the buffer is laid out too.
LogView::LogView(std::shared_ptr<EditBuffer> buffer, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_pBuffer(std::move(buffer))
    , m_buffer(*m_pBuffer)
    , m_layout(m_buffer)
{
    // The initializer of a local static runs once, so the factory is installed once however many
    // views are made.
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
    ApplyFont();

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &LogView::OnFrame);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &LogView::OnScrollAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogView::OnScrollValue);
    // While the thumb is held, SetTop and UpdateScrollBars leave the bar's value alone; on release
    // this moves the thumb to m_top, which OnScrollValue rounded to a row's start.
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { SetTop(m_top); });
    m_searchTimer.setSingleShot(true);
    // A zero timer fires after the events already waiting, so keys and paints get their turn
    // between two slices of a search.
    m_searchTimer.setInterval(0);
    connect(&m_searchTimer, &QTimer::timeout, this, &LogView::SearchSlice);

    m_buffer.AddListener(this);
    m_reset = true;
    ScheduleFrame();
}

LogView::~LogView()
{
    // The buffer is shared and may outlive the view, so it must stop notifying it before the view
    // is gone.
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
    // Wrapped rows are drawn without a sideways offset, and unwrapped ones start at the left edge.
    // The bars are worked out afterwards, as wrapping changes the number of rows and so m_maxTop.
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
}

void LogView::ScrollCaret()
{
    // Only a request: the next catch-up moves the view, once the text that has arrived by then is
    // laid out.
    m_scrollCaretPending = true;
    ScheduleFrame();
}

int LogView::GetRowHeight() const
{
    // At least 1, because the row counts divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int LogView::LayoutWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin - MarginWidth());
}

int LogView::VisibleRows() const
{
    // Rounds up, so a row cut off by the bottom edge counts: 105 pixels with rows of 20 give 6
    // here and 5 in FullRows. Walks that look for something in sight use this count; scrolling and
    // page sizes use FullRows.
    return std::max(1, (viewport()->height() + GetRowHeight() - 1) / GetRowHeight());
}

int LogView::FullRows() const
{
    return std::max(1, viewport()->height() / GetRowHeight());
}

// --- The model's notifications ---------------------------------------------

void LogView::OnTextChanged(const EditBuffer::Change& change)
{
    // The time of every piece appended at the start of a line; a text that
    // is cleared and kept keeps its times, and gets them back with it.
    if (change.reset) {
        m_keptTimes.Clear();
        if (change.kept)
            std::swap(m_times, m_keptTimes);
        m_times.Clear();
    } else if (change.putBack) {
        // The kept times belong to the text put back and the current ones to what follows it, so
        // the current ones are appended to the kept ones and the result becomes m_times.
        m_keptTimes.Append(m_times, change.inserted);
        std::swap(m_times, m_keptTimes);
        m_keptTimes.Clear();
    } else if (change.removed == 0 && change.pos + change.inserted == m_buffer.GetLength()) {
        // A piece that continues an unfinished line records nothing, so a line keeps the time of
        // its first bytes: when "ab" starts a line and "c\n" follows, only the offset of "ab" gets
        // a time.
        if (change.inserted > 0 && (change.pos == 0 || m_buffer.At(change.pos - 1) == '\n'))
            m_times.Record(change.pos, QDateTime::currentMSecsSinceEpoch());
    } else {
        m_times.ForgetFrom(change.pos);
    }
    if (change.reset || change.pos < m_buffer.GetLength() - change.inserted) {
        // What a search has looked at, or is looking at, changed under it:
        // its answer no longer holds.
        if (m_search.active) {
            m_search.active = false;
            m_searchTimer.stop();
        }
        if (m_findBar)
            m_findBar->SetStatus(QString());
    }

    if (change.reset) {
        m_reset = true;
        m_top = 0;
        m_onlyAppended = false;
    } else {
        // Several changes before one frame are folded into the earliest offset, which
        // CatchUpLayout hands to DropFrom.
        m_dirtyFrom = std::min(m_dirtyFrom, change.pos);
        // Keep the same text at the top when the edit lies before it.
        if (change.pos < m_top) {
            // With the top at 500, replacing 30 bytes at 100 by 10 moves it to 480, the same text.
            // If the removed range reaches past the top, that text is gone and the top goes to the
            // start of the change. In the first case the removed bytes lie before m_top, so the
            // subtraction cannot wrap.
            if (change.pos + change.removed <= m_top)
                m_top = m_top - change.removed + change.inserted;
            else
                m_top = change.pos;
        }
        if (change.removed == 0 && change.pos + change.inserted == m_buffer.GetLength()) {
            // Keeps the offset of the first append since the last frame, so that accessibility
            // hears of a run of appends as one.
            if (m_appendedFrom == kNone)
                m_appendedFrom = change.pos;
        } else {
            m_onlyAppended = false;
        }
    }
    m_textChanged = true;
    if (m_accessible)
        m_accessible->OnTextChanged(change);
    ScheduleFrame(true);
}

void LogView::OnSelectionChanged()
{
    ScheduleFrame();
}

void LogView::OnReadOnlyChanged()
{
    ScheduleFrame();
}

void LogView::ScheduleFrame(bool textChanged)
{
    // Merged before the early return, because a text change may join a frame that a mere selection
    // change has scheduled. The pending timer is not restarted, so an unbroken stream of changes
    // cannot put the frame off.
    m_frameHasText = m_frameHasText || textChanged;
    if (m_framePending)
        return;
    m_framePending = true;
    // An append moves the caret too, and may tell of that first.
    constexpr auto kQuietSpell = std::chrono::milliseconds(100);
    // m_lastTextFrame is set only by catch-ups that had new text, so frames for selection changes
    // alone do not count as streaming.
    const bool streaming = std::chrono::steady_clock::now() - m_lastTextFrame < kQuietSpell;
    m_frameTimer.start(streaming ? kStreamFrameMs : kFrameMs);
}

void LogView::OnFrame()
{
    // Painted at once, so that the paint shows what was just laid out rather
    // than what arrives before a later paint, which would lay out again.
    if (CatchUpLayout())
        viewport()->repaint();
}

// Brings the rows up to date for an operation about to use them and leaves the paint for later. It
// may drop cached blocks, so a Row taken before the call must not be used after it.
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
    // This call does the timer's work, whoever made it, so the timer is stopped.
    m_framePending = false;
    m_frameTimer.stop();
    if (m_frameHasText)
        m_lastTextFrame = std::chrono::steady_clock::now();
    m_frameHasText = false;

    // A reset throws the whole layout away; otherwise what lies before the earliest change is
    // kept, so an append does not cost a new layout of the log.
    if (m_reset) {
        m_layout.Clear();
        horizontalScrollBar()->setValue(0);
    } else if (m_dirtyFrom != kNone) {
        m_layout.DropFrom(m_dirtyFrom);
    }
    // The top can now lie past the end or in the middle of a row, so it is clamped and moved back
    // to its row's start. This comes before UpdateScrollBars, which measures the page from it.
    if (m_textChanged)
        m_top = m_layout.RowStart(m_layout.RowAt(std::min(m_top, m_buffer.GetLength())));
    UpdateScrollBars();
    if (m_scrollCaretPending)
        EnsureCaretVisible();
    NotifyAccessibility();

    // Put back last, because NotifyAccessibility still reads m_textChanged, m_onlyAppended,
    // m_appendedFrom and m_reset for this frame.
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
    // News goes out only if the interface Qt returns for this view is the very object that
    // m_accessible points to.
    if (!accessible || QAccessible::queryAccessibleInterface(this) != accessible)
        return;
    // An offset is passed only when the changes since the last frame were all appends; kNone
    // stands for anything else.
    accessible->NotifyFrame(m_textChanged, m_onlyAppended && !m_reset ? m_appendedFrom : kNone);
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
    // Walks up from the last row until FullRows() rows are counted, so that at the largest top the
    // last row ends the view. In a log shorter than the view the walk stops at the first row and
    // m_maxTop is 0.
    Row row = m_layout.LastRow();
    for (int i = 1; i < FullRows() && m_layout.PrevRow(row);)
        ++i;
    m_maxTop = m_layout.RowStart(row);
    if (m_top > m_maxTop)
        m_top = m_maxTop;

    // pageEnd becomes the start of the first row below the full ones, or stays the buffer's end.
    // The page step is therefore the number of bytes now in view and varies with the length of the
    // lines.
    Row below = m_layout.RowAt(m_top);
    size_t pageEnd = m_buffer.GetLength();
    for (int i = 0; i < FullRows(); ++i) {
        if (!m_layout.NextRow(below))
            break;
        pageEnd = m_layout.RowStart(below);
    }

    // Setting the range or the value can emit valueChanged, which would come back through
    // OnScrollValue and move the top; the flag makes the handlers ignore it.
    m_updatingScrollBars = true;
    QScrollBar* vertical = verticalScrollBar();
    // The bar counts bytes, or units of bytes in a log too long for an int.
    m_scrollShift = 0;
    // With m_maxTop at 3 GiB one shift is enough: half of it fits an int, and each unit of the bar
    // then stands for 2 bytes.
    while ((m_maxTop >> m_scrollShift) > static_cast<size_t>(std::numeric_limits<int>::max()))
        ++m_scrollShift;
    vertical->setRange(0, ToScrollValue(m_maxTop));
    vertical->setPageStep(std::max(1, ToScrollValue(pageEnd - m_top)));
    if (!vertical->isSliderDown())
        vertical->setValue(ToScrollValue(m_top));
    if (!m_layout.IsWrapped()) {
        QScrollBar* horizontal = horizontalScrollBar();
        // The widest row the layout reports plus both margins, less the viewport; that is negative
        // when everything fits, hence the lower bound of 0.
        horizontal->setRange(
            0, std::max(0, m_layout.MaxRowWidth() + 2 * kMargin + MarginWidth() - viewport()->width()));
        horizontal->setPageStep(viewport()->width());
        horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
    }
    m_updatingScrollBars = false;
}

int LogView::ToScrollValue(size_t offset) const
{
    return static_cast<int>(offset >> m_scrollShift);
}

void LogView::SetTop(size_t top)
{
    // Relies on an up-to-date m_maxTop and on a top that is a row's start, as nothing is rounded
    // here. It asks for no paint; callers that move the view do.
    m_top = std::min(top, m_maxTop);
    m_updatingScrollBars = true;
    if (!verticalScrollBar()->isSliderDown())
        verticalScrollBar()->setValue(ToScrollValue(m_top));
    m_updatingScrollBars = false;
}

void LogView::ScrollRows(int count)
{
    // Positive counts go down, negative ones up. A walk that meets the first or last row ends
    // there, and SetTop then holds the view to the last full page.
    Row row = m_layout.RowAt(m_top);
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
    // Steps are taken in rows rather than in the bar's units, since a number of bytes says nothing
    // about where rows start.
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        ScrollRows(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        ScrollRows(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        // One row less than a page, so that a row stays in sight across the jump: 20 full rows
        // move by 19. A view of one row still moves by 1.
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
    // One unit of the bar can stand for several offsets: with a shift of 1 the offset 7 gives the
    // value 3, which maps back to 6. A value that already agrees with m_top therefore leaves it
    // alone.
    if (m_updatingScrollBars || value == ToScrollValue(m_top))
        return;
    CatchUp();
    // A dragged value can point into the middle of a row, so it is rounded down to that row's
    // start.
    m_top = std::min(m_layout.RowStart(m_layout.RowAt(static_cast<size_t>(value) << m_scrollShift)), m_maxTop);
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
    Row target = m_layout.RowAt(caret);
    Row top = m_layout.RowAt(m_top);
    // A caret above the view makes its row the top. Otherwise the full rows are walked from the
    // top, and nothing moves vertically if the caret's row is among them.
    if (m_layout.Before(target, top)) {
        SetTop(m_layout.RowStart(target));
    } else {
        Row row = top;
        bool seen = row == target;
        for (int i = 1; !seen && i < FullRows() && m_layout.NextRow(row); ++i)
            seen = row == target;
        if (!seen) {
            row = target;
            // The caret's row becomes the last full row: with 5 full rows the top is set 4 rows
            // above it.
            for (int i = 1; i < FullRows() && m_layout.PrevRow(row); ++i) { }
            SetTop(m_layout.RowStart(row));
        }
    }
    if (!m_layout.IsWrapped()) {
        QScrollBar* horizontal = horizontalScrollBar();
        // Moves sideways only as far as needed to bring the caret to the nearer edge.
        int x = static_cast<int>(m_layout.CaretX(caret));
        int width = viewport()->width() - 2 * kMargin - MarginWidth();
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
    LogPainter::Scene scene = MakeScene();
    // The scene holds only a pointer to the matches, so this vector has to live until Paint
    // returns.
    const std::vector<std::pair<size_t, size_t>> matches = MatchesInSight();
    scene.matches = &matches;
    LogPainter(m_layout, palette()).Paint(painter, m_layout.RowAt(m_top), scene);
}

LogPainter::Scene LogView::MakeScene()
{
    LogPainter::Scene scene;
    scene.area = viewport()->rect();
    scene.x = TextLeft() - (m_layout.IsWrapped() ? 0 : horizontalScrollBar()->value());
    scene.selStart = m_buffer.GetSelStart();
    scene.selEnd = m_buffer.GetSelEnd();
    scene.caret = m_buffer.GetCaret();
    scene.focused = hasFocus();
    scene.marginWidth = MarginWidth();
    // The scene points into the view's own members, so it is meant for use at once, not for
    // keeping across a change of options. Null times leave the time column out.
    scene.kinds = &m_options.kinds;
    scene.times = m_options.showTimes ? &m_times : nullptr;
    return scene;
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Placed before the new layout, because the bar takes its height from the viewport that
    // Relayout measures.
    PlaceFindBar();
    Relayout();
}

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // The font sets both the row height and the margin's width, so a new one changes the rows and
    // the width they wrap at.
    if (event->type() == QEvent::FontChange) {
        Relayout();
        viewport()->update();
    }
}

void LogView::Relayout()
{
    // A log followed at its end (the caret there and the last row in sight)
    // keeps its newest lines in sight, however the rows change.
    const bool atEnd = m_top >= m_maxTop && m_buffer.GetCaret() == m_buffer.GetLength();
    TrimCache();
    // A frame still to come does this itself.
    if (!m_framePending) {
        m_top = m_layout.RowStart(m_layout.RowAt(m_top));
        UpdateScrollBars();
        if (atEnd && m_top < m_maxTop) {
            m_top = m_maxTop;
            // A second time, because the page step is measured from the top that has just moved.
            UpdateScrollBars();
            viewport()->update();
        }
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
    // Above the view the division rounds away from zero: with rows of 20 pixels, y of -1 and of
    // -20 give -1, and -21 gives -2. Plain division would put -1 in row 0.
    int rows = point.y() >= 0 ? point.y() / GetRowHeight() : -((-point.y() + GetRowHeight() - 1) / GetRowHeight());
    for (; rows > 0 && m_layout.NextRow(row); --rows) { }
    for (; rows < 0 && m_layout.PrevRow(row); ++rows) { }
    qreal x = point.x() - TextLeft() + (m_layout.IsWrapped() ? 0 : horizontalScrollBar()->value());
    return m_layout.RowOffsetAt(row, x);
}

QRect LogView::CharacterRect(size_t offset)
{
    CatchUp();
    Row target = m_layout.RowAt(offset);
    Row row = m_layout.RowAt(m_top);
    int index = 0;
    // Counts rows down from the top until the target is met. A row above the view is not met on
    // the way down either, so both sides out of sight end in an empty rectangle.
    for (; !(row == target); ++index) {
        if (index > VisibleRows() || !m_layout.NextRow(row))
            return QRect();
    }
    const Block& block = *target.block;
    QTextLine line = block.layout.lineAt(target.row);
    // Cursor positions are in the displayed text, not in bytes, so the offset is made relative to
    // the block and mapped through the run. At the end of the text there is no next character and
    // the width falls back to 1 pixel.
    int at = block.run.IndexOfByte(static_cast<int>(std::min(offset, block.end) - block.start));
    qreal left = line.cursorToX(at);
    qreal right = at < block.run.text.size() ? line.cursorToX(block.layout.nextCursorPosition(at)) : left;
    int x = static_cast<int>(left) + TextLeft() - (m_layout.IsWrapped() ? 0 : horizontalScrollBar()->value());
    int width = std::max(1, static_cast<int>(right - left));
    return QRect(x, index * GetRowHeight(), width, GetRowHeight());
}

// --- Caret movement --------------------------------------------------------------

size_t LogView::MoveByRows(size_t offset, int count)
{
    // Below 0 means unset. The value is kept over a run of vertical moves, so a caret at x 300
    // that passes a short row comes back to 300 on the next long one; other keys, a click or a
    // found match reset it.
    if (m_goalX < 0)
        m_goalX = m_layout.CaretX(offset);
    Row row = m_layout.RowAt(offset);
    for (; count > 0 && m_layout.NextRow(row); --count) { }
    for (; count < 0 && m_layout.PrevRow(row); ++count) { }
    return m_layout.RowOffsetAt(row, m_goalX);
}

void LogView::MoveCaret(size_t caret, bool extend)
{
    // Extending keeps the anchor where the selection began; otherwise both ends are the caret and
    // the selection is empty.
    m_buffer.SetSel(extend ? m_buffer.GetAnchor() : caret, caret);
    AfterInteraction();
}

void LogView::AfterInteraction()
{
    // EnsureCaretVisible works with the rows and m_maxTop as they are, so the change just made has
    // to be laid out first.
    CatchUp();
    EnsureCaretVisible();
    viewport()->update();
    OfferPrimarySelection();
}

void LogView::SelectWordAt(size_t offset)
{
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
    // Tested before the selection is widened below; in a read-only log the key would otherwise
    // select a character and delete nothing.
    if (m_buffer.IsReadOnly())
        return;
    size_t caret = m_buffer.GetCaret();
    if (m_buffer.GetSelStart() == m_buffer.GetSelEnd()) {
        // With nothing selected the neighbouring character is selected first, so that one
        // replacement by an empty string serves both cases. It may lie on either side of the
        // caret, hence the min and max.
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
        case Qt::Key_F3:
            // Without a find bar the key is ignored, which lets a parent widget have it.
            if (m_findBar)
                FindNext(extend ? -1 : 1);
            else
                event->ignore();
            break;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            int direction = event->key() == Qt::Key_Left ? -1 : 1;
            // A plain arrow ends a selection at its edge instead of moving on from the caret: with
            // 10 to 20 selected, Left goes to 10 and Right to 20.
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
            // Found before the view scrolls. View and caret then move by the same number of rows,
            // so the caret keeps its place in the view except near the ends of the log.
            size_t target = MoveByRows(caret, rows);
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
            // An x one pixel past the row's natural width asks for the position behind its last
            // character.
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
            if (readOnly)
                event->ignore();
            else
                Type("\r\n");
            break;
        default:
            // Control combinations and unprintable text are not typed but ignored, so that a
            // parent widget can handle them.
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
    // Only text the input method has committed is inserted; the event is accepted in a read-only
    // log too.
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
    // Each move event above or below the viewport scrolls one row before the offset is taken, so
    // the selection grows into the row that has just come into view.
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
    // Fine wheels send less than a step at a time, so the rest is carried over: with 120 to a
    // step, three events of 50 give 0, 0 and 1 step and leave 30. A positive angle means up while
    // ScrollRows counts down, hence the minus sign below.
    m_wheelRemainder += event->angleDelta().y();
    int steps = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder %= QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        ScrollRows(-steps * QApplication::wheelScrollLines());
    if (!m_layout.IsWrapped() && event->angleDelta().x() != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().x());
    event->accept();
}

void LogView::mouseReleaseEvent(QMouseEvent* event)
{
    // OfferPrimarySelection does nothing while the left button is held, so a drag makes its one
    // offer here, at the end.
    if (event->button() == Qt::LeftButton)
        OfferPrimarySelection();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void LogView::OfferPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty selection leaves the earlier offer in place, so a click that only moves the caret
    // does not take it away.
    if (!clipboard->supportsSelection() || m_buffer.GetSelStart() == m_buffer.GetSelEnd()
        || (QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    clipboard->setMimeData(
        new PrimarySelectionData(m_pBuffer, m_buffer.GetSelStart(), m_buffer.GetSelEnd()), QClipboard::Selection);
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    const bool selected = m_buffer.GetSelStart() != m_buffer.GetSelEnd();
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Copy"), this, [this] { EditClipboard::Copy(m_buffer); });
    copy->setEnabled(selected);
    QAction* withTimes = menu.addAction(QStringLiteral("Copy with Arrival &Times"), this, &LogView::CopyWithTimes);
    withTimes->setEnabled(selected);
    // exec runs its own event loop, so the log can grow while the menu is open; the actions read
    // the selection when they are chosen.
    menu.exec(event->globalPos());
}

std::string LogView::SelectionWithTimes() const
{
    const size_t start = m_buffer.GetSelStart();
    const size_t end = m_buffer.GetSelEnd();
    std::string text;
    if (start >= end)
        return text;
    // Lines without a recorded time get as many spaces as a time is wide, so that the texts line
    // up.
    const std::string blank(static_cast<size_t>(LogPainter::FormatTime(0).size()), ' ');
    for (size_t line = m_buffer.GetLineFromOffset(start); line < m_buffer.GetLineCount(); ++line) {
        const size_t lineStart = m_buffer.GetLineStart(line);
        if (lineStart >= end)
            break;
        const size_t next = line + 1 < m_buffer.GetLineCount() ? m_buffer.GetLineStart(line + 1) : m_buffer.GetLength();
        // Clips the line, with its break, to the selection: for a line from 100 to 140 and a
        // selection of 120 to 200 the first piece is 120 to 140, under the time recorded for 100.
        const size_t from = std::max(lineStart, start);
        const size_t to = std::min(next, end);
        auto time = m_times.TimeAt(lineStart);
        text += time ? LogPainter::FormatTime(*time).toStdString() : blank;
        text += ' ';
        text += m_buffer.GetText(from, to - from);
    }
    return text;
}

void LogView::CopyWithTimes()
{
    std::string text = SelectionWithTimes();
    if (!text.empty())
        QGuiApplication::clipboard()->setMimeData(EditClipboard::MimeDataFor(text));
}

// --- Display choices -----------------------------------------------------------

int LogView::TextLeft() const
{
    return kMargin + MarginWidth();
}

// The text's left edge, the layout's width and the painted margin all take this value, which keeps
// them in step. In a viewport of 400 pixels it is at most 100.
int LogView::MarginWidth() const
{
    int width = 0;
    if (!m_options.kinds.empty() || m_options.showTimes)
        width += LogPainter::MarkColumnWidth(fontMetrics());
    if (m_options.showTimes)
        width += LogPainter::TimeColumnWidth(fontMetrics());
    // However large the font, the text keeps three quarters of the pane.
    return std::min(width, viewport()->width() / 4);
}

std::optional<QFont> UsableLogFont(const QString& description)
{
    QFont described;
    if (description.isEmpty() || !described.fromString(description))
        return std::nullopt;
    const qreal points = described.pointSizeF();
    // The system's fixed font may go by a name that only stands for a
    // family ("monospace"), as no other font does.
    const bool known = QFontDatabase::hasFamily(described.family())
        || described.family().compare(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), Qt::CaseInsensitive)
            == 0;
    // A font described in pixels reports a point size of -1 and is turned down here as well.
    if (points < 6 || points > 72 || !known)
        return std::nullopt;
    return described;
}

void LogView::ApplyFont()
{
    setFont(UsableLogFont(m_options.font).value_or(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
}

void LogView::SetOptions(const LogViewOptions& options)
{
    // The classifier is compared only by whether there is one, so one that is set goes to the
    // layout again on each call, even when nothing else differs.
    const bool layoutChanged = options.showControls != m_options.showControls
        || bool(options.classify) != bool(m_options.classify) || options.kinds.size() != m_options.kinds.size()
        || options.showTimes != m_options.showTimes;
    const bool fontChanged = options.font != m_options.font;
    // Stored before the steps below, because ApplyFont and MarginWidth read m_options.
    m_options = options;
    if (layoutChanged || options.classify) {
        m_layout.SetShowControls(options.showControls);
        m_layout.SetClassifier(options.classify);
    }
    if (fontChanged)
        ApplyFont();
    Relayout();
    viewport()->update();
}

LogPainter::Margin LogView::MarginAt(int visibleRow)
{
    CatchUp();
    Row row = m_layout.RowAt(m_top);
    // Row 0 is the top one; a row past the end of the log gives a default margin, with a kind of
    // -1.
    for (int i = 0; i < visibleRow; ++i) {
        if (!m_layout.NextRow(row))
            return {};
    }
    return LogPainter(m_layout, palette()).MarginOf(row, MakeScene());
}

LogView::ShownMark LogView::MarkAt(size_t offset)
{
    CatchUp();
    if (offset >= m_buffer.GetLength())
        return {};
    // A line break's marks stand at the end of the line they end.
    size_t line = m_buffer.GetLineFromOffset(offset);
    size_t lineEnd = m_buffer.GetLineEnd(line);
    size_t at = std::min(offset, lineEnd);
    Row target = m_layout.RowAt(at);
    const Block& block = *target.block;
    const int byte = static_cast<int>(offset - block.start);
    int first = -1, length = 0;
    // The unit of the byte: for break bytes the n-th mark after the line's end.
    int unit = block.run.IndexOfByte(std::min(byte, static_cast<int>(block.end - block.start)));
    // For a line "ab\r\n" at offset 0 the line ends at 2. Offset 3, the "\n", gives a skip of 1:
    // the mark of "\r" is passed over and the next one is taken. A byte within the line has a skip
    // of 0 and takes the first mark at or after its unit.
    size_t skip = offset > lineEnd ? offset - lineEnd : 0;
    for (auto [start, count] : block.run.marks) {
        if (start < unit)
            continue;
        if (skip == 0) {
            first = start;
            length = count;
            break;
        }
        --skip;
    }
    // The loop may have stopped at the mark of a later byte; a byte without a mark of its own is
    // told apart by comparing the byte the mark stands for.
    if (first < 0 || block.run.byteAt[first] != std::min(byte, static_cast<int>(block.end - block.start)))
        return {};
    int rowIndex = 0;
    for (Row row = m_layout.RowAt(m_top); !(row == target); ++rowIndex) {
        if (rowIndex > VisibleRows() || !m_layout.NextRow(row))
            return {};
    }
    QTextLine textLine = block.layout.lineForTextPosition(first);
    const qreal left = textLine.cursorToX(first);
    const qreal right = textLine.cursorToX(first + length);
    const int x = static_cast<int>(left) + TextLeft() - (m_layout.IsWrapped() ? 0 : horizontalScrollBar()->value());
    // The mark can stand in another wrapped row of the block than the target, so the difference
    // between the two is added.
    const int row = rowIndex + textLine.lineNumber() - target.row;
    return { block.run.text.mid(first, length),
        QRect(x, row * GetRowHeight(), std::max(1, static_cast<int>(right - left)), GetRowHeight()) };
}

// --- Finding -------------------------------------------------------------------

void LogView::ShowFindBar()
{
    if (!m_findBar) {
        m_findBar = new LogFindBar(this);
        connect(m_findBar, &LogFindBar::findRequested, this, &LogView::FindNext);
        connect(m_findBar, &LogFindBar::closeRequested, this, &LogView::CloseFindBar);
    }
    if (!m_findBar->isVisible()) {
        QWidget* focus = QApplication::focusWidget();
        // Noted only when the bar opens, and not when the focus is inside it, so that closing does
        // not send the focus to the hidden bar.
        m_focusBeforeFind = focus && !m_findBar->isAncestorOf(focus) ? focus : this;
        m_findBar->show();
        PlaceFindBar();
    }
    m_findBar->FocusField();
}

void LogView::CloseFindBar()
{
    if (!m_findBar || !m_findBar->isVisible())
        return;
    m_search.active = false;
    m_searchTimer.stop();
    m_highlight.reset();
    // Hidden before PlaceFindBar, which gives the space back to the text only once the bar is no
    // longer visible.
    m_findBar->hide();
    PlaceFindBar();
    QWidget* back = m_focusBeforeFind ? m_focusBeforeFind.data() : this;
    back->setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void LogView::PlaceFindBar()
{
    const int height = m_findBar && m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    // New margins resize the viewport, which brings resizeEvent and this method again; setting
    // them only when they differ ends that circle.
    if (viewportMargins().bottom() != height)
        setViewportMargins(0, 0, 0, height);
    if (height > 0) {
        // Under the text, beside the scroll bar.
        const QRect text = viewport()->geometry();
        m_findBar->setGeometry(text.left(), text.bottom() + 1, text.width(), height);
    }
}

void LogView::FindNext(int direction)
{
    // StartSearch reads the bar's field, so the bar has to exist first.
    if (!m_findBar || !m_findBar->isVisible())
        ShowFindBar();
    StartSearch(direction);
}

void LogView::StartSearch(int direction)
{
    m_search.active = false;
    m_searchTimer.stop();
    const CString typed = fromQString(m_findBar->Field()->text());
    std::optional<std::string> bytes
        = ParseFindText(std::string_view(typed.GetString(), static_cast<size_t>(typed.GetLength())));
    // No value means the text has a malformed escape, which is reported, while an empty pattern
    // just clears the highlight and the status. m_highlight therefore never holds an empty query.
    if (!bytes) {
        m_highlight.reset();
        m_findBar->SetStatus(QStringLiteral("use \\r \\n \\t \\0 \\xHH or \\\\"));
        Announce(this, m_findBar->Status());
        viewport()->update();
        return;
    }
    if (bytes->empty()) {
        m_highlight.reset();
        m_findBar->SetStatus(QString());
        viewport()->update();
        return;
    }
    m_highlight = FindQuery { std::move(*bytes), m_findBar->MatchCaseBox()->isChecked() };
    m_findBar->SetStatus(QString());
    const size_t length = m_buffer.GetLength();
    const size_t selStart = m_buffer.GetSelStart();
    m_search.active = true;
    m_search.query = *m_highlight;
    m_search.direction = direction < 0 ? -1 : 1;
    m_search.wrapped = false;
    // With the selection at 100 in a log of 1000 bytes, a backward search covers 0 to 100 and,
    // after wrapping, 100 to 1000. Next covers 101 to 1000, then 0 to 101; typing starts at 100
    // instead.
    if (direction < 0) {
        m_search.origin = selStart;
        m_search.from = 0;
        m_search.to = selStart;
    } else {
        // Typing searches again from the current match; Next from past it.
        m_search.origin = direction == 0 ? selStart : std::min(selStart + 1, length);
        m_search.from = m_search.origin;
        m_search.to = length;
    }
    viewport()->update();
    // The first slice runs at once, so a match close by shows without waiting for the timer.
    SearchSlice();
}

void LogView::SearchSlice()
{
    if (!m_search.active)
        return;
    Search& s = m_search;
    if (s.direction > 0) {
        // A range of 20 MiB is taken as 8, 8 and 4 MiB, with a return to the event loop after
        // each. OnTextChanged stops the search on a reset or an edit before the end, so from and
        // to stay valid in between.
        const size_t sliceEnd = std::min(s.to, s.from + kSearchSlice);
        size_t found = FindForward(m_buffer, s.query, s.from, sliceEnd);
        if (found != kNotFound)
            return EndSearch(found);
        s.from = sliceEnd;
        if (s.from >= s.to) {
            // The first time the range runs out, the search goes on with the part on the other
            // side of the origin; the second time the whole log has been covered.
            if (s.wrapped)
                return EndSearch(kNotFound);
            s.wrapped = true;
            s.from = 0;
            s.to = s.origin;
        }
    } else {
        // The inner min keeps the subtraction from wrapping below 0 near the start of the log.
        const size_t sliceStart = std::max(s.from, s.to - std::min(s.to, kSearchSlice));
        size_t found = FindBackward(m_buffer, s.query, sliceStart, s.to);
        if (found != kNotFound)
            return EndSearch(found);
        s.to = sliceStart;
        if (s.to <= s.from) {
            if (s.wrapped)
                return EndSearch(kNotFound);
            s.wrapped = true;
            s.from = s.origin;
            s.to = m_buffer.GetLength();
        }
    }
    m_searchTimer.start();
}

void LogView::EndSearch(size_t found)
{
    m_search.active = false;
    if (found == kNotFound) {
        m_findBar->SetStatus(QStringLiteral("not found"));
        // The match of a text that is no longer found is no match: the caret
        // stays where it began.
        if (m_buffer.GetSelStart() == m_match.first && m_buffer.GetSelEnd() == m_match.second)
            m_buffer.SetSel(m_match.first, m_match.first);
        m_match = { kNotFound, kNotFound };
        Announce(this, QStringLiteral("not found"));
        viewport()->update();
        return;
    }
    m_findBar->SetStatus(QString());
    m_goalX = -1;
    // Remembered so that a later search that fails can tell whether the selection is still this
    // match.
    m_match = { found, found + m_search.query.bytes.size() };
    m_buffer.SetSel(m_match.first, m_match.second);
    // The match's start in view as well as its end.
    CatchUp();
    EnsureCaretVisible();
    Row start = m_layout.RowAt(found);
    // The caret, at the match's end, is already in view; for a match taller than the view its
    // start takes precedence.
    if (m_layout.Before(start, m_layout.RowAt(m_top)))
        SetTop(m_layout.RowStart(start));
    viewport()->update();
    OfferPrimarySelection();
    AnnounceMatch(found);
}

void LogView::AnnounceMatch(size_t found)
{
    if (!QAccessible::isActive())
        return;
    // The match's line, and as much of it as is worth hearing.
    constexpr size_t kSpoken = 1024;
    const size_t line = m_buffer.GetLineFromOffset(found);
    const size_t start = m_buffer.GetLineStart(line);
    const std::string bytes = m_buffer.GetText(start, std::min(m_buffer.GetLineEnd(line) - start, kSpoken));
    Announce(this, QStringLiteral("line %1: %2").arg(line + 1).arg(DecodeForDisplay(bytes.data(), bytes.size()).text));
}

std::vector<std::pair<size_t, size_t>> LogView::MatchesInSight()
{
    std::vector<std::pair<size_t, size_t>> matches;
    if (!m_highlight || !m_findBar || !m_findBar->isVisible())
        return matches;
    Row row = m_layout.RowAt(m_top);
    const size_t from = m_layout.RowStart(row);
    size_t to = m_buffer.GetLength();
    for (int i = 0; i < VisibleRows(); ++i) {
        if (!m_layout.NextRow(row))
            break;
        to = m_layout.RowStart(row);
    }
    // Starts early enough to catch a match that begins above the view and ends in it: with the top
    // at 1000 and a query of 5 bytes, at 996. The query is not empty, so the size less 1 does not
    // wrap.
    FindAll(m_buffer, *m_highlight, from > 0 ? from - std::min(from, m_highlight->bytes.size() - 1) : 0, to,
        kMatchesInSight, matches);
    return matches;
}

} // namespace afx
