#include "exchange/FailSearch.h"

#include <algorithm>

namespace {

// Texts up to this long are searched plainly.
constexpr std::size_t kShortText = 16;

} // namespace

void FailSearch::Add(std::string text)
{
    if (text.empty() || Holds(text))
        return;
    auto added = std::make_unique<Text>();
    added->bytes = std::move(text);
    if (added->bytes.size() > kShortText)
        added->longSearch.emplace(added->bytes.cbegin(), added->bytes.cend());
    m_texts.push_back(std::move(added));
}

bool FailSearch::Holds(std::string_view text) const
{
    return std::any_of(m_texts.begin(), m_texts.end(), [text](const auto& held) { return held->bytes == text; });
}

std::size_t FailSearch::Find(const Text& text, std::string_view bytes)
{
    if (!text.longSearch)
        return bytes.find(text.bytes);
    const auto found = std::search(bytes.begin(), bytes.end(), *text.longSearch);
    return found == bytes.end() ? std::string_view::npos : static_cast<std::size_t>(found - bytes.begin());
}

std::size_t FailSearch::Received(const char* lpBytes, std::size_t nLength, std::string* pText)
{
    const std::string_view bytes(lpBytes, nLength);
    std::size_t first = std::string_view::npos;
    for (const auto& held : m_texts) {
        Text& text = *held;
        const std::size_t length = text.bytes.size();
        std::size_t end = std::string_view::npos;
        // A match that begins in the bytes kept from before ends within the
        // first length - 1 of these: that seam is searched on its own.
        if (!text.kept.empty()) {
            const std::size_t kept = text.kept.size();
            std::string seam = text.kept;
            seam.append(bytes.substr(0, length - 1));
            const std::size_t at = Find(text, seam);
            if (at != std::string::npos)
                end = at + length - kept;
        }
        if (end == std::string_view::npos) {
            const std::size_t at = Find(text, bytes);
            if (at != std::string_view::npos)
                end = at + length;
        }
        if (end < first) {
            first = end;
            *pText = text.bytes;
        }
        // The bytes a later match may begin in: the last length - 1 of all seen.
        if (bytes.size() >= length - 1) {
            text.kept.assign(bytes.substr(bytes.size() - (length - 1)));
        } else {
            text.kept.append(bytes);
            text.kept.erase(0, text.kept.size() - std::min(text.kept.size(), length - 1));
        }
    }
    return first;
}
