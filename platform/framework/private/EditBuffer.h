#pragma once

// The text of an edit control as an exact byte string: lengths and offsets in
// bytes (CR LF counts as two), a selection with a caret, a text limit, the
// read-only and modify flags and one level of undo.
//
// The bytes live in fixed-size chunks so that the text never moves as it
// grows: an append costs the length of the append, whatever the size of the
// text, and memory stays close to one byte per byte. Past the first
// kOwnChunks, chunks are carved from slabs of kSlabSize bytes that the system
// may back with huge pages, so that a long log costs one page fault a slab
// rather than one a page. A line index holds the
// offset of every line start (the byte after each LF), four bytes a line.
// Displays show the text line by line: a line ends at an LF, and a CR right
// before that LF belongs to the line break.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace afx {

class EditBuffer {
public:
    // The largest text the buffer holds, and the default limit: lengths are
    // reported as int.
    static constexpr size_t kMaxLength = 0x7FFFFFFE;

    // Who asks for an edit: the user's edits (typing, pasting, cutting, undo
    // from the keyboard or the menu) are refused while the text is read-only;
    // the program's are not.
    enum class Origin { Program, User };

    // What changed: bytes [pos, pos + removed) were replaced by
    // [pos, pos + inserted). Lines firstLine..oldLastLine of the old text
    // became firstLine..newLastLine. reset: the whole text was set.
    struct Change {
        size_t pos = 0;
        size_t removed = 0;
        size_t inserted = 0;
        size_t firstLine = 0;
        size_t oldLastLine = 0;
        size_t newLastLine = 0;
        bool reset = false;
    };

    class Listener {
    public:
        virtual void OnTextChanged(const Change& change) = 0;
        virtual void OnSelectionChanged() { }
        virtual void OnReadOnlyChanged() { }

    protected:
        ~Listener() = default;
    };

    EditBuffer();

    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

    // Text.
    size_t GetLength() const { return m_size; }
    char At(size_t pos) const { return m_chunks[pos >> kChunkBits][pos & kChunkMask]; }
    void CopyOut(size_t pos, size_t count, char* dest) const;
    // The bytes from pos to the end of the piece of storage that holds pos
    // (or to the end of the text), in place: never empty before the end.
    std::string_view SpanAt(size_t pos) const;
    std::string GetText(size_t pos, size_t count) const;
    std::string GetText() const { return GetText(0, m_size); }

    // Lines: line n starts at GetLineStart(n); its content ends before its
    // line break (LF, or CR LF) or at the end of the text.
    size_t GetLineCount() const { return m_lineStarts.size(); }
    size_t GetLineStart(size_t line) const { return m_lineStarts[line]; }
    size_t GetLineEnd(size_t line) const;
    size_t GetLineFromOffset(size_t pos) const;

    // Edits. SetText replaces everything, ignores the limit, clears the
    // modify flag and the undo and puts the caret at the start. Replace and
    // ReplaceSel obey the limit (the inserted bytes are cut to fit) and the
    // read-only flag for the user's edits; they return FALSE when refused.
    void SetText(std::string_view bytes);
    bool Replace(size_t pos, size_t count, std::string_view bytes, bool canUndo, Origin origin);
    bool ReplaceSel(std::string_view bytes, bool canUndo, Origin origin = Origin::Program);
    bool CanUndo() const { return m_undo.valid; }
    // Restores the text of the last undoable edit; a second Undo redoes it.
    bool Undo(Origin origin = Origin::User);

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

    struct SlabRelease {
        void operator()(char* slab) const;
    };
    using Slab = std::unique_ptr<char, SlabRelease>;

    struct UndoRecord {
        bool valid = false;
        size_t pos = 0;
        std::string removed;
        size_t inserted = 0;
    };

    void Append(std::string_view bytes);
    void AddChunk(size_t capacity);
    void Truncate(size_t size);
    void NotifyText(const Change& change);
    void NotifySelection();

    // Where each chunk lives; the first ones are owned one by one.
    std::vector<char*> m_chunks;
    std::vector<std::unique_ptr<char[]>> m_ownChunks;
    std::vector<Slab> m_slabs;
    size_t m_firstChunkCapacity = 0;
    size_t m_size = 0;
    std::deque<std::uint32_t> m_lineStarts;

    size_t m_anchor = 0;
    size_t m_caret = 0;
    size_t m_limit = kMaxLength;
    bool m_readOnly = false;
    bool m_modified = false;
    UndoRecord m_undo;
    std::vector<Listener*> m_listeners;
};

} // namespace afx
