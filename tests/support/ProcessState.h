#pragma once

// What a test can ask of its own process: open descriptors, their flags and
// the CPU time spent.

// The number of descriptors the process has open now.
int OpenDescriptorCount();
bool IsCloseOnExec(int fd);
bool IsNonBlocking(int fd);
// The CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs();
