#pragma once

// Typed lines that carry a secret, by the rules TarnLink knows: nothing that
// holds one is written to a file. A line carries one when it is
//   PASS ...                          (POP3, FTP)
//   TAG LOGIN user password           (IMAP)
//   TAG AUTHENTICATE MECHANISM ...    with an initial response (IMAP)
//   AUTH MECHANISM ...                with an argument (SMTP, POP3)
//   any line that answers a "334 " or "+ " challenge
//   an HTTP header line Authorization:, Proxy-Authorization: or Cookie:
// Commands and header names in any case. A typed text of several lines (a
// pasted request) carries one when any of its lines does. A secret that no
// rule catches is not found.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct SecretLine {
    // The line without its secret, as it may be named: "PASS", "a01 LOGIN",
    // "AUTH PLAIN", "Cookie:"; empty for an answer to a challenge.
    std::string strLead;
    // The secret, in words: "the password", "the answer to the challenge" ...
    const char* lpszSecret = "";

    // "PASS and the password", "the answer to the challenge".
    std::string Describe() const;
};

// The secret a typed text carries, or nothing. lastServerLine is the line
// the server sent last before it was typed (see ServerLineWatch).
std::optional<SecretLine> FindSecret(std::string_view typed, std::string_view lastServerLine);

// The last line the server sent, as far as a challenge can be told from it:
// the start of the last line that is not empty, complete or not, without its
// CR and LF.
class ServerLineWatch {
public:
    static constexpr std::size_t kKeptBytes = 256;

    void Received(const char* lpBytes, std::size_t nLength);
    void Reset();
    std::string_view Line() const;

private:
    // The start of the last line ended with LF that is not empty, and of
    // the one that has begun since.
    std::string m_ended;
    std::string m_open;
};
