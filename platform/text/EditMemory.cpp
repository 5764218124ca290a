#include "text/EditMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace afx {

namespace {

// What the system keeps for itself: past it, the kernel would rather end a
// process than give more, and the log would go with it.
constexpr size_t kKeepFree = size_t { 256 } << 20;

// MemAvailable and SwapFree, in bytes; the largest size when unknown.
size_t SystemAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    size_t kb = 0;
    size_t total = 0;
    bool known = false;
    while (meminfo >> key >> kb) {
        if (key == "MemAvailable:" || key == "SwapFree:") {
            total += kb * 1024;
            known = true;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return known ? total : std::numeric_limits<size_t>::max();
}

// What a control group's limit leaves, from its limit and usage files; the
// largest size when they are not there (or the limit is "max").
size_t LimitLeft(const std::string& limitFile, const std::string& usageFile)
{
    std::ifstream limitStream(limitFile);
    std::ifstream usageStream(usageFile);
    size_t limit = 0;
    size_t usage = 0;
    if (!(limitStream >> limit && usageStream >> usage))
        return std::numeric_limits<size_t>::max();
    return limit > usage ? limit - usage : 0;
}

// What the process's control group still allows, where it sets a limit: the
// unified hierarchy's, or the memory controller's of the older one (seen at
// its own path, or at the mount's root inside a container).
size_t GroupAvailable()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    size_t left = std::numeric_limits<size_t>::max();
    while (std::getline(groups, line)) {
        size_t colon = line.find(':');
        size_t second = colon == std::string::npos ? colon : line.find(':', colon + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(colon + 1, second - colon - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            const std::string dir = "/sys/fs/cgroup" + path;
            left = std::min(left, LimitLeft(dir + "/memory.max", dir + "/memory.current"));
        } else if (controllers == "memory") {
            for (const std::string& dir : { "/sys/fs/cgroup/memory" + path, std::string("/sys/fs/cgroup/memory") }) {
                if (std::ifstream(dir + "/memory.limit_in_bytes")) {
                    left = std::min(left, LimitLeft(dir + "/memory.limit_in_bytes", dir + "/memory.usage_in_bytes"));
                    break;
                }
            }
        }
    }
    return left;
}

size_t Available()
{
    size_t available = std::min(SystemAvailable(), GroupAvailable());
    return available > kKeepFree ? available - kKeepFree : 0;
}

// Reading what the system has left costs more than mapping a slab, and a
// growing log maps one every 2 MiB: the last reading, less the slabs mapped
// since, answers until they add up to kRereadAfter, or until what is left by
// that count comes near it. Memory given back meanwhile only makes the count
// low, and the system keeps kKeepFree beyond it.
constexpr size_t kRereadAfter = size_t { 32 } << 20;

bool TakeFromAvailable(size_t size)
{
    static std::mutex mutex;
    static size_t left = 0;
    static size_t mappedSince = kRereadAfter;
    std::lock_guard lock(mutex);
    if (mappedSince >= kRereadAfter || left < kRereadAfter + size) {
        left = Available();
        mappedSince = 0;
    }
    if (left < size)
        return false;
    left -= size;
    mappedSince += size;
    return true;
}

// size bytes aligned to size, as a huge page needs, and offered to be huge
// pages.
char* MapAligned(size_t size)
{
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t aligned = (start + size - 1) & ~(size - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (aligned + size < start + 2 * size)
        munmap(reinterpret_cast<void*>(aligned + size), start + 2 * size - aligned - size);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

// Slabs of the texts' size, carved from regions of address space mapped a
// few dozen at a time, so that a slab costs no call to the system: mapping
// takes the address space's lock for writing, and a thread that does it
// waits for every page fault of the others (and they for it). The regions'
// pages come only as they are touched; a slab given back is unmapped alone.
class SlabRegions {
public:
    static constexpr size_t kSlabSize = size_t { 2 } << 20;
    static constexpr size_t kRegionSize = 32 * kSlabSize;

    char* Take()
    {
        std::lock_guard lock(m_mutex);
        if (m_next == m_end) {
            char* region = MapAligned(kRegionSize);
            if (!region)
                return nullptr;
            m_next = region;
            m_end = region + kRegionSize;
        }
        char* slab = m_next;
        m_next += kSlabSize;
        return slab;
    }

private:
    std::mutex m_mutex;
    char* m_next = nullptr;
    char* m_end = nullptr;
};

// A slab aligned to its size, as a huge page needs, and offered to be one.
char* MapFreshSlab(size_t size)
{
    if (!TakeFromAvailable(size))
        return nullptr;
    if (size != SlabRegions::kSlabSize)
        return MapAligned(size);
    // Never destroyed: its regions hold the slabs of every text.
    static SlabRegions* regions = new SlabRegions;
    return regions->Take();
}

// Gives a slab its pages now, by touching each: the system zeroes a page on
// its first touch. NOTE: MADV_POPULATE_WRITE would do the same in one call,
// but it holds the address space's lock all the while, and the window's
// thread then waits behind it in every brk and mmap of its own.
void Populate(char* slab, size_t size)
{
    for (size_t at = 0; at < size; at += 4096)
        reinterpret_cast<volatile char*>(slab)[at] = 0;
}

// The next slabs of a growing text, mapped and given their pages on threads
// of their own while the text fills the last one: the zeroing of fresh pages
// is much of what a flood into the log costs the window's thread. Once a
// text has grown past a few slabs, a few are kept ready, by two threads, so
// that a flood never catches up with them on a busy machine. A slab asked for
// when none is ready is mapped at once instead (a load asks for many
// together); so is every slab when no thread can be started (a limit on the
// process's threads), and the text's writes then fault its pages in as they
// go.
class SpareSlabs {
public:
    char* Take(size_t size)
    {
        std::unique_lock lock(m_mutex);
        if (size != m_size) {
            Drop();
            m_size = size;
        }
        char* slab = nullptr;
        if (!m_ready.empty()) {
            slab = m_ready.back();
            m_ready.pop_back();
        }
        ++m_taken;
        const size_t makers = m_taken < kFewSlabs ? 1 : kMakers;
        while (!m_failed && m_threads.size() < makers) {
            try {
                m_threads.emplace_back([this] { Make(); });
            } catch (const std::system_error&) {
                m_failed = true;
            }
        }
        m_wake.notify_all();
        return slab;
    }

private:
    static constexpr size_t kFewSlabs = 8;
    static constexpr size_t kReadyAtMost = 4;
    static constexpr size_t kMakers = 2;

    size_t Wanted() const { return m_taken < kFewSlabs ? 1 : kReadyAtMost; }

    void Drop()
    {
        for (char* slab : m_ready)
            munmap(slab, m_size);
        m_ready.clear();
    }

    void Make()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_ready.size() + m_making < Wanted(); });
            const size_t size = m_size;
            ++m_making;
            lock.unlock();
            char* slab = MapFreshSlab(size);
            if (slab)
                Populate(slab, size);
            lock.lock();
            --m_making;
            if (!slab) {
                // The system has no more to give now: the next ask tries again.
                m_wake.wait(lock);
                continue;
            }
            if (size == m_size)
                m_ready.push_back(slab);
            else
                munmap(slab, size);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_threads;
    bool m_failed = false;
    std::vector<char*> m_ready;
    size_t m_making = 0;
    size_t m_size = 0;
    size_t m_taken = 0;
};

char* MapSlab(size_t size)
{
    // Never destroyed: its thread waits on it until the process ends.
    static SpareSlabs* spare = new SpareSlabs;
    if (char* slab = spare->Take(size))
        return slab;
    return MapFreshSlab(size);
}

void UnmapSlab(char* slab, size_t size)
{
    munmap(slab, size);
}

// A slab that a load fills at once takes small pages: finding a huge page
// costs more than zeroing small ones, and pays off only for a log that grows
// by small appends, a page fault each.
void ForLoad(char* slab, size_t size)
{
    madvise(slab, size, MADV_NOHUGEPAGE);
}

// The pages of a slab that a load is filling meanwhile: each is touched by
// adding nothing to its first byte, one locked step, so that a byte the load
// has already put there stays as it is. The same note as for Populate holds.
void Prefault(char* slab, size_t size)
{
    for (size_t at = 0; at < size; at += 4096)
        __atomic_fetch_add(slab + at, 0, __ATOMIC_RELAXED);
}

const EditMemory kSystem { MapSlab, UnmapSlab, Available, ForLoad, Prefault, MapSlab };
EditMemory g_memory = kSystem;

} // namespace

const EditMemory& DefaultEditMemory()
{
    return kSystem;
}

const EditMemory& GetEditMemory()
{
    return g_memory;
}

void SetEditMemory(const EditMemory& memory)
{
    g_memory = memory;
}

} // namespace afx
