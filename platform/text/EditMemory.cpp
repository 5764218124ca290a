#include "text/EditMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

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

// A slab aligned to its size, as a huge page needs, and offered to be one.
char* MapFreshSlab(size_t size)
{
    if (!TakeFromAvailable(size))
        return nullptr;
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t aligned = (start + size - 1) & ~(size - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (aligned + size < start + 2 * size)
        munmap(reinterpret_cast<void*>(aligned + size), start + 2 * size - aligned - size);
    auto* slab = reinterpret_cast<char*>(aligned);
    madvise(slab, size, MADV_HUGEPAGE);
    return slab;
}

// Gives a slab its pages now: the system zeroes each on its first touch.
void Populate(char* slab, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    if (madvise(slab, size, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    for (size_t at = 0; at < size; at += 4096)
        reinterpret_cast<volatile char*>(slab)[at] = 0;
}

// The next slab of a growing text, mapped and given its pages on a thread
// of its own while the text fills the last one: the zeroing of fresh pages
// is much of what a flood into the log costs the window's thread. A slab
// asked for while the spare is still being made is mapped at once instead
// (a load asks for many together), and the spare waits for the next ask.
class SpareSlab {
public:
    char* Take(size_t size)
    {
        std::unique_lock lock(m_mutex);
        char* slab = nullptr;
        if (m_spare && m_spareSize == size) {
            slab = m_spare;
            m_spare = nullptr;
        }
        if (!m_spare && !m_making) {
            m_making = true;
            m_wanted = size;
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Make(); });
            m_wake.notify_one();
        }
        return slab;
    }

private:
    void Make()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_making && !m_spare; });
            const size_t size = m_wanted;
            lock.unlock();
            char* slab = MapFreshSlab(size);
            if (slab)
                Populate(slab, size);
            lock.lock();
            m_spare = slab;
            m_spareSize = size;
            m_making = false;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    char* m_spare = nullptr;
    size_t m_spareSize = 0;
    size_t m_wanted = 0;
    bool m_making = false;
};

char* MapSlab(size_t size)
{
    // Never destroyed: its thread waits on it until the process ends.
    static SpareSlab* spare = new SpareSlab;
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

void Prefault(char* slab, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    madvise(slab, size, MADV_POPULATE_WRITE);
#else
    (void)slab;
    (void)size;
#endif
}

const EditMemory kSystem { MapSlab, UnmapSlab, Available, ForLoad, Prefault };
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
