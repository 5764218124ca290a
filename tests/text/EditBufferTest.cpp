#include "text/EditBuffer.h"
#include "support/EditMemoryOverride.h"
#include "text/EditMemory.h"
#include "text/LineIndex.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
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
    // The same bytes span by span, as a save writes them.
    std::string spans;
    for (size_t at = 0, count; at < buffer.GetLength(); at += count) {
        count = buffer.GetLength() - at;
        const char* span = buffer.GetSpan(at, count);
        ASSERT_GT(count, 0u);
        spans.append(span, count);
    }
    ASSERT_EQ(spans, text);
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

TEST(EditMemory, SystemSlabsAreWholeDistinctAndOfTheSizeAsked)
{
    // Slabs come from a spare made ahead on another thread (while the last
    // one is filled) or are mapped at once (asked for while the spare is
    // being made, or at another size): each must be writable to its end and
    // belong to no other.
    const afx::EditMemory& memory = afx::DefaultEditMemory();
    const size_t slab = size_t { 2 } << 20; // a text's slab
    std::vector<std::pair<char*, size_t>> slabs;
    auto take = [&](size_t size) {
        char* at = memory.MapSlab(size);
        ASSERT_NE(at, nullptr);
        std::memset(at, static_cast<int>(slabs.size() + 1), size);
        slabs.emplace_back(at, size);
    };
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(take(slab));
    ASSERT_NO_FATAL_FAILURE(take(2 * slab));
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(take(slab));
    for (size_t i = 0; i < slabs.size(); ++i) {
        auto [at, size] = slabs[i];
        const char mark = static_cast<char>(i + 1);
        EXPECT_TRUE(std::all_of(at, at + size, [mark](char byte) { return byte == mark; })) << "slab " << i;
    }
    for (auto [at, size] : slabs)
        memory.UnmapSlab(at, size);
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
    EXPECT_GT(EditBuffer::kMaxLength, size_t { 1 } << 40);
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

namespace {

constexpr size_t kMiB = size_t { 1 } << 20;
constexpr size_t kGiB = size_t { 1 } << 30;

// A MiB of text ending in CR LF, the same every time.
std::string LineOfAMiB()
{
    std::string line(kMiB, '\0');
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<char>('a' + i % 26);
    line.replace(line.size() - 2, 2, "\r\n");
    return line;
}

struct MemoryRecorder : EditBuffer::Listener {
    int outOfMemory = 0;
    void OnTextChanged(const EditBuffer::Change&) override { }
    void OnOutOfMemory() override { ++outOfMemory; }
};

} // namespace

TEST(LineIndex, OffsetsKeepTheirHighBitsAcrossEveryFourGigabytes)
{
    // Line starts in the first 4 GiB, right at and past the first step, none
    // between 8 and 12 GiB, and far out.
    const size_t four = size_t { 1 } << 32;
    const std::vector<size_t> starts
        = { 0, 10, four - 1, four, four + 5, 2 * four + 3, 3 * four + 7, 3 * four + 8, 40 * four + 1 };
    afx::LineIndex index;
    for (size_t start : starts)
        index.push_back(start);
    ASSERT_EQ(index.size(), starts.size());
    for (size_t line = 0; line < starts.size(); ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(index[line], starts[line]);
        EXPECT_EQ(index.LineAt(starts[line]), line);
        if (line > 0) {
            EXPECT_EQ(index.LineAt(starts[line] - 1), line - 1);
        }
    }
    EXPECT_EQ(index.LineAt(2 * four + 9 * (four / 10)), 5u); // in the gap
    EXPECT_EQ(index.LineAt(100 * four), starts.size() - 1);

    // Cut back below a step and grow past it again.
    while (index.size() > 4)
        index.pop_back();
    EXPECT_EQ(index.back(), four);
    EXPECT_EQ(index.LineAt(3 * four), 3u);
    index.pop_back();
    index.push_back(2 * four + 1);
    EXPECT_EQ(index[3], 2 * four + 1);
    EXPECT_EQ(index.LineAt(2 * four), 2u);
    EXPECT_EQ(index.LineAt(2 * four + 1), 3u);
}

TEST(EditBuffer, OffsetsPastTwoGigabytesThroughTheModel)
{
    // 2 GiB and 3 MiB of lines of a MiB each, every slab the same pages.
    EditMemoryOverride memory { EditMemoryOverride::Aliased {} };
    const std::string line = LineOfAMiB();
    const size_t lines = 2 * 1024 + 3;
    EditBuffer buffer;
    for (size_t i = 0; i < lines; ++i)
        ASSERT_TRUE(buffer.Replace(buffer.GetLength(), 0, line, false, EditBuffer::Origin::Program)) << i;
    const size_t length = lines * kMiB;
    ASSERT_EQ(buffer.GetLength(), length);
    EXPECT_GT(EditMemoryOverride::Requested(), 1000u);

    EXPECT_EQ(buffer.GetLineCount(), lines + 1);
    const size_t last = lines - 1;
    EXPECT_EQ(buffer.GetLineStart(last), last * kMiB);
    EXPECT_EQ(buffer.GetLineEnd(last), length - 2);
    EXPECT_EQ(buffer.GetLineStart(lines), length);
    EXPECT_EQ(buffer.GetLineFromOffset(2 * kGiB + 5), 2048u);
    EXPECT_EQ(buffer.GetLineFromOffset(last * kMiB - 1), last - 1);
    EXPECT_EQ(buffer.At(length - 1), '\n');
    EXPECT_EQ(buffer.GetText(2 * kGiB + 26, 3), "abc");

    // The caret, an edit and a cut, all past 2 GiB.
    buffer.SetSel(length, length);
    EXPECT_EQ(buffer.GetCaret(), length);
    ASSERT_TRUE(buffer.ReplaceSel("end\r\n", false));
    EXPECT_EQ(buffer.GetLength(), length + 5);
    EXPECT_EQ(buffer.GetLineFromOffset(length + 4), lines);
    EXPECT_EQ(buffer.GetText(length - 2, 7), "\r\nend\r\n");
    ASSERT_TRUE(buffer.Replace(2 * kGiB + 1, length, "", false, EditBuffer::Origin::Program));
    EXPECT_EQ(buffer.GetLength(), 2 * kGiB + 1);
    EXPECT_EQ(buffer.GetLineCount(), 2049u);
    EXPECT_EQ(buffer.GetLineStart(2048), 2 * kGiB);
    EXPECT_EQ(buffer.GetLineEnd(2048), 2 * kGiB + 1);
}

TEST(EditBuffer, WhenMemoryRunsOutAnEditIsRefusedWholeSaidOnceAndTheTextKept)
{
    // Room for the first chunks and one slab: 4 MiB.
    EditMemoryOverride memory(1);
    MemoryRecorder recorder;
    EditBuffer buffer;
    buffer.AddListener(&recorder);
    const std::string piece(3 * kMiB / 2, 'p');
    std::string expected;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(buffer.Replace(buffer.GetLength(), 0, piece, false, EditBuffer::Origin::Program));
        expected += piece;
    }
    // A third does not fit whole, and none of it goes in.
    EXPECT_FALSE(buffer.Replace(buffer.GetLength(), 0, piece, false, EditBuffer::Origin::Program));
    EXPECT_EQ(buffer.GetText(), expected);
    EXPECT_EQ(recorder.outOfMemory, 1);
    EXPECT_TRUE(buffer.IsOutOfMemory());
    // What would fit is refused as well, so the text has no gap, and is not
    // said again.
    EXPECT_FALSE(buffer.Replace(buffer.GetLength(), 0, "tail", false, EditBuffer::Origin::Program));
    EXPECT_EQ(buffer.GetLength(), expected.size());
    EXPECT_EQ(recorder.outOfMemory, 1);

    // A text too long for memory leaves the old one; one that fits starts
    // afresh, and the next shortage is said again.
    EXPECT_FALSE(buffer.SetText(std::string(5 * kMiB, 's')));
    EXPECT_EQ(buffer.GetText(), expected);
    ASSERT_TRUE(buffer.SetText("fresh"));
    EXPECT_FALSE(buffer.IsOutOfMemory());
    EXPECT_TRUE(buffer.Replace(5, 0, "!", false, EditBuffer::Origin::Program));
    EXPECT_FALSE(buffer.Replace(6, 0, std::string(8 * kMiB, 'q'), false, EditBuffer::Origin::Program));
    EXPECT_EQ(buffer.GetText(), "fresh!");
    EXPECT_EQ(recorder.outOfMemory, 2);
    buffer.RemoveListener(&recorder);
}

TEST(EditBuffer, LoadReadsStraightIntoTheTextOrLeavesItAsItWas)
{
    std::mt19937 random(5);
    std::string file(5 * kMiB + 777, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = i % 61 == 60 ? '\n' : static_cast<char>(random());

    struct Case {
        const char* name;
        size_t announced; // the size the reader says it has
        size_t slabs; // the memory there is
        size_t available;
        size_t failAt; // where reading fails, or never
        EditBuffer::LoadResult result;
    };
    const size_t never = EditMemoryOverride::kUnlimited;
    const Case cases[] = {
        { "whole", file.size(), 8, never, never, EditBuffer::LoadResult::Loaded },
        { "grown since it was measured", 100, 8, never, never, EditBuffer::LoadResult::Loaded },
        { "larger than the memory left", file.size(), 8, 4 * kMiB, never, EditBuffer::LoadResult::OutOfMemory },
        { "memory running out as it reads", file.size(), 1, never, never, EditBuffer::LoadResult::OutOfMemory },
        { "a failed read", file.size(), 8, never, 3 * kMiB, EditBuffer::LoadResult::ReadFailed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditMemoryOverride memory(c.slabs, c.available);
        EditBuffer buffer;
        buffer.SetText("old\r\ntext");
        buffer.SetSel(2, 3);
        size_t at = 0;
        auto read = [&](char* dest, size_t count) -> std::ptrdiff_t {
            if (at >= c.failAt)
                return -1;
            // Short reads of every size, as a pipe or a slow disk gives.
            count = std::min({ count, file.size() - at, size_t { 1 } + random() % (300 * 1024) });
            std::memcpy(dest, file.data() + at, count);
            at += count;
            return static_cast<std::ptrdiff_t>(count);
        };
        EXPECT_EQ(buffer.Load(c.announced, read), c.result);
        if (c.result == EditBuffer::LoadResult::Loaded) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameText(buffer, file));
            EXPECT_EQ(buffer.GetCaret(), 0u);
        } else {
            EXPECT_EQ(buffer.GetText(), "old\r\ntext");
            EXPECT_EQ(buffer.GetLineCount(), 2u);
            EXPECT_EQ(buffer.GetSelEnd(), 3u);
        }
    }
}

TEST(EditBuffer, KeepsWhoWroteEachAppendUntilAnEditBeforeItOrANewText)
{
    EditBuffer buffer;
    const auto append = [&](const std::string& bytes, int kind) {
        afx::WrittenBytes written;
        written.kind = kind;
        ASSERT_TRUE(buffer.Replace(buffer.GetLength(), 0, bytes, false, EditBuffer::Origin::Program, written));
    };
    const afx::EntryKinds& kinds = buffer.Kinds();
    append("TarnLink Status>made\r\n", 0); // [0, 22)
    append("220 ready\r\n", 3); // [22, 33)
    append("250 ok\r\n", 3); // one writer again: the same range, [22, 41)
    append("unknown\r\n", afx::EntryKinds::kNone); // [41, 50): no kind
    append("TarnLink Echo>hi\r\n", 1); // [50, 68)

    struct Expected {
        size_t offset;
        int kind;
        size_t start;
        size_t end;
    };
    for (const Expected& e : std::vector<Expected> { { 0, 0, 0, 22 }, { 21, 0, 0, 22 }, { 22, 3, 22, 41 },
             { 40, 3, 22, 41 }, { 50, 1, 50, 68 }, { 67, 1, 50, 68 } }) {
        SCOPED_TRACE(e.offset);
        std::optional<afx::EntryKinds::Range> range = kinds.RangeAt(e.offset);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->kind, e.kind);
        EXPECT_EQ(range->start, e.start);
        EXPECT_EQ(range->end, e.end);
    }
    for (size_t offset : { size_t { 41 }, size_t { 49 }, size_t { 68 } })
        EXPECT_EQ(kinds.KindAt(offset), afx::EntryKinds::kNone) << offset;
    EXPECT_EQ(kinds.Ranges().size(), 3u);

    // An edit inside forgets the kinds from its place on; an append after it
    // is recorded again.
    ASSERT_TRUE(buffer.Replace(30, 2, "xy", false, EditBuffer::Origin::User));
    EXPECT_EQ(kinds.KindAt(29), 3);
    EXPECT_EQ(kinds.KindAt(30), afx::EntryKinds::kNone);
    EXPECT_EQ(kinds.KindAt(55), afx::EntryKinds::kNone);
    append("more\r\n", 2);
    EXPECT_EQ(kinds.KindAt(buffer.GetLength() - 1), 2);
    // A cleared text's kinds come back with it, in front of the kinds of
    // what came since.
    const size_t cleared = buffer.GetLength();
    buffer.ClearKeeping();
    EXPECT_TRUE(kinds.Ranges().empty());
    append("221 bye\r\n", 3);
    ASSERT_TRUE(buffer.PutBackKept());
    EXPECT_EQ(kinds.KindAt(0), 0);
    EXPECT_EQ(kinds.KindAt(cleared - 1), 2);
    std::optional<afx::EntryKinds::Range> after = kinds.RangeAt(cleared);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind, 3);
    EXPECT_EQ(after->start, cleared);
    EXPECT_EQ(after->end, buffer.GetLength());
    // A new text has none.
    ASSERT_TRUE(buffer.SetText("fresh"));
    EXPECT_TRUE(kinds.Ranges().empty());
}

TEST(EditBuffer, LineFeedsTheWriterFoundGiveTheSameLinesAsLookingForThem)
{
    // Pieces of every length up to past a chunk, some inside the limit and
    // some cut by it, appended with the places of their LFs.
    std::mt19937 random(3);
    EditBuffer known;
    EditBuffer looked;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        std::string bytes(random() % 70000, 'x');
        std::vector<std::uint32_t> lineFeeds;
        for (size_t at = 0; at < bytes.size(); at += 1 + random() % 200) {
            bytes[at] = '\n';
            lineFeeds.push_back(static_cast<std::uint32_t>(at));
        }
        afx::WrittenBytes written { 3, lineFeeds.data(), lineFeeds.size(), true };
        ASSERT_TRUE(known.ReplaceSel(bytes, false, EditBuffer::Origin::Program, written));
        ASSERT_TRUE(looked.ReplaceSel(bytes, false));
        text += bytes;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(known, text));
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(looked, text));

    // A limit cuts the bytes and the LFs said to lie beyond it.
    EditBuffer limited;
    limited.SetLimit(10);
    const std::string bytes = "ab\ncd\nef\ngh\nij\n";
    const std::uint32_t lineFeeds[] = { 2, 5, 8, 11, 14 };
    ASSERT_TRUE(limited.ReplaceSel(bytes, false, EditBuffer::Origin::Program, { 3, lineFeeds, 5, true }));
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(limited, bytes.substr(0, 10)));
}

TEST(LineIndex, ALongIndexInSlabsKeepsEveryEntryAsItShrinksAndGrowsAgain)
{
    // Blocks of 16,384 entries, the first eight owned, the rest carved from
    // slabs of the text's memory, 32 blocks a slab.
    const size_t block = 16384;
    const size_t count = 70 * block + 5;
    afx::LineIndex index;
    for (size_t i = 0; i < count; ++i)
        index.push_back(i * 3);
    ASSERT_EQ(index.size(), count);
    for (size_t i = 0; i < count; i += 997)
        ASSERT_EQ(index[i], i * 3) << i;
    EXPECT_EQ(index.LineAt(3 * (40 * block) + 1), 40 * block);

    // Back into the owned blocks and the first slab, given back, and out
    // again past them.
    for (size_t keep : { 33 * block + 1, 5 * block, 9 * block }) {
        while (index.size() > keep)
            index.pop_back();
        index.ShrinkToFit();
        for (size_t i = keep; i < count; ++i)
            index.push_back(i * 3 + 1);
        for (size_t i = 0; i < count; i += 991)
            ASSERT_EQ(index[i], i < keep ? i * 3 : i * 3 + 1) << keep << " " << i;
        while (index.size() > keep)
            index.pop_back();
        for (size_t i = keep; i < count; ++i)
            index.push_back(i * 3);
    }
    afx::LineIndex other;
    other.swap(index);
    EXPECT_EQ(other[count - 1], (count - 1) * 3);
    EXPECT_EQ(index.size(), 0u);
}

// A text grown and a text loaded in a process that may start no thread at
// all, as under a limit on a user's processes or a container's pids: the
// memory's helpers then leave their work to the calling thread. Ends the
// process, 0 when every byte is there.
[[noreturn]] void GrowAndLoadWithoutThreads()
{
    // Root may start threads past any limit: it gives up root first.
    if (geteuid() == 0 && setuid(65534) != 0)
        std::_Exit(2);
    const rlimit none { 0, 0 };
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
        std::_Exit(3);
    try {
        std::thread([] {}).join();
        std::_Exit(4); // threads start after all: nothing is shown
    } catch (const std::system_error&) {
    }
    // A growing text (its spare slabs) and a load (its helpers that fault
    // pages in).
    EditBuffer grown;
    const std::string piece(1 << 20, 'g');
    for (int i = 0; i < 12; ++i) {
        if (!grown.ReplaceSel(piece, false))
            std::_Exit(5);
    }
    const std::string file(9 << 20, 'l');
    size_t at = 0;
    EditBuffer loaded;
    auto read = [&](char* dest, size_t count) -> std::ptrdiff_t {
        count = std::min(count, file.size() - at);
        std::memcpy(dest, file.data() + at, count);
        at += count;
        return static_cast<std::ptrdiff_t>(count);
    };
    if (loaded.Load(file.size(), read) != EditBuffer::LoadResult::Loaded || loaded.GetText() != file
        || grown.GetLength() != 12 * piece.size())
        std::_Exit(6);
    std::_Exit(0);
}

TEST(EditMemory, ThreadsThatCannotStartLeaveTheWorkToTheCallingThread)
{
    // A child of its own, started afresh: no helper thread of an earlier
    // test is there already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GrowAndLoadWithoutThreads(), testing::ExitedWithCode(0), "");
}

// A cleared text comes back once in front of what came since, its line index
// and the selection with it, and the kept bytes stay where they were.
TEST(EditBuffer, AClearedTextIsKeptAndPutBackOnceInFrontOfWhatCameSince)
{
    struct Recorder : EditBuffer::Listener {
        std::vector<EditBuffer::Change> changes;
        void OnTextChanged(const EditBuffer::Change& change) override { changes.push_back(change); }
    } recorder;
    EditBuffer buffer;
    std::string kept;
    for (int i = 0; kept.size() < 3 * kMiB; ++i)
        kept += "line " + std::to_string(i) + "\r\n";
    kept += "no line end";
    ASSERT_TRUE(buffer.SetText(kept));
    size_t first = 1;
    const char* keptBytes = buffer.GetSpan(0, first);
    buffer.AddListener(&recorder);

    buffer.ClearKeeping();
    EXPECT_TRUE(buffer.HasKept());
    ExpectSameText(buffer, "");
    ASSERT_TRUE(buffer.Replace(0, 0, " and more\r\nsince", false, EditBuffer::Origin::Program));
    buffer.SetSel(3, 5);
    ASSERT_TRUE(buffer.PutBackKept());
    ExpectSameText(buffer, kept + " and more\r\nsince");
    EXPECT_EQ(buffer.GetSelStart(), kept.size() + 3);
    EXPECT_EQ(buffer.GetSelEnd(), kept.size() + 5);
    size_t one = 1;
    EXPECT_EQ(buffer.GetSpan(0, one), keptBytes) << "the kept bytes were moved";
    ASSERT_EQ(recorder.changes.size(), 3u);
    EXPECT_TRUE(recorder.changes[0].reset && recorder.changes[0].kept);
    const EditBuffer::Change& back = recorder.changes[2];
    EXPECT_TRUE(back.putBack);
    EXPECT_EQ(back.pos, 0u);
    EXPECT_EQ(back.inserted, kept.size());
    EXPECT_EQ(back.newLastLine, ExpectedLineStarts(kept).size() - 1);

    // Once only; a new text forgets what was kept.
    EXPECT_FALSE(buffer.HasKept());
    EXPECT_FALSE(buffer.PutBackKept());
    buffer.ClearKeeping();
    ASSERT_TRUE(buffer.SetText("new"));
    EXPECT_FALSE(buffer.HasKept());
    EXPECT_FALSE(buffer.PutBackKept());
    ExpectSameText(buffer, "new");
    buffer.RemoveListener(&recorder);
}
