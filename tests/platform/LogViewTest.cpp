// The read-only display: what it shows of the bytes, selecting with the mouse
// and the keyboard, copying, scrolling a long log, wrapping.

#include "framework/private/log/LogView.h"
#include "framework/private/EditClipboard.h"
#include "support/EditMemoryOverride.h"
#include "testing/Testing.h"
#include "text/EditBuffer.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using afx::EditBuffer;
using afx::LogView;

namespace {

class LogViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        buffer->SetReadOnly(true);
        // Columns line up in a fixed font, so a move down keeps the column.
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view.resize(400, 300);
        view.show();
        AfxPumpPending();
    }

    void Append(const std::string& bytes)
    {
        buffer->SetSel(buffer->GetLength(), buffer->GetLength());
        view.ScrollCaret();
        buffer->ReplaceSel(bytes, false);
    }

    QPoint PointAt(size_t offset)
    {
        QRect rect = view.CharacterRect(offset);
        return QPoint(rect.left() + 1, rect.center().y());
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(
            type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&view, &event);
    }

    std::pair<size_t, size_t> Selection() const { return { buffer->GetSelStart(), buffer->GetSelEnd() }; }

    std::shared_ptr<EditBuffer> buffer = std::make_shared<EditBuffer>();
    LogView view { buffer };
};

TEST_F(LogViewTest, ShowsTheBytesByTheDisplayRules)
{
    // A lone CR, a NUL, CR LF, an invalid byte, then an LF alone.
    buffer->SetText(std::string("ab\rcd\0\r\nx\xe9\ny", 12));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(accessible && accessible->textInterface());
    QAccessibleTextInterface* text = accessible->textInterface();
    EXPECT_EQ(text->text(0, text->characterCount()), QString::fromUtf16(u"abcd\u2400\nx\u00e9\ny"));
    EXPECT_EQ(accessible->state().readOnly, true);

    // The CR takes no room: the 'c' follows the 'b' directly.
    QRect b = view.CharacterRect(1), cr = view.CharacterRect(2), c = view.CharacterRect(3);
    EXPECT_EQ(cr, c);
    EXPECT_EQ(b.right() + 1, c.left());
    // The NUL is a visible mark with a width of its own.
    QRect nul = view.CharacterRect(5);
    EXPECT_GT(nul.width(), 1);
    EXPECT_GT(nul.left(), c.left());
    // CR LF and LF alone each begin a new row.
    const int row = view.GetRowHeight();
    EXPECT_EQ(view.CharacterRect(8).top(), row);
    EXPECT_EQ(view.CharacterRect(9).top(), row);
    EXPECT_EQ(view.CharacterRect(11).top(), 2 * row);

    // Offsets of the accessible text are the bytes' characters.
    text->setSelection(0, 6, 7);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(8, 9)));
}

TEST_F(LogViewTest, MouseSelectsAndCopyPutsTheExactTextOnTheClipboard)
{
    buffer->SetText("first line\r\nsecond line\r\n");
    Mouse(QEvent::MouseButtonPress, PointAt(0), Qt::LeftButton);
    Mouse(QEvent::MouseMove, PointAt(18), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, PointAt(18), Qt::NoButton);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(0, 18)));

    Key(Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "first line\nsecond");
    EXPECT_EQ(afx::EditClipboard::BytesFrom(data), "first line\r\nsecond");

    // A double click takes the word.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(PointAt(7)),
        QPointF(view.viewport()->mapToGlobal(PointAt(7))), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &twice);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(6, 10)));

    // Shift with a click extends the selection.
    QMouseEvent shifted(QEvent::MouseButtonPress, QPointF(PointAt(14)),
        QPointF(view.viewport()->mapToGlobal(PointAt(14))), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(view.viewport(), &shifted);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(6, 14)));
}

TEST_F(LogViewTest, KeysMoveTheCaretAndShiftSelects)
{
    buffer->SetText("first line\r\nsecond line\r\nthird");
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        size_t anchor, caret;
    };
    const Step steps[] = {
        { Qt::Key_Right, Qt::ShiftModifier, 0, 1 },
        { Qt::Key_Right, Qt::ShiftModifier, 0, 2 },
        { Qt::Key_Down, Qt::ShiftModifier, 0, 14 }, // same place on the next row
        { Qt::Key_End, Qt::ShiftModifier, 0, 23 }, // before the CR LF
        { Qt::Key_Right, Qt::NoModifier, 23, 23 }, // the selection collapses at its end
        { Qt::Key_Right, Qt::NoModifier, 25, 25 }, // CR LF is one step
        { Qt::Key_Left, Qt::NoModifier, 23, 23 },
        { Qt::Key_Home, Qt::NoModifier, 12, 12 },
        { Qt::Key_Right, Qt::ControlModifier, 19, 19 }, // a word
        { Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, 19, 30 },
        { Qt::Key_Home, Qt::ControlModifier, 0, 0 },
        { Qt::Key_PageDown, Qt::NoModifier, 25, 25 }, // as far as the text goes
        { Qt::Key_A, Qt::ControlModifier, 0, 30 },
    };
    for (const Step& step : steps) {
        Key(step.key, step.modifiers);
        EXPECT_EQ(buffer->GetAnchor(), step.anchor) << step.key;
        EXPECT_EQ(buffer->GetCaret(), step.caret) << step.key;
    }
}

TEST_F(LogViewTest, CatchesUpOnceAFrameAndScrollsALongLog)
{
    const int lines = 10000;
    for (int n = 0; n < lines; ++n) {
        Append("line " + std::to_string(n));
        Append("\r\n");
    }
    // The appends only asked for a frame; the model is exact meanwhile.
    EXPECT_TRUE(view.IsCatchUpPending());
    EXPECT_EQ(buffer->GetLineCount(), static_cast<size_t>(lines + 1));
    ASSERT_TRUE(AfxPumpUntil([&] { return !view.IsCatchUpPending(); }));

    // The caret, at the end, is in sight, on the last row.
    const int row = view.GetRowHeight();
    const int rows = view.viewport()->height() / row;
    QRect caret = view.CharacterRect(buffer->GetLength());
    ASSERT_FALSE(caret.isNull());
    EXPECT_EQ(caret.top(), (rows - 1) * row);
    QScrollBar* bar = view.verticalScrollBar();
    size_t top = view.GetTopOffset();
    EXPECT_EQ(static_cast<size_t>(bar->value()), top);
    EXPECT_EQ(bar->value(), bar->maximum());
    size_t topLine = buffer->GetLineFromOffset(top);
    EXPECT_EQ(buffer->GetLineStart(topLine), top);

    // The wheel scrolls by rows, three a notch.
    QWheelEvent wheel(QPointF(10, 10), QPointF(view.viewport()->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.GetTopOffset(), buffer->GetLineStart(topLine - 3));

    // The thumb, dragged to any byte, shows the row that holds it.
    size_t middle = buffer->GetLength() / 2;
    bar->setValue(static_cast<int>(middle));
    size_t middleLine = buffer->GetLineFromOffset(middle);
    EXPECT_EQ(view.GetTopOffset(), buffer->GetLineStart(middleLine));

    // Page Up moves the view a page less a row, and the caret with it.
    buffer->SetSel(buffer->GetLineStart(middleLine + 2), buffer->GetLineStart(middleLine + 2));
    Key(Qt::Key_PageUp);
    EXPECT_EQ(view.GetTopOffset(), buffer->GetLineStart(middleLine - (rows - 1)));
    EXPECT_EQ(buffer->GetCaret(), buffer->GetLineStart(middleLine + 2 - (rows - 1)));

    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.GetTopOffset(), 0u);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(LogViewTest, TheScrollBarSpansALogPastTwoGigabytes)
{
    // Lines of 4 KiB, a MiB of them at a time, every slab the same pages.
    EditMemoryOverride memory { EditMemoryOverride::Aliased {} };
    std::string line(4096, 'w');
    line.replace(line.size() - 2, 2, "\r\n");
    std::string mib;
    while (mib.size() < (size_t { 1 } << 20))
        mib += line;
    for (int i = 0; i < 2049; ++i)
        Append(mib);
    ASSERT_TRUE(AfxPumpUntil([&] { return !view.IsCatchUpPending(); }));

    QScrollBar* bar = view.verticalScrollBar();
    const size_t length = buffer->GetLength();
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_GT(bar->maximum(), 0);
    const size_t unit = length / static_cast<size_t>(bar->maximum());
    EXPECT_GE(unit, 1u);
    EXPECT_LE(unit, 4u);
    EXPECT_GT(view.GetTopOffset(), length - 4096);

    // The thumb in the middle shows the middle of the log.
    bar->setValue(bar->maximum() / 2);
    const size_t top = view.GetTopOffset();
    EXPECT_LT(top > length / 2 ? top - length / 2 : length / 2 - top, 8192u);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    buffer->SetText("");
}

TEST_F(LogViewTest, WrapsLongLinesUnlessItScrollsSideways)
{
    std::string line;
    for (int i = 0; i < 100; ++i)
        line += "word ";
    buffer->SetText(line + "\r\nnext");
    const size_t last = line.size() - 2;
    EXPECT_GT(view.CharacterRect(last).top(), view.GetRowHeight());
    EXPECT_EQ(view.CharacterRect(line.size() + 2).top() % view.GetRowHeight(), 0);

    view.SetWrap(false);
    EXPECT_EQ(view.CharacterRect(last).top(), 0);
    EXPECT_EQ(view.CharacterRect(line.size() + 2).top(), view.GetRowHeight());
    // The caret at the end of the long row brings it into sight sideways.
    buffer->SetSel(last, last);
    view.ScrollCaret();
    view.CatchUp();
    EXPECT_GT(view.horizontalScrollBar()->value(), 0);
    QRect caret = view.CharacterRect(last);
    EXPECT_GE(caret.left(), 0);
    EXPECT_LT(caret.left(), view.viewport()->width());
}

} // namespace
