#pragma once

// What a test can ask of its own process: open descriptors, their flags, the
// CPU time spent and the memory in use.

// The number of descriptors the process has open now.
int OpenDescriptorCount();
bool IsCloseOnExec(int fd);
bool IsNonBlocking(int fd);
// The CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs();
// Resident memory now, and at its peak since the start or since the peak was
// last reset, in bytes (VmRSS and VmHWM).
long long ResidentBytes();
long long PeakResidentBytes();
// Starts the peak afresh from what is resident now.
void ResetPeakResident();
