#pragma once

// Replaces the memory of the edit model for as long as the object lives: to
// make memory run out at a chosen slab, or to give a text longer than the
// machine's memory whose every slab is the same few pages.

#include <cstddef>
#include <limits>

class EditMemoryOverride {
public:
    // Slabs map the system's memory until slabs of them are mapped; the next
    // fail. The system is said to have available bytes left.
    static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();
    explicit EditMemoryOverride(size_t slabs, size_t available = kUnlimited);
    // Every slab maps the same pages: a text costs one slab however long it
    // is, and bytes at the same place in two slabs are one. A test writes
    // the same bytes at the same place of every slab.
    struct Aliased { };
    explicit EditMemoryOverride(Aliased);
    ~EditMemoryOverride();

    EditMemoryOverride(const EditMemoryOverride&) = delete;
    EditMemoryOverride& operator=(const EditMemoryOverride&) = delete;

    // How many slab mappings were asked for, and how many refused.
    static size_t Requested();
    static size_t Refused();
};
