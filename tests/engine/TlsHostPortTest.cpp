// HOST:PORT, as TLS messages name a target and the profile keeps what is
// trusted for it.

#include "engine/TlsStart.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TlsHostPort, NamesTheHostAsAMessageDoesAndAnIpv6AddressInBrackets)
{
    struct Case {
        const char* host;
        const char* expected;
    };
    const Case cases[] = {
        { "mail.example", "mail.example:25" },
        { "   mail.example", "mail.example:25" },
        // Final dots name the same host and would meet the colon.
        { "mail.example.", "mail.example:25" },
        { "mail.example..", "mail.example:25" },
        { "::1", "[::1]:25" },
        { "[::1]", "[::1]:25" },
        { "127.0.0.1", "127.0.0.1:25" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(TlsHostPort(c.host, "25").GetString()), c.expected) << c.host;
}

} // namespace
