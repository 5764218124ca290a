#include "exchange/ExpectSearch.h"

#include <algorithm>

namespace {

// Texts up to this long are searched plainly.
constexpr std::size_t kShortText = 16;

} // namespace

void ExpectSearch::Reset()
{
    m_bWaiting = false;
    m_longSearch.reset();
    m_text.clear();
    m_kept.clear();
}

bool ExpectSearch::Begin(std::string text)
{
    m_longSearch.reset();
    m_text = std::move(text);
    if (m_text.size() > kShortText)
        m_longSearch.emplace(m_text.cbegin(), m_text.cend());
    m_bWaiting = true;
    const std::size_t at = m_text.empty() ? 0 : Find(m_kept);
    if (at != std::string::npos) {
        // What followed the match stays for the next expect.
        m_kept.erase(0, at + m_text.size());
        m_bWaiting = false;
        return true;
    }
    const std::size_t tail = std::min(m_kept.size(), m_text.size() - 1);
    m_kept.erase(0, m_kept.size() - tail);
    return false;
}

bool ExpectSearch::Received(const char* lpBytes, std::size_t nLength)
{
    const std::string_view bytes(lpBytes, nLength);
    if (!m_bWaiting) {
        Keep(bytes);
        return false;
    }
    const std::size_t length = m_text.size();
    // A match that begins in the bytes kept from before ends within the
    // first length - 1 bytes of these: that seam is searched on its own.
    if (!m_kept.empty()) {
        const std::size_t kept = m_kept.size();
        m_kept.append(bytes.substr(0, length - 1));
        const std::size_t at = Find(m_kept);
        if (at != std::string::npos) {
            Matched(bytes.substr(at + length - kept));
            return true;
        }
        m_kept.resize(kept);
    }
    const std::size_t at = Find(bytes);
    if (at != std::string_view::npos) {
        Matched(bytes.substr(at + length));
        return true;
    }
    // The bytes a later match may begin in: the last length - 1 of all seen.
    if (bytes.size() >= length - 1) {
        m_kept.assign(bytes.substr(bytes.size() - (length - 1)));
    } else {
        m_kept.append(bytes);
        m_kept.erase(0, m_kept.size() - std::min(m_kept.size(), length - 1));
    }
    return false;
}

std::size_t ExpectSearch::Find(std::string_view bytes) const
{
    if (!m_longSearch)
        return bytes.find(m_text);
    const auto found = std::search(bytes.begin(), bytes.end(), *m_longSearch);
    return found == bytes.end() ? std::string_view::npos : static_cast<std::size_t>(found - bytes.begin());
}

void ExpectSearch::Cancel()
{
    if (m_bWaiting)
        m_kept.clear();
    m_bWaiting = false;
}

void ExpectSearch::Keep(std::string_view bytes)
{
    // Only the latest bytes are kept: of a flood handed over in large parts,
    // only the end of each part is copied.
    const std::size_t limit = std::max(kHistoryBytes, m_text.size());
    if (bytes.size() >= limit) {
        m_kept.assign(bytes.substr(bytes.size() - limit));
        return;
    }
    m_kept.append(bytes);
    // Dropped in large steps, so that each byte is moved about once.
    if (m_kept.size() > 2 * limit)
        m_kept.erase(0, m_kept.size() - limit);
}

void ExpectSearch::Matched(std::string_view after)
{
    m_bWaiting = false;
    m_kept.assign(after);
}
