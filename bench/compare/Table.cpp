/*
 * Collects rows of text cells, header first, and lays them out in two passes: one finds each
 * column's widest cell, the next pads to it.
 */
#include "Table.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Columns are measured in characters as they show, not in bytes.
std::size_t Width(const std::string& text)
{
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so "é", bytes C3 A9, counts as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

Table::Table(std::vector<std::string> header)
{
    m_rows.push_back(std::move(header));
}

void Table::Add(std::vector<std::string> row)
{
    // Short rows gain empty cells and long ones lose their extras, which keeps Text()'s index into
    // widths in range.
    row.resize(m_rows.front().size());
    m_rows.push_back(std::move(row));
}

std::string Table::Text() const
{
    std::vector<std::size_t> widths(m_rows.front().size(), 3);
    for (const auto& row : m_rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    }
    std::string text;
    auto addRow = [&](const std::vector<std::string>& row) {
        text += "|";
        for (std::size_t i = 0; i < row.size(); ++i)
            text += " " + row[i] + std::string(widths[i] - Width(row[i]), ' ') + " |";
        text += "\n";
    };
    addRow(m_rows.front());
    text += "|";
    // The 2 covers the spaces around a cell: width 3 gives 5 dashes.
    for (std::size_t width : widths)
        text += std::string(width + 2, '-') + "|";
    text += "\n";
    for (std::size_t i = 1; i < m_rows.size(); ++i)
        addRow(m_rows[i]);
    return text;
}

std::string Fixed(double value, int digits)
{
    char text[64];
    // Text beyond 63 characters is cut off.
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

} // namespace bench
