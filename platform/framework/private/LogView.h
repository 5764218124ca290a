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

#include "framework/private/EditBuffer.h"
#include "framework/private/EditDisplay.h"
#include "framework/private/LogLayout.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <memory>

namespace afx {

class LogViewAccessible;

class LogView : public QAbstractScrollArea, public EditDisplay, private EditBuffer::Listener {
    Q_OBJECT

public:
    static constexpr size_t kBlockBytes = LogLayout::kBlockBytes;
    static constexpr int kFrameMs = 16;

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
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
    void ScheduleFrame();
    void OnFrame();
    bool CatchUpLayout();
    void OnScrollAction(int action);
    void OnScrollValue(int value);

    // Layout.
    void TrimCache();
    // After a change of width or font: the top stays on the row that holds it.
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
    bool m_scrollCaretPending = false;
    bool m_textChanged = false;
    bool m_reset = false;
    size_t m_dirtyFrom = static_cast<size_t>(-1);
    size_t m_appendedFrom = static_cast<size_t>(-1); // where appends began, when the frame's edits only appended
    bool m_onlyAppended = true;
    size_t m_lastCaret = 0;

    friend class LogViewAccessible;
    LogViewAccessible* m_accessible = nullptr;
};

} // namespace afx
