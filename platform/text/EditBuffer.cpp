#include "text/EditBuffer.h"

#include "text/EditMemory.h"
#include "text/LineFeeds.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace afx {

namespace {

size_t CountLineFeeds(std::string_view bytes)
{
    size_t count = 0;
    ForEachLineFeed(bytes.data(), bytes.size(), [&count](size_t) { ++count; });
    return count;
}

// Room for at least count entries, the room doubling as it grows, so that a
// table of a long text's chunks is copied a few times in all, not once for
// every chunk.
template <class Table> void MakeRoom(Table& table, size_t count)
{
    if (count > table.capacity())
        table.reserve(std::max({ count, table.capacity() * 2, size_t { 16 } }));
}

// Gives the slabs of a load their pages ahead of the reads, on threads of
// its own: the system's zeroing of fresh pages is most of what a long load
// costs, and it runs on as many cores as ask for it.
class SlabPrefaulter {
public:
    SlabPrefaulter(std::vector<char*> slabs, size_t size, void (*prefault)(char*, size_t))
        : m_slabs(std::move(slabs))
        , m_size(size)
        , m_prefault(prefault)
    {
        unsigned cores = std::thread::hardware_concurrency();
        unsigned helpers = std::min(3U, cores > 1 ? cores - 1 : 0U);
        if (!m_prefault || m_slabs.size() < 2)
            helpers = 0;
        // A thread that cannot start (a limit on the process's threads)
        // leaves its part to the reads, which fault the pages in themselves.
        try {
            for (unsigned i = 0; i < helpers; ++i)
                m_threads.emplace_back([this] {
                    for (size_t slab; !m_stop && (slab = m_next++) < m_slabs.size();)
                        m_prefault(m_slabs[slab], m_size);
                });
        } catch (const std::system_error&) {
        }
    }
    ~SlabPrefaulter()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    SlabPrefaulter(const SlabPrefaulter&) = delete;
    SlabPrefaulter& operator=(const SlabPrefaulter&) = delete;

private:
    std::vector<char*> m_slabs;
    size_t m_size;
    void (*m_prefault)(char*, size_t);
    std::atomic<size_t> m_next { 0 };
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

// Enters the LFs of a load's bytes in its line index on a thread of its
// own while the reads go on, so that the copy from the file and the scan
// for LFs take their time side by side. Without a thread (none could be
// started) each part is scanned as soon as it is read.
class LoadIndexer {
public:
    explicit LoadIndexer(LineIndex& lines)
        : m_lines(lines)
    {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
    }
    // An early end (a failed read) leaves what is not scanned yet.
    ~LoadIndexer() { Stop(false); }
    LoadIndexer(const LoadIndexer&) = delete;
    LoadIndexer& operator=(const LoadIndexer&) = delete;

    // count bytes read to offset of the text, at bytes. Bytes that may yet
    // move (those of a first chunk that grows) are scanned at once, as are
    // all when there is no thread: this may then throw std::bad_alloc.
    void Add(const char* bytes, size_t count, size_t offset, bool mayMove)
    {
        if (mayMove || !m_thread.joinable()) {
            Scan({ bytes, count, offset });
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_parts.push_back({ bytes, count, offset });
        }
        m_wake.notify_one();
    }
    // Once every part is in the index: false when it could not grow.
    bool Finish()
    {
        Stop(true);
        return !m_failed;
    }

private:
    struct Part {
        const char* bytes;
        size_t count;
        size_t offset;
    };

    void Scan(const Part& part)
    {
        ForEachLineFeed(
            part.bytes, part.count, [this, base = part.offset + 1](size_t lf) { m_lines.push_back(base + lf); });
    }

    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_parts.empty() || m_stop; });
            if (m_parts.empty() || (m_stop && !m_finish))
                return;
            const Part part = m_parts.front();
            m_parts.pop_front();
            lock.unlock();
            try {
                if (!m_failed)
                    Scan(part);
            } catch (const std::bad_alloc&) {
                m_failed = true;
            }
            lock.lock();
        }
    }

    void Stop(bool finish)
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_finish = finish;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    LineIndex& m_lines;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Part> m_parts;
    bool m_stop = false;
    bool m_finish = false;
    std::atomic<bool> m_failed { false };
    std::thread m_thread;
};

} // namespace

size_t EditBuffer::Text::Capacity() const
{
    return chunks.empty() ? 0 : firstChunkCapacity + (chunks.size() - 1) * kChunkSize;
}

bool EditBuffer::Text::Reserve(size_t capacity)
{
    if (capacity <= Capacity())
        return true;
    // The first chunk starts small and grows, so that a short text costs
    // little; every later chunk is allocated whole.
    if (firstChunkCapacity < kChunkSize) {
        size_t grown = std::clamp<size_t>(std::max(firstChunkCapacity * 2, capacity), 64, kChunkSize);
        auto chunk = std::make_unique_for_overwrite<char[]>(grown);
        if (chunks.empty()) {
            chunks.reserve(1);
            ownChunks.reserve(1);
            chunks.push_back(nullptr);
            ownChunks.emplace_back();
        }
        if (size > 0)
            std::memcpy(chunk.get(), chunks[0], std::min(size, firstChunkCapacity));
        ownChunks[0] = std::move(chunk);
        chunks[0] = ownChunks[0].get();
        firstChunkCapacity = grown;
    }
    size_t needed = (capacity + kChunkMask) >> kChunkBits;
    MakeRoom(chunks, needed);
    while (chunks.size() < needed) {
        size_t chunk = chunks.size();
        if (chunk < kOwnChunks) {
            ownChunks.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
            chunks.push_back(ownChunks.back().get());
            continue;
        }
        size_t inSlab = (chunk - kOwnChunks) % kChunksPerSlab;
        if (inSlab == 0) {
            const EditMemory& memory = GetEditMemory();
            MakeRoom(slabs, slabs.size() + 1);
            char* slab = memory.MapSlab(kSlabSize);
            if (!slab)
                return false;
            slabs.emplace_back(slab, SlabRelease { memory.UnmapSlab, kSlabSize });
        }
        chunks.push_back(slabs.back().get() + inSlab * kChunkSize);
    }
    return true;
}

char* EditBuffer::Text::Room(size_t& count)
{
    size_t chunk = size >> kChunkBits;
    size_t end = Capacity();
    if (chunk < kOwnChunks)
        end = std::min(end, (chunk + 1) * kChunkSize);
    else
        end = std::min(end, kOwnChunks * kChunkSize + ((chunk - kOwnChunks) / kChunksPerSlab + 1) * kSlabSize);
    count = end - size;
    return count == 0 ? nullptr : chunks[chunk] + (size & kChunkMask);
}

void EditBuffer::Text::Grow(size_t count)
{
    const char* start = chunks[size >> kChunkBits] + (size & kChunkMask);
    const size_t base = size + 1;
    ForEachLineFeed(start, count, [this, base](size_t lf) { lines.push_back(base + lf); });
    size += count;
}

void EditBuffer::Text::Append(std::string_view bytes)
{
    while (!bytes.empty()) {
        size_t room;
        char* dest = Room(room);
        size_t n = std::min(room, bytes.size());
        std::memcpy(dest, bytes.data(), n);
        Grow(n);
        bytes.remove_prefix(n);
    }
}

void EditBuffer::Text::Append(std::string_view bytes, const std::uint32_t* lineFeeds, size_t lineFeedCount)
{
    const size_t base = size + 1;
    while (!bytes.empty()) {
        size_t room;
        char* dest = Room(room);
        size_t n = std::min(room, bytes.size());
        std::memcpy(dest, bytes.data(), n);
        size += n;
        bytes.remove_prefix(n);
    }
    for (size_t i = 0; i < lineFeedCount; ++i)
        lines.push_back(base + lineFeeds[i]);
}

void EditBuffer::Text::Truncate(size_t newSize)
{
    while (lines.back() > newSize)
        lines.pop_back();
    size = newSize;
}

void EditBuffer::Text::Trim()
{
    lines.ShrinkToFit();
    size_t kept = (size + kChunkMask) >> kChunkBits;
    chunks.resize(std::min(chunks.size(), kept));
    ownChunks.resize(std::min({ ownChunks.size(), kOwnChunks, kept }));
    slabs.resize(
        std::min(slabs.size(), kept > kOwnChunks ? (kept - kOwnChunks + kChunksPerSlab - 1) / kChunksPerSlab : 0));
    if (kept == 0)
        firstChunkCapacity = 0;
}

EditBuffer::EditBuffer() = default;

void EditBuffer::AddListener(Listener* listener)
{
    m_listeners.push_back(listener);
}

void EditBuffer::RemoveListener(Listener* listener)
{
    std::erase(m_listeners, listener);
}

void EditBuffer::CopyOut(size_t pos, size_t count, char* dest) const
{
    while (count > 0) {
        size_t offset = pos & kChunkMask;
        size_t n = std::min(count, kChunkSize - offset);
        std::memcpy(dest, m_text.chunks[pos >> kChunkBits] + offset, n);
        dest += n;
        pos += n;
        count -= n;
    }
}

const char* EditBuffer::GetSpan(size_t pos, size_t& count) const
{
    if (pos >= GetLength()) {
        count = 0;
        return nullptr;
    }
    size_t chunk = pos >> kChunkBits;
    size_t end = chunk < kOwnChunks ? (chunk + 1) * kChunkSize
                                    : kOwnChunks * kChunkSize + ((chunk - kOwnChunks) / kChunksPerSlab + 1) * kSlabSize;
    count = std::min(count, std::min(end, GetLength()) - pos);
    return m_text.chunks[chunk] + (pos & kChunkMask);
}

std::string EditBuffer::GetText(size_t pos, size_t count) const
{
    pos = std::min(pos, GetLength());
    count = std::min(count, GetLength() - pos);
    std::string text(count, '\0');
    CopyOut(pos, count, text.data());
    return text;
}

size_t EditBuffer::GetLineEnd(size_t line) const
{
    if (line + 1 >= GetLineCount())
        return GetLength();
    size_t end = GetLineStart(line + 1) - 1; // the LF
    if (end > GetLineStart(line) && At(end - 1) == '\r')
        --end;
    return end;
}

size_t EditBuffer::GetLineFromOffset(size_t pos) const
{
    // Appends ask about the last line: answer without a search.
    if (pos >= m_text.lines.back())
        return GetLineCount() - 1;
    return m_text.lines.LineAt(pos);
}

void EditBuffer::Reset(Text& text, bool kept)
{
    Change change;
    change.removed = GetLength();
    change.oldLastLine = GetLineCount() - 1;
    std::swap(m_text, text);
    change.inserted = GetLength();
    change.newLastLine = GetLineCount() - 1;
    change.reset = true;
    change.kept = kept;
    m_kept = kept ? std::make_unique<Text>(std::move(text)) : nullptr;
    m_keptKinds = kept ? std::move(m_kinds) : EntryKinds();
    m_anchor = m_caret = 0;
    m_modified = false;
    m_outOfMemory = false;
    m_undo = {};
    m_kinds.Clear();
    NotifyText(change);
}

void EditBuffer::ClearKeeping()
{
    Text empty;
    Reset(empty, true);
}

bool EditBuffer::PutBackKept()
{
    if (!m_kept)
        return false;
    Text& text = *m_kept;
    const size_t keptLength = text.size;
    const size_t keptLastLine = text.lines.size() - 1;
    try {
        if (!text.Reserve(keptLength + GetLength()))
            throw std::bad_alloc();
        text.lines.Reserve(text.lines.size() + GetLineCount() - 1);
    } catch (const std::bad_alloc&) {
        text.Trim();
        return false;
    }
    for (size_t at = 0, count; at < GetLength(); at += count) {
        count = GetLength() - at;
        const char* bytes = GetSpan(at, count);
        text.Append(std::string_view(bytes, count));
    }
    std::swap(m_text, text);
    m_kept.reset();
    m_kinds.PutAfter(std::exchange(m_keptKinds, {}), keptLength);

    Change change;
    change.inserted = keptLength;
    change.newLastLine = keptLastLine;
    change.putBack = true;
    m_anchor += keptLength;
    m_caret += keptLength;
    if (m_undo.valid)
        m_undo.pos += keptLength;
    m_modified = true;
    NotifyText(change);
    NotifySelection();
    return true;
}

bool EditBuffer::SetText(std::string_view bytes)
{
    // The new text is built beside the old one, which stays if memory runs
    // out.
    Text text;
    try {
        if (!text.Reserve(bytes.size()))
            throw std::bad_alloc();
        text.lines.Reserve(1 + CountLineFeeds(bytes));
    } catch (const std::bad_alloc&) {
        OutOfMemory();
        return false;
    }
    text.Append(bytes);
    Reset(text);
    return true;
}

EditBuffer::LoadResult EditBuffer::Load(size_t expected, const Reader& read)
{
    // Room for the bytes and a line index of short lines.
    if (GetEditMemory().Available() / 9 * 8 < expected)
        return LoadResult::OutOfMemory;
    Text text;
    // Stopped before the text's slabs can go.
    std::optional<SlabPrefaulter> prefaulter;
    LoadIndexer indexer(text.lines);
    try {
        // The announced size at once, the pages of its slabs faulted in
        // beside the reads; the rest of a file that grew a slab at a time.
        if (!text.Reserve(expected))
            return LoadResult::OutOfMemory;
        const EditMemory& memory = GetEditMemory();
        std::vector<char*> slabs;
        for (const Slab& slab : text.slabs) {
            if (memory.ForLoad)
                memory.ForLoad(slab.get(), kSlabSize);
            slabs.push_back(slab.get());
        }
        prefaulter.emplace(std::move(slabs), kSlabSize, memory.Prefault);
        for (;;) {
            size_t room;
            char* dest = text.Room(room);
            if (room == 0) {
                if (!text.Reserve(text.size + (text.size < kOwnChunks * kChunkSize ? kChunkSize : kSlabSize)))
                    return LoadResult::OutOfMemory;
                continue;
            }
            std::ptrdiff_t count = read(dest, room);
            if (count < 0)
                return LoadResult::ReadFailed;
            if (count == 0)
                break;
            indexer.Add(dest, static_cast<size_t>(count), text.size, text.size < kChunkSize);
            text.size += static_cast<size_t>(count);
        }
        if (!indexer.Finish())
            return LoadResult::OutOfMemory;
        prefaulter.reset();
        text.Trim();
    } catch (const std::bad_alloc&) {
        return LoadResult::OutOfMemory;
    }
    Reset(text);
    return LoadResult::Loaded;
}

bool EditBuffer::Replace(
    size_t pos, size_t count, std::string_view bytes, bool canUndo, Origin origin, const Written& written)
{
    if (origin == Origin::User && m_readOnly)
        return false;
    const size_t size = GetLength();
    pos = std::min(pos, size);
    count = std::min(count, size - pos);
    size_t kept = size - count;
    size_t room = m_limit > kept ? m_limit - kept : 0;
    size_t lineFeedCount = written.lineFeedCount;
    if (bytes.size() > room) {
        bytes = bytes.substr(0, room);
        lineFeedCount = static_cast<size_t>(
            std::lower_bound(written.lineFeeds, written.lineFeeds + lineFeedCount, bytes.size()) - written.lineFeeds);
    }
    if (count == 0 && bytes.empty())
        return true;
    // After memory ran out the program's text gets no more, so that it has
    // no gap where the refused bytes should be.
    if (m_outOfMemory && origin == Origin::Program && !bytes.empty())
        return false;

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

    // Everything the edit needs is allocated before the text changes, except
    // the line index of bytes appended: counting their lines first would read
    // every byte a log gets twice, so the index grows as they go in, and they
    // come out again if it cannot.
    const bool atEnd = count == 0 && pos == size;
    std::string tail;
    UndoRecord undo;
    try {
        if (!atEnd)
            tail = GetText(pos + count, size - pos - count);
        if (canUndo && !extendsTyping)
            undo = UndoRecord { true, pos, GetText(pos, count), bytes.size() };
        if (!m_text.Reserve(kept + bytes.size()))
            throw std::bad_alloc();
        if (!atEnd)
            m_text.lines.Reserve(change.firstLine + 1 + (written.lineFeedsKnown ? lineFeedCount : CountLineFeeds(bytes))
                + (GetLineCount() - 1 - change.oldLastLine));
    } catch (const std::bad_alloc&) {
        m_text.Trim();
        OutOfMemory();
        return false;
    }

    m_text.Truncate(pos);
    try {
        if (written.lineFeedsKnown)
            m_text.Append(bytes, written.lineFeeds, lineFeedCount);
        else
            m_text.Append(bytes);
    } catch (const std::bad_alloc&) {
        m_text.Truncate(pos);
        m_text.Trim();
        OutOfMemory();
        return false;
    }
    m_text.Append(tail);
    m_text.Trim();
    if (extendsTyping)
        m_undo.inserted += bytes.size();
    else
        m_undo = std::move(undo);
    change.newLastLine = GetLineFromOffset(pos + bytes.size());
    if (!atEnd)
        m_kinds.ForgetFrom(pos);
    m_kinds.Record(pos, pos + bytes.size(), written.kind);

    m_anchor = m_caret = pos + bytes.size();
    m_modified = true;
    NotifyText(change);
    return true;
}

bool EditBuffer::ReplaceSel(std::string_view bytes, bool canUndo, Origin origin, const Written& written)
{
    return Replace(GetSelStart(), GetSelEnd() - GetSelStart(), bytes, canUndo, origin, written);
}

bool EditBuffer::Undo(Origin origin)
{
    if (!m_undo.valid || (origin == Origin::User && m_readOnly))
        return false;
    std::string inserted;
    try {
        inserted = GetText(m_undo.pos, m_undo.inserted);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
        return false;
    }
    UndoRecord record = std::move(m_undo);
    if (!Replace(record.pos, record.inserted, record.removed, false, Origin::Program)) {
        m_undo = std::move(record);
        return false;
    }
    m_undo = UndoRecord { true, record.pos, std::move(inserted), record.removed.size() };
    SetSel(record.pos, record.pos + record.removed.size());
    return true;
}

void EditBuffer::SetSel(size_t anchor, size_t caret)
{
    anchor = std::min(anchor, GetLength());
    caret = std::min(caret, GetLength());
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

void EditBuffer::OutOfMemory()
{
    if (m_outOfMemory)
        return;
    m_outOfMemory = true;
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnOutOfMemory();
}

void EditBuffer::NotifyText(const Change& change)
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnTextChanged(change);
}

void EditBuffer::NotifySelection()
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnSelectionChanged();
}

} // namespace afx
