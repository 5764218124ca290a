#pragma once

// The test's screen reader: a Python program (probe.py) that asks the test's
// own process, through AT-SPI on the accessibility bus, what a screen reader
// would. It is started once for the test program; each Run sends it a block
// of Python and waits for what the block puts out, while this process's
// event loop runs and answers it.

#include <string>
#include <vector>

class AtspiProbe {
public:
    static AtspiProbe& Instance();

    // Its error, or empty.
    std::string Start();
    // What the block put out with out(), a line a call; a block that raised
    // fails the test.
    std::vector<std::string> Run(const std::string& code, int deadlineMs = 30000);

private:
    int m_in = -1;
    int m_out = -1;
    std::string m_read;
};

// A block run by the probe, what it put out.
std::vector<std::string> Probe(const std::string& code);
// A line the probe put out, split at its tabs.
std::vector<std::string> Fields(const std::string& line);
