#pragma once

// What an expect looks for, and in what: the bytes received since the last
// match (since the connection was made, for the first), the match and all
// before it used up by the match. While an expect waits, each byte is looked
// at once: only the last bytes that could begin a match are kept between
// reads, and nothing already searched is searched again.
//
// Between expects the received bytes are kept for the next one, the latest
// kHistoryBytes of them (more while a longer text is looked for). Bytes that
// no expect waits for are best handed over in large parts: only the latest
// of them are copied.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class ExpectSearch {
public:
    static constexpr std::size_t kHistoryBytes = 64 * 1024;

    // A new connection: nothing received yet.
    void Reset();
    // Starts looking for text; true when it is among the bytes kept already
    // (then it is used up at once and nothing waits).
    bool Begin(std::string text);
    // Bytes received, in order; true when they complete the text waited for.
    bool Received(const char* lpBytes, std::size_t nLength);
    // Stops looking; what was searched is used up.
    void Cancel();
    // Drops every byte kept, and goes on waiting for the text if it was:
    // what came before TLS started is no match for what comes over it.
    void Forget() { m_kept.clear(); }

    bool Waiting() const { return m_bWaiting; }
    const std::string& Text() const { return m_text; }

private:
    void Keep(std::string_view bytes);
    void Matched(std::string_view after);
    // Where the text begins in bytes, or npos.
    std::size_t Find(std::string_view bytes) const;

    std::string m_text;
    // For a long text, a search that stays linear whatever the bytes: a
    // plain search, the fastest for short texts, may compare a long one
    // again and again at each place a peer's bytes nearly match it.
    std::optional<std::boyer_moore_searcher<std::string::const_iterator>> m_longSearch;
    bool m_bWaiting = false;
    // Not waiting: the bytes kept for the next expect. Waiting: the last
    // bytes searched, fewer than the text's length, that a match may begin in.
    std::string m_kept;
};
