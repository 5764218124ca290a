/*
 * Stores a text as 64 KiB chunks with an index of line starts, and edits it by cutting the end off
 * and appending again. Replace is the path for ordinary edits: it applies the limit, keeps the
 * undo record, changes the bytes through Truncate and Append, then moves the caret and notifies
 * the listeners. SetText takes the same two steps but resets the state around them. Truncate and
 * Append keep the chunks, the slabs, the size and the line index in agreement, so changes to the
 * bytes should go through them.
 */
#include "framework/private/EditBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace afx {

namespace {

// A slab aligned to its size, as a huge page needs, and offered to be one.
char* MapSlab(size_t size)
{
    // Twice the size is mapped because any such range contains one aligned slab; the ends are then
    // given back. With 2 MiB slabs and a start of 0x10050000, the slab is at 0x10200000, with
    // 0x1B0000 bytes cut before it and 0x50000 after. The mask needs size to be a power of two.
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t aligned = (start + size - 1) & ~(size - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (aligned + size < start + 2 * size)
        munmap(reinterpret_cast<void*>(aligned + size), start + 2 * size - aligned - size);
    auto* slab = reinterpret_cast<char*>(aligned);
    // The result is ignored: if the advice is refused, the slab still works with ordinary pages.
    madvise(slab, size, MADV_HUGEPAGE);
    return slab;
}

} // namespace

void EditBuffer::SlabRelease::operator()(char* slab) const
{
    // The size must match what MapSlab left mapped, as munmap takes it from the caller.
    munmap(slab, kSlabSize);
}

EditBuffer::EditBuffer()
{
    // An empty text has one line, starting at 0. Truncate keeps this entry, so m_lineStarts.back()
    // is valid at any time.
    m_lineStarts.push_back(0);
}

void EditBuffer::AddListener(Listener* listener)
{
    // The pointer is not owned, so a listener must be removed before it is destroyed.
    m_listeners.push_back(listener);
}

void EditBuffer::RemoveListener(Listener* listener)
{
    std::erase(m_listeners, listener);
}

void EditBuffer::CopyOut(size_t pos, size_t count, char* dest) const
{
    // Copies chunk by chunk without checking the range; the caller keeps pos + count within the
    // text.
    while (count > 0) {
        size_t offset = pos & kChunkMask;
        size_t n = std::min(count, kChunkSize - offset);
        std::memcpy(dest, m_chunks[pos >> kChunkBits] + offset, n);
        dest += n;
        pos += n;
        count -= n;
    }
}

std::string_view EditBuffer::SpanAt(size_t pos) const
{
    if (pos >= m_size)
        return {};
    size_t offset = pos & kChunkMask;
    // Walking the text means adding the length of each view to pos until an empty one comes back.
    // An edit can free or overwrite the storage behind a view.
    return std::string_view(m_chunks[pos >> kChunkBits] + offset, std::min(kChunkSize - offset, m_size - pos));
}

std::string EditBuffer::GetText(size_t pos, size_t count) const
{
    pos = std::min(pos, m_size);
    count = std::min(count, m_size - pos);
    std::string text(count, '\0');
    CopyOut(pos, count, text.data());
    return text;
}

size_t EditBuffer::GetLineEnd(size_t line) const
{
    if (line + 1 >= m_lineStarts.size())
        return m_size;
    size_t end = m_lineStarts[line + 1] - 1; // the LF
    // The first test keeps an empty line from looking at the byte before its own start. For
    // "ab\r\n" the LF is at 3 and the CR at 2, so the content ends at 2.
    if (end > m_lineStarts[line] && At(end - 1) == '\r')
        --end;
    return end;
}

size_t EditBuffer::GetLineFromOffset(size_t pos) const
{
    // Appends ask about the last line: answer without a search.
    if (pos >= m_lineStarts.back())
        return m_lineStarts.size() - 1;
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), static_cast<std::uint32_t>(pos));
    return static_cast<size_t>(it - m_lineStarts.begin()) - 1;
}

void EditBuffer::Append(std::string_view bytes)
{
    const char* src = bytes.data();
    size_t count = bytes.size();
    while (count > 0) {
        size_t chunk = m_size >> kChunkBits;
        size_t offset = m_size & kChunkMask;
        if (chunk == m_chunks.size()) {
            // The first chunk starts small and grows, so that a short text
            // costs little; every later chunk is allocated whole.
            AddChunk(chunk == 0 ? std::clamp<size_t>(count, 64, kChunkSize) : kChunkSize);
        } else if (chunk == 0 && m_firstChunkCapacity < kChunkSize && offset + count > m_firstChunkCapacity) {
            // Capacity at least doubles, up to a full chunk: 10 bytes get 64, and 60 more raise it
            // to 128. This moves the first chunk, so m_chunks[0] must be set again, and the copy
            // must come before the old storage is released by the assignment.
            size_t capacity = std::min(std::max(m_firstChunkCapacity * 2, offset + count), kChunkSize);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(grown.get(), m_chunks[0], offset);
            m_ownChunks[0] = std::move(grown);
            m_chunks[0] = m_ownChunks[0].get();
            m_firstChunkCapacity = capacity;
        }
        size_t room = (chunk == 0 ? m_firstChunkCapacity : kChunkSize) - offset;
        size_t n = std::min(count, room);
        char* dest = m_chunks[chunk] + offset;
        // m_size is still the old size while line starts are recorded: at size 10, an LF at index
        // 3 of the new bytes starts a line at 14. An LF that ends the text also starts an empty
        // last line.
        std::memcpy(dest, src, n);
        for (const char* lf = static_cast<const char*>(std::memchr(dest, '\n', n)); lf;
             lf = static_cast<const char*>(std::memchr(lf + 1, '\n', static_cast<size_t>(dest + n - lf - 1))))
            m_lineStarts.push_back(static_cast<std::uint32_t>(m_size + static_cast<size_t>(lf - dest) + 1));
        m_size += n;
        src += n;
        count -= n;
    }
}

void EditBuffer::AddChunk(size_t capacity)
{
    size_t chunk = m_chunks.size();
    if (chunk < kOwnChunks) {
        m_ownChunks.push_back(std::make_unique_for_overwrite<char[]>(capacity));
        m_chunks.push_back(m_ownChunks.back().get());
        if (chunk == 0)
            m_firstChunkCapacity = capacity;
        return;
    }
    // Chunks past the first 32 take consecutive places in the newest slab, and a new slab is
    // mapped when that one is full.
    size_t inSlab = (chunk - kOwnChunks) % kChunksPerSlab;
    if (inSlab == 0)
        m_slabs.emplace_back(MapSlab(kSlabSize));
    m_chunks.push_back(m_slabs.back().get() + inSlab * kChunkSize);
}

void EditBuffer::Truncate(size_t size)
{
    // A start equal to size stays, because the LF before it is kept. In "a\nb", cutting to 2
    // leaves an empty second line, while cutting to 1 removes it.
    while (m_lineStarts.back() > size)
        m_lineStarts.pop_back();
    m_size = size;
    // Rounds up to whole chunks: 65536 bytes need one, 65537 need two. The slab count is rounded
    // the same way, so 33 to 64 chunks need one slab, which is what AddChunk expects when it goes
    // on.
    size_t chunks = (size + kChunkMask) >> kChunkBits;
    m_chunks.resize(chunks);
    m_ownChunks.resize(std::min(chunks, kOwnChunks));
    m_slabs.resize(chunks > kOwnChunks ? (chunks - kOwnChunks + kChunksPerSlab - 1) / kChunksPerSlab : 0);
    if (chunks == 0)
        m_firstChunkCapacity = 0;
}

void EditBuffer::SetText(std::string_view bytes)
{
    // The cut keeps offsets within the 32-bit line index. bytes must not point into this buffer,
    // whose storage is released before they are copied.
    bytes = bytes.substr(0, kMaxLength);
    Change change;
    change.removed = m_size;
    change.oldLastLine = GetLineCount() - 1;
    Truncate(0);
    Append(bytes);
    change.inserted = m_size;
    change.newLastLine = GetLineCount() - 1;
    change.reset = true;
    // The caret is reset without a selection notice; listeners learn of it through OnTextChanged.
    m_anchor = m_caret = 0;
    m_modified = false;
    m_undo = {};
    NotifyText(change);
}

bool EditBuffer::Replace(size_t pos, size_t count, std::string_view bytes, bool canUndo, Origin origin)
{
    if (origin == Origin::User && m_readOnly)
        return false;
    pos = std::min(pos, m_size);
    count = std::min(count, m_size - pos);
    // When the limit is below what remains, room is 0: the removal still happens and nothing is
    // inserted.
    size_t kept = m_size - count;
    size_t room = m_limit > kept ? m_limit - kept : 0;
    if (bytes.size() > room)
        bytes = bytes.substr(0, room);
    // An edit that changes nothing counts as done, leaving the modify flag, the undo record and
    // the caret alone, with no notice.
    if (count == 0 && bytes.empty())
        return true;

    // The old line numbers must be taken before the bytes change. Replacing "\nb\n" in "a\nb\nc"
    // with "-" gives firstLine 0, oldLastLine 2 and, afterwards, newLastLine 0.
    Change change;
    change.pos = pos;
    change.removed = count;
    change.inserted = bytes.size();
    change.firstLine = GetLineFromOffset(pos);
    change.oldLastLine = GetLineFromOffset(pos + count);

    // Typing extends the record of the typing just before it, so that one
    // undo takes back a run of typed text.
    bool extendsTyping
        = canUndo && m_undo.valid && origin == Origin::User && count == 0 && pos == m_undo.pos + m_undo.inserted;
    // Only the inserted length grows; the removed bytes stay as recorded. Typing "x" over "abc"
    // and then "y" leaves one record, and undoing it replaces "xy" with "abc".
    if (extendsTyping)
        m_undo.inserted += bytes.size();
    else if (canUndo)
        m_undo = UndoRecord { true, pos, GetText(pos, count), bytes.size() };
    else
        m_undo = {};

    if (pos + count == m_size) {
        Truncate(pos);
        Append(bytes);
    } else {
        // The tail must be copied out before Truncate drops it. Appending it again also rebuilds
        // its line starts, so an edit costs as much as the text after it.
        std::string tail = GetText(pos + count, m_size - pos - count);
        Truncate(pos);
        Append(bytes);
        Append(tail);
    }
    change.newLastLine = GetLineFromOffset(pos + bytes.size());

    // The state is final before the notice goes out, so listeners that query the buffer see the
    // new text and caret.
    m_anchor = m_caret = pos + bytes.size();
    m_modified = true;
    NotifyText(change);
    return true;
}

bool EditBuffer::ReplaceSel(std::string_view bytes, bool canUndo, Origin origin)
{
    return Replace(GetSelStart(), GetSelEnd() - GetSelStart(), bytes, canUndo, origin);
}

bool EditBuffer::Undo(Origin origin)
{
    if (!m_undo.valid || (origin == Origin::User && m_readOnly))
        return false;
    // The record and the inserted bytes are taken first because Replace, called with canUndo
    // false, clears the record and overwrites those bytes.
    UndoRecord record = std::move(m_undo);
    std::string inserted = GetText(record.pos, record.inserted);
    Replace(record.pos, record.inserted, record.removed, false, Origin::Program);
    // The new record is the inverse: undoing "xy" typed over "abc" at 5 records "xy" as removed
    // and 3 bytes as inserted, then selects 5 to 8.
    m_undo = UndoRecord { true, record.pos, std::move(inserted), record.removed.size() };
    SetSel(record.pos, record.pos + record.removed.size());
    return true;
}

void EditBuffer::SetSel(size_t anchor, size_t caret)
{
    anchor = std::min(anchor, m_size);
    caret = std::min(caret, m_size);
    // Comparing after the clamp means that listeners hear only of real changes.
    if (anchor == m_anchor && caret == m_caret)
        return;
    m_anchor = anchor;
    m_caret = caret;
    NotifySelection();
}

void EditBuffer::SetReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnReadOnlyChanged();
}

void EditBuffer::NotifyText(const Change& change)
{
    // Going by index keeps the loop valid if a callback adds a listener and the vector
    // reallocates; the added one is then called in the same round.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnTextChanged(change);
}

void EditBuffer::NotifySelection()
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnSelectionChanged();
}

} // namespace afx
