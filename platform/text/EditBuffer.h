#pragma once

// The text of an edit control as an exact byte string: lengths and offsets in
// bytes (CR LF counts as two), a selection with a caret, a text limit, the
// read-only and modify flags and one level of undo. A text may be as long as
// memory allows: every length and offset is a size_t.
//
// The bytes live in fixed-size chunks so that the text never moves as it
// grows: an append costs the length of the append, whatever the size of the
// text, and memory stays close to one byte per byte. Past the first
// kOwnChunks, chunks are carved from slabs of kSlabSize bytes that the system
// may back with huge pages (EditMemory), so that a long log costs one page
// fault a slab rather than one a page. A line index holds the offset of every
// line start (the byte after each LF), four bytes a line. Displays show the
// text line by line: a line ends at an LF, and a CR right before that LF
// belongs to the line break. Beside the bytes, the kinds their writers gave
// them as they appended them (EntryKinds).
//
// An edit gets all the memory it needs before it changes anything: when
// memory runs out it is refused whole, the text stays as it was, and the
// listeners hear of it once; from then on the program's insertions are
// refused too, so that the text never has a gap, until the text is set anew.

#include "text/EditMemory.h"
#include "text/EntryKinds.h"
#include "text/LineIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace afx {

// What the writer of bytes put into a text knows of them: who wrote them (an
// EntryKinds kind), and where their LF bytes are, when it found them already
// (offsets into the bytes, in order, every LF among them), so that they are
// not looked for a second time.
struct WrittenBytes {
    int kind = EntryKinds::kNone;
    const std::uint32_t* lineFeeds = nullptr;
    size_t lineFeedCount = 0;
    bool lineFeedsKnown = false;
};

class EditBuffer {
public:
    // The default limit: no limit but memory (a length still fits a signed
    // message result).
    static constexpr size_t kMaxLength = PTRDIFF_MAX;

    // Who asks for an edit: the user's edits (typing, pasting, cutting, undo
    // from the keyboard or the menu) are refused while the text is read-only;
    // the program's are not.
    enum class Origin { Program, User };

    using Written = WrittenBytes;

    // What changed: bytes [pos, pos + removed) were replaced by
    // [pos, pos + inserted). Lines firstLine..oldLastLine of the old text
    // became firstLine..newLastLine. reset: the whole text was set; kept:
    // and the old text was kept, to be put back (ClearKeeping); putBack: the
    // bytes inserted at 0 are that kept text, back again.
    struct Change {
        size_t pos = 0;
        size_t removed = 0;
        size_t inserted = 0;
        size_t firstLine = 0;
        size_t oldLastLine = 0;
        size_t newLastLine = 0;
        bool reset = false;
        bool kept = false;
        bool putBack = false;
    };

    class Listener {
    public:
        virtual void OnTextChanged(const Change& change) = 0;
        virtual void OnSelectionChanged() { }
        virtual void OnReadOnlyChanged() { }
        // An edit was refused for want of memory; once until the text is set.
        virtual void OnOutOfMemory() { }

    protected:
        ~Listener() = default;
    };

    EditBuffer();

    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

    // Text.
    size_t GetLength() const { return m_text.size; }
    char At(size_t pos) const { return m_text.chunks[pos >> kChunkBits][pos & kChunkMask]; }
    void CopyOut(size_t pos, size_t count, char* dest) const;
    // The bytes from pos on that lie in one piece of storage, count of them
    // at most: count becomes how many.
    const char* GetSpan(size_t pos, size_t& count) const;
    std::string GetText(size_t pos, size_t count) const;
    std::string GetText() const { return GetText(0, GetLength()); }

    // Lines: line n starts at GetLineStart(n); its content ends before its
    // line break (LF, or CR LF) or at the end of the text.
    size_t GetLineCount() const { return m_text.lines.size(); }
    size_t GetLineStart(size_t line) const { return m_text.lines[line]; }
    size_t GetLineEnd(size_t line) const;
    size_t GetLineFromOffset(size_t pos) const;

    // Edits. SetText replaces everything, ignores the limit, clears the
    // modify flag and the undo and puts the caret at the start. Replace and
    // ReplaceSel obey the limit (the inserted bytes are cut to fit) and the
    // read-only flag for the user's edits. Each returns FALSE when refused:
    // for a user's edit to a read-only text, or for want of memory.
    bool SetText(std::string_view bytes);
    // An edit that is not an append forgets the kinds of the bytes from its
    // place on; the bytes it inserts take written's kind.
    bool Replace(
        size_t pos, size_t count, std::string_view bytes, bool canUndo, Origin origin, const Written& written = {});
    bool ReplaceSel(std::string_view bytes, bool canUndo, Origin origin = Origin::Program, const Written& written = {});
    bool CanUndo() const { return m_undo.valid; }
    // Restores the text of the last undoable edit; a second Undo redoes it.
    bool Undo(Origin origin = Origin::User);
    // SetText with bytes that read() puts straight into the text's storage,
    // count at most at a time; it returns how many, 0 at the end, -1 when
    // reading failed. expected is the size the reader announces: a text
    // that memory cannot hold is refused before a byte is read. Unless it
    // returns Loaded, the text is as it was.
    enum class LoadResult { Loaded, ReadFailed, OutOfMemory };
    using Reader = std::function<std::ptrdiff_t(char* dest, size_t count)>;
    LoadResult Load(size_t expected, const Reader& read);
    // Whether an edit was refused for want of memory since the text was set.
    bool IsOutOfMemory() const { return m_outOfMemory; }

    // Who wrote what, as far as the writers said.
    const EntryKinds& Kinds() const { return m_kinds; }

    // Empties the text as SetText does, keeping what it held (its storage:
    // nothing is copied) until the next ClearKeeping, SetText or Load.
    void ClearKeeping();
    bool HasKept() const { return m_kept != nullptr; }
    // Puts the kept text back in front of the text, once; the bytes after it
    // are moved, the kept ones are not. FALSE, with the text as it was, when
    // nothing is kept or memory runs short.
    bool PutBackKept();

    // Selection: anchor and caret; the selection is the bytes between them.
    size_t GetAnchor() const { return m_anchor; }
    size_t GetCaret() const { return m_caret; }
    size_t GetSelStart() const { return m_anchor < m_caret ? m_anchor : m_caret; }
    size_t GetSelEnd() const { return m_anchor < m_caret ? m_caret : m_anchor; }
    void SetSel(size_t anchor, size_t caret);

    // Flags.
    bool IsReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    size_t GetLimit() const { return m_limit; }
    // 0 takes the largest limit.
    void SetLimit(size_t limit) { m_limit = limit == 0 || limit > kMaxLength ? kMaxLength : limit; }

private:
    static constexpr unsigned kChunkBits = 16;
    static constexpr size_t kChunkSize = size_t { 1 } << kChunkBits;
    static constexpr size_t kChunkMask = kChunkSize - 1;
    static constexpr size_t kSlabSize = size_t { 2 } << 20;
    static constexpr size_t kChunksPerSlab = kSlabSize / kChunkSize;
    static constexpr size_t kOwnChunks = kChunksPerSlab;

    // The bytes, where they live, and their line index.
    struct Text {
        // Where each chunk lives; the first ones are owned one by one.
        std::vector<char*> chunks;
        std::vector<std::unique_ptr<char[]>> ownChunks;
        std::vector<Slab> slabs;
        size_t firstChunkCapacity = 0;
        size_t size = 0;
        LineIndex lines;

        Text() { lines.push_back(0); }
        size_t Capacity() const;
        // Storage for capacity bytes in all; FALSE when memory ran out. May
        // throw std::bad_alloc.
        bool Reserve(size_t capacity);
        // The storage at the end of the text that one write can fill.
        char* Room(size_t& count);
        // The count bytes just put at the end join the text.
        void Grow(size_t count);
        // Appends into reserved storage; the index must have room for the
        // bytes' lines, or this may throw.
        void Append(std::string_view bytes);
        // The same, for bytes whose LFs are known (offsets into them).
        void Append(std::string_view bytes, const std::uint32_t* lineFeeds, size_t lineFeedCount);
        void Truncate(size_t size);
        // Gives back the storage beyond the text.
        void Trim();
    };

    struct UndoRecord {
        bool valid = false;
        size_t pos = 0;
        std::string removed;
        size_t inserted = 0;
    };

    // kept: the old text goes to m_kept instead of away.
    void Reset(Text& text, bool kept = false);
    void OutOfMemory();
    void NotifyText(const Change& change);
    void NotifySelection();

    Text m_text;
    EntryKinds m_kinds;

    size_t m_anchor = 0;
    size_t m_caret = 0;
    size_t m_limit = kMaxLength;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_outOfMemory = false;
    UndoRecord m_undo;
    // The text ClearKeeping took out; null when none is kept. Its kinds
    // come back with it.
    std::unique_ptr<Text> m_kept;
    EntryKinds m_keptKinds;
    std::vector<Listener*> m_listeners;
};

} // namespace afx
