#pragma once

// Where the byte model of an edit control gets the memory for a long text:
// slabs mapped from the system, and how much the system can still give. A
// test replaces the table to make memory run out, or to back a text longer
// than the machine's memory with a few pages mapped again and again.

#include <cstddef>
#include <memory>

namespace afx {

struct EditMemory {
    // A slab of size bytes, or nullptr when the system has not the memory.
    char* (*MapSlab)(size_t size);
    void (*UnmapSlab)(char* slab, size_t size);
    // The bytes the process can still take without starving the system.
    size_t (*Available)();
    // Readies a slab that a load is about to fill, before anything touches
    // it; may be null.
    void (*ForLoad)(char* slab, size_t size);
    // Gives such a slab its pages now, from another thread, without changing
    // its bytes, so that the reads find them there; may be null.
    void (*Prefault)(char* slab, size_t size);
    // A slab for a text's line index, from the same memory as its bytes; may
    // be null, and then the index takes its blocks from the heap.
    char* (*MapIndexSlab)(size_t size) = nullptr;
};

// A slab, given back through the table that mapped it.
struct SlabRelease {
    void (*unmap)(char* slab, size_t size) = nullptr;
    size_t size = 0;
    void operator()(char* slab) const { unmap(slab, size); }
};
using Slab = std::unique_ptr<char, SlabRelease>;

// The system's.
const EditMemory& DefaultEditMemory();
const EditMemory& GetEditMemory();
// Replaces the table; SetEditMemory(DefaultEditMemory()) restores it. A slab
// goes back through the table that mapped it.
void SetEditMemory(const EditMemory& memory);

} // namespace afx
