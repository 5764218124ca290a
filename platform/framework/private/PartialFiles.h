#pragma once

// The files that saves are writing aside at this moment, by path, so that a
// stop signal removes them before the program ends (framework/Signals.h).
// The list is read from the signal's handler: fixed slots, no allocation.

#include <string>

namespace afx {

// The slot that holds the path, or -1 when every slot is taken or the path
// is too long to keep; the file is then only removed by its writer.
int MarkPartialFile(const std::string& path);
// The file has been put in place or removed: the slot is free again.
void UnmarkPartialFile(int nSlot);

} // namespace afx
