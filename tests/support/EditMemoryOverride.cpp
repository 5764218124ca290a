/*
 * Installs its own table of slab functions in the edit model and puts the default one back on
 * destruction. The functions carry no object with them, so their limits and counts are file-level
 * variables that each constructor sets, and one override is meant to live at a time.
 */
#include "support/EditMemoryOverride.h"

#include "text/EditMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace {

size_t g_slabsLeft = 0;
size_t g_available = 0;
size_t g_requested = 0;
size_t g_refused = 0;
int g_aliasFd = -1;

char* LimitedSlab(size_t size)
{
    ++g_requested;
    if (g_slabsLeft == 0) {
        ++g_refused;
        return nullptr;
    }
    // Only a mapping that succeeds uses up the allowance: with 2 slabs allowed, the third request
    // is refused.
    char* slab = afx::DefaultEditMemory().MapSlab(size);
    if (slab)
        --g_slabsLeft;
    return slab;
}

char* AliasedSlab(size_t size)
{
    ++g_requested;
    if (ftruncate(g_aliasFd, static_cast<off_t>(size)) != 0)
        return nullptr;
    // Shared mappings of one descriptor show the same pages, so a write through one slab appears
    // in the others.
    void* slab = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, g_aliasFd, 0);
    return slab == MAP_FAILED ? nullptr : static_cast<char*>(slab);
}

void Unmap(char* slab, size_t size)
{
    munmap(slab, size);
}

size_t Available()
{
    return g_available;
}

} // namespace

EditMemoryOverride::EditMemoryOverride(size_t slabs, size_t available)
{
    g_slabsLeft = slabs;
    g_available = available;
    g_requested = g_refused = 0;
    afx::SetEditMemory(
        { LimitedSlab, Unmap, Available, afx::DefaultEditMemory().ForLoad, afx::DefaultEditMemory().Prefault });
}

EditMemoryOverride::EditMemoryOverride(Aliased)
{
    g_aliasFd = memfd_create("edit-slab", MFD_CLOEXEC);
    if (g_aliasFd < 0)
        throw std::runtime_error("memfd_create failed");
    g_available = kUnlimited;
    g_requested = g_refused = 0;
    afx::SetEditMemory({ AliasedSlab, Unmap, Available, nullptr, nullptr });
}

EditMemoryOverride::~EditMemoryOverride()
{
    // Restored before the descriptor closes, so no new slab is asked of it.
    afx::SetEditMemory(afx::DefaultEditMemory());
    if (g_aliasFd >= 0)
        close(g_aliasFd);
    g_aliasFd = -1;
}

size_t EditMemoryOverride::Requested()
{
    return g_requested;
}

size_t EditMemoryOverride::Refused()
{
    return g_refused;
}
