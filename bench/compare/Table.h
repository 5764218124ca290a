#pragma once

// A Markdown table, its columns padded so that it also reads as plain text.

#include <string>
#include <vector>

namespace bench {

class Table {
public:
    explicit Table(std::vector<std::string> header);
    void Add(std::vector<std::string> row);
    std::string Text() const;

private:
    std::vector<std::vector<std::string>> m_rows;
};

// Formats a number with the given digits after the point.
std::string Fixed(double value, int digits);

} // namespace bench
