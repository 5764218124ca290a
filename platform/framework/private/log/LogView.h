#pragma once

// The display of a read-only edit control: a virtualised view over the byte
// model that lays out and paints only the lines in sight.
//
// Its layout (blocks and rows) is a LogLayout, its painting a LogPainter; the
// widget itself keeps the view's place, scrolls, and takes the keyboard and the
// mouse: caret movement and selection.
//
// Vertical position: the top of the view is the byte offset where its first
// row starts, so the rows in sight, the caret and every scroll by rows (keys,
// wheel, the scroll bar's arrows and page areas) are exact. The scroll bar
// counts bytes (past 2 GiB, units of a power of two bytes, as an int holds
// them): its value is that top offset, its maximum the top offset that shows
// the last row at the bottom, its page the bytes in sight. Dragging the
// thumb to a value shows the row holding that byte. So the thumb is exact for
// the place in the text and only approximate as a count of rows, which no one
// could know for ten million wrapped lines without laying them all out.
//
// The display catches up with the model at most once a frame (a 16 ms
// coalescing timer); whoever asks the display a question first brings it up to
// date (CatchUp). The model itself is always exact.

#include "framework/private/EditDisplay.h"
#include "framework/private/log/LogLayout.h"
#include "framework/private/log/LogPainter.h"
#include "text/ArrivalTimes.h"
#include "text/EditBuffer.h"
#include "text/FindText.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace afx {

class LogFindBar;
class LogViewAccessible;

// What a log view shows besides the text. Display only: the bytes stay as
// they are.
struct LogViewOptions {
    std::vector<LogPainter::Kind> kinds;
    LogLayout::Classifier classify;
    bool showControls = false;
    bool showTimes = false;
    // The font as QFont::toString() writes it; empty: the system's fixed font.
    QString font;
};

// The font a description names, when a log can show it: from 6 to 72 points
// and of a family the system has (or the system's fixed font's). Nothing
// otherwise, and for an empty one: the log then shows the system's fixed
// font.
std::optional<QFont> UsableLogFont(const QString& description);

class LogView : public QAbstractScrollArea, public EditDisplay, private EditBuffer::Listener {
    Q_OBJECT

public:
    static constexpr size_t kBlockBytes = LogLayout::kBlockBytes;
    // A change after a quiet spell is painted within kFrameMs; one in a
    // stream of changes (a flood) within kStreamFrameMs, which reads as well
    // and leaves the window's thread to the data.
    static constexpr int kFrameMs = 16;
    static constexpr int kStreamFrameMs = 33;

    // The view shares the model with its edit control: the widget may go
    // later than the control.
    explicit LogView(std::shared_ptr<EditBuffer> buffer, QWidget* parent = nullptr);
    ~LogView() override;

    EditBuffer& Buffer() const { return m_buffer; }

    // Wrapping at the pane's width; without it the view scrolls sideways.
    void SetWrap(bool wrap) override;

    // Brings the caret into view when the display next catches up.
    void ScrollCaret() override;
    // Brings the display up to date with the model now.
    void CatchUp();
    bool IsCatchUpPending() const { return m_framePending; }

    // Geometry in viewport coordinates, after catching up.
    size_t GetTopOffset();
    size_t OffsetAt(QPoint point);
    QRect CharacterRect(size_t offset);
    int GetRowHeight() const;
    // Where the text starts, right of the margin.
    int TextLeft() const;

    // Display choices.
    void SetOptions(const LogViewOptions& options);
    const LogViewOptions& Options() const { return m_options; }
    // What the margin shows beside the visible row (0 the top one), and the
    // mark a control byte shows as with the place it is drawn (empty when
    // the byte shows no mark or is not in sight).
    LogPainter::Margin MarginAt(int visibleRow);
    struct ShownMark {
        QString text;
        QRect rect;
    };
    ShownMark MarkAt(size_t offset);

    // When each piece arrived.
    const ArrivalTimes& Times() const { return m_times; }
    // The selection's lines, each after the time its piece arrived.
    std::string SelectionWithTimes() const;
    void CopyWithTimes();

    // The find bar; a search runs in slices between events and ends in the
    // match selected and in view, or in "not found" in the bar.
    void ShowFindBar();
    void CloseFindBar();
    LogFindBar* FindBar() const { return m_findBar; }
    void FindNext(int direction);
    bool IsSearching() const { return m_search.active; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    using Block = LogLayout::Block;
    using Row = LogLayout::Row;

    void OnTextChanged(const EditBuffer::Change& change) override;
    void OnSelectionChanged() override;
    void OnReadOnlyChanged() override;
    void ScheduleFrame(bool textChanged = false);
    void OnFrame();
    bool CatchUpLayout();
    void OnScrollAction(int action);
    void OnScrollValue(int value);

    // Layout.
    void TrimCache();
    // After a change of width or font: the top stays on the row that holds it,
    // or on the last rows when the view showed the end.
    void Relayout();
    int LayoutWidth() const;
    int VisibleRows() const;
    int FullRows() const;

    // Scrolling.
    void UpdateScrollBars();
    void ScrollRows(int count);
    void EnsureCaretVisible();
    void SetTop(size_t top);
    int ToScrollValue(size_t offset) const;

    // Caret movement.
    size_t MoveByRows(size_t offset, int count);
    void MoveCaret(size_t caret, bool extend);
    void SelectWordAt(size_t offset);
    void AfterInteraction();

    // Typing and deleting, when the control is not read-only.
    void Type(const std::string& bytes);
    void DeleteCharacter(int direction);

    void NotifyAccessibility();

    // The margin and the options' effects on the layout.
    int MarginWidth() const;
    void ApplyFont();
    LogPainter::Scene MakeScene();
    std::vector<std::pair<size_t, size_t>> MatchesInSight();
    void PlaceFindBar();
    // The selection as the X11 primary selection, when the system has one.
    void OfferPrimarySelection();

    // Searching.
    void StartSearch(int direction);
    void SearchSlice();
    void EndSearch(size_t found);
    void AnnounceMatch(size_t found);

    std::shared_ptr<EditBuffer> m_pBuffer;
    EditBuffer& m_buffer;
    LogLayout m_layout;

    size_t m_top = 0;
    size_t m_maxTop = 0;
    unsigned m_scrollShift = 0;
    qreal m_goalX = -1;
    int m_wheelRemainder = 0;
    bool m_updatingScrollBars = false;

    QTimer m_frameTimer;
    bool m_framePending = false;
    // When a frame last painted changed text: a change soon after it is one
    // of a stream.
    std::chrono::steady_clock::time_point m_lastTextFrame;
    bool m_frameHasText = false;
    bool m_scrollCaretPending = false;
    bool m_textChanged = false;
    bool m_reset = false;
    size_t m_dirtyFrom = static_cast<size_t>(-1);
    size_t m_appendedFrom = static_cast<size_t>(-1); // where appends began, when the frame's edits only appended
    bool m_onlyAppended = true;

    LogViewOptions m_options;
    ArrivalTimes m_times;
    // The times of a text cleared and kept, for when it comes back.
    ArrivalTimes m_keptTimes;
    LogFindBar* m_findBar = nullptr;
    QPointer<QWidget> m_focusBeforeFind;
    std::optional<FindQuery> m_highlight;
    // The match the last search selected, as [start, end).
    std::pair<size_t, size_t> m_match { kNotFound, kNotFound };
    struct Search {
        bool active = false;
        FindQuery query;
        int direction = 1;
        // Starts still to look at: [from, to), forward or back; then the
        // wrapped part on the other side of origin.
        size_t from = 0;
        size_t to = 0;
        size_t origin = 0;
        bool wrapped = false;
    } m_search;
    QTimer m_searchTimer;

    friend class LogViewAccessible;
    LogViewAccessible* m_accessible = nullptr;
};

} // namespace afx
