#pragma once

// What tests and benchmarks ask of this machine's loopback.

// Whether this machine has an IPv6 loopback address to listen on.
bool AfxTestIpv6LoopbackAvailable();
