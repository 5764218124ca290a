#include "framework/private/EditBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using afx::EditBuffer;

namespace {

// The line starts a text must have: 0 and the byte after every LF.
std::vector<size_t> ExpectedLineStarts(const std::string& text)
{
    std::vector<size_t> starts { 0 };
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

void ExpectSameText(const EditBuffer& buffer, const std::string& text)
{
    ASSERT_EQ(buffer.GetLength(), text.size());
    ASSERT_EQ(buffer.GetText(), text);
    std::vector<size_t> starts = ExpectedLineStarts(text);
    ASSERT_EQ(buffer.GetLineCount(), starts.size());
    for (size_t line = 0; line < starts.size(); ++line)
        ASSERT_EQ(buffer.GetLineStart(line), starts[line]) << "line " << line;
}

} // namespace

TEST(EditBuffer, KeepsEveryByteAndCountsLineBreaksAsTheirBytes)
{
    const std::string text("one\r\ntwo\rthree\nfour\0five\r\r\n\xff", 28);
    EditBuffer buffer;
    buffer.SetText(text);
    ExpectSameText(buffer, text);
    EXPECT_EQ(buffer.GetLength(), 28u);

    struct Line {
        size_t start, end;
    };
    // CR LF and a lone LF end a line; the CR of a CR LF is part of the break,
    // a lone CR (or the first CR of CR CR LF) is part of the line.
    const Line lines[] = { { 0, 3 }, { 5, 14 }, { 15, 25 }, { 27, 28 } };
    ASSERT_EQ(buffer.GetLineCount(), std::size(lines));
    for (size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(buffer.GetLineStart(i), lines[i].start) << i;
        EXPECT_EQ(buffer.GetLineEnd(i), lines[i].end) << i;
    }
    EXPECT_EQ(buffer.GetLineFromOffset(4), 0u); // between CR and LF
    EXPECT_EQ(buffer.GetLineFromOffset(5), 1u);
    EXPECT_EQ(buffer.GetLineFromOffset(28), 3u);
}

TEST(EditBuffer, EditsMatchAPlainStringAcrossChunks)
{
    // Random edits, long and short, at the end and in the middle, checked
    // against a std::string after each step.
    std::mt19937 random(7);
    EditBuffer buffer;
    std::string expected;
    const char alphabet[] = { 'a', 'b', '\r', '\n', '\0', '\xe9' };
    for (int step = 0; step < 200; ++step) {
        size_t length = std::uniform_int_distribution<size_t>(0, step % 10 == 0 ? 100000 : 300)(random);
        std::string bytes(length, 'x');
        for (char& ch : bytes)
            ch = alphabet[random() % std::size(alphabet)];
        size_t pos = step % 3 == 0 ? expected.size() : random() % (expected.size() + 1);
        size_t count = std::min<size_t>(random() % 400, expected.size() - pos);
        if (step % 50 == 49)
            count = expected.size() - pos; // cut the tail, sometimes back into the first chunk
        ASSERT_TRUE(buffer.Replace(pos, count, bytes, false, EditBuffer::Origin::Program));
        expected.replace(pos, count, bytes);
        ASSERT_NO_FATAL_FAILURE(ExpectSameText(buffer, expected)) << "step " << step;
        if (count > 0 || !bytes.empty()) {
            EXPECT_EQ(buffer.GetCaret(), pos + bytes.size());
        }
    }
}

TEST(EditBuffer, ALongTextKeepsEveryByteAsItIsCutAndGrowsAgain)
{
    // Megabytes, so that the text goes well past the chunks allocated one by
    // one; each cut ends inside a chunk, and the last one in the first ones.
    std::mt19937 random(11);
    auto bytes = [&](size_t length) {
        std::string text(length, '\0');
        for (size_t i = 0; i < length; ++i)
            text[i] = i % 997 == 996 ? '\n' : static_cast<char>('a' + random() % 26);
        return text;
    };
    EditBuffer buffer;
    std::string expected;
    const size_t mb = size_t { 1 } << 20;
    const std::pair<size_t, size_t> steps[] = { // cut to, then append
        { 0, 7 * mb + 12345 }, { 3 * mb + 777, mb }, { mb - 5, 5 * mb }, { 5 * mb + 3, 0 }, { 0, 3 * mb }
    };
    for (auto [cut, grow] : steps) {
        std::string more = bytes(grow);
        ASSERT_TRUE(buffer.Replace(cut, buffer.GetLength() - cut, more, false, EditBuffer::Origin::Program));
        expected.replace(cut, expected.size() - cut, more);
        ASSERT_NO_FATAL_FAILURE(ExpectSameText(buffer, expected)) << "cut to " << cut;
    }
}

TEST(EditBuffer, ReplacesTheSelectionAndLeavesTheCaretAfterIt)
{
    EditBuffer buffer;
    buffer.SetText("hello world");
    EXPECT_FALSE(buffer.IsModified());
    buffer.SetSel(6, 11);
    EXPECT_EQ(buffer.GetSelStart(), 6u);
    ASSERT_TRUE(buffer.ReplaceSel("there", false));
    EXPECT_EQ(buffer.GetText(), "hello there");
    EXPECT_EQ(buffer.GetSelStart(), 11u);
    EXPECT_EQ(buffer.GetSelEnd(), 11u);
    EXPECT_TRUE(buffer.IsModified());

    // A selection made backwards is the same bytes.
    buffer.SetSel(5, 0);
    EXPECT_EQ(buffer.GetSelStart(), 0u);
    EXPECT_EQ(buffer.GetSelEnd(), 5u);
    EXPECT_EQ(buffer.GetCaret(), 0u);
    // Offsets beyond the text stop at its end.
    buffer.SetSel(100, 200);
    EXPECT_EQ(buffer.GetSelStart(), 11u);

    buffer.SetText("new");
    EXPECT_FALSE(buffer.IsModified());
    EXPECT_EQ(buffer.GetCaret(), 0u);
}

TEST(EditBuffer, LimitCutsInsertionsButNotSetText)
{
    EditBuffer buffer;
    buffer.SetLimit(10);
    buffer.SetText("0123456789ABC");
    EXPECT_EQ(buffer.GetLength(), 13u);

    buffer.SetText("0123");
    buffer.SetSel(4, 4);
    ASSERT_TRUE(buffer.ReplaceSel("456789ABCDEF", false));
    EXPECT_EQ(buffer.GetText(), "0123456789");
    EXPECT_EQ(buffer.GetCaret(), 10u);
    buffer.ReplaceSel("Z", false, EditBuffer::Origin::User);
    EXPECT_EQ(buffer.GetText(), "0123456789");

    // Replacing a selection frees its bytes for the insertion.
    buffer.SetSel(0, 2);
    buffer.ReplaceSel("abc", false);
    EXPECT_EQ(buffer.GetText(), "ab23456789");

    buffer.SetLimit(0);
    EXPECT_EQ(buffer.GetLimit(), EditBuffer::kMaxLength);
}

TEST(EditBuffer, ReadOnlyRefusesOnlyTheUser)
{
    EditBuffer buffer;
    buffer.SetText("log");
    buffer.SetReadOnly(true);
    buffer.SetSel(3, 3);
    EXPECT_FALSE(buffer.ReplaceSel("typed", true, EditBuffer::Origin::User));
    EXPECT_TRUE(buffer.ReplaceSel("\r\nappended", false, EditBuffer::Origin::Program));
    EXPECT_EQ(buffer.GetText(), "log\r\nappended");
}

TEST(EditBuffer, UndoTakesBackTheLastEditAndASecondUndoRedoesIt)
{
    EditBuffer buffer;
    buffer.SetText("abc");
    EXPECT_FALSE(buffer.CanUndo());
    buffer.SetSel(3, 3);
    for (const char* typed : { "d", "e", "f" })
        buffer.ReplaceSel(typed, true, EditBuffer::Origin::User);
    EXPECT_EQ(buffer.GetText(), "abcdef");
    ASSERT_TRUE(buffer.Undo());
    EXPECT_EQ(buffer.GetText(), "abc"); // the run of typing as one
    ASSERT_TRUE(buffer.Undo());
    EXPECT_EQ(buffer.GetText(), "abcdef");

    buffer.SetSel(1, 4);
    buffer.ReplaceSel("X", true);
    EXPECT_EQ(buffer.GetText(), "aXef");
    buffer.Undo();
    EXPECT_EQ(buffer.GetText(), "abcdef");
    EXPECT_EQ(buffer.GetSelStart(), 1u);
    EXPECT_EQ(buffer.GetSelEnd(), 4u);

    // An edit that cannot be undone forgets the earlier one.
    buffer.ReplaceSel("Y", false);
    EXPECT_FALSE(buffer.CanUndo());
    EXPECT_FALSE(buffer.Undo());
}

TEST(EditBuffer, TellsListenersWhichLinesChanged)
{
    struct Recorder : EditBuffer::Listener {
        std::vector<EditBuffer::Change> changes;
        void OnTextChanged(const EditBuffer::Change& change) override { changes.push_back(change); }
    } recorder;
    EditBuffer buffer;
    buffer.SetText("a\r\nb\r\nc");
    buffer.AddListener(&recorder);
    buffer.Replace(1, 4, "X\nY\nZ", false, EditBuffer::Origin::Program); // "aX\nY\nZ\nc"
    ASSERT_EQ(recorder.changes.size(), 1u);
    const EditBuffer::Change& change = recorder.changes[0];
    EXPECT_EQ(change.pos, 1u);
    EXPECT_EQ(change.removed, 4u);
    EXPECT_EQ(change.inserted, 5u);
    EXPECT_EQ(change.firstLine, 0u);
    EXPECT_EQ(change.oldLastLine, 1u);
    EXPECT_EQ(change.newLastLine, 2u);
    buffer.RemoveListener(&recorder);
}
