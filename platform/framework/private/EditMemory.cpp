#include "framework/private/EditMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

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

// What the process's control group still allows, where it sets a limit.
size_t GroupAvailable()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) != 0)
            continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
        std::ifstream maxFile(dir + "/memory.max");
        std::ifstream currentFile(dir + "/memory.current");
        size_t max = 0;
        size_t current = 0;
        if (maxFile >> max && currentFile >> current)
            return max > current ? max - current : 0;
    }
    return std::numeric_limits<size_t>::max();
}

size_t Available()
{
    size_t available = std::min(SystemAvailable(), GroupAvailable());
    return available > kKeepFree ? available - kKeepFree : 0;
}

// A slab aligned to its size, as a huge page needs, and offered to be one.
char* MapSlab(size_t size)
{
    if (Available() < size)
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
