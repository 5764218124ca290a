// The listener: the addresses it takes, and how it names a client's.

#include "engine/ListenSocket.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace winsock;

namespace {

// Each row is parsed on its own. In a refused row the last three fields are only fillers: the loop
// moves on before it compares them. The taken rows show that blanks and tabs around the text are
// dropped and that brackets may enclose an IPv6 address but not an IPv4 one.
TEST(ListenAddress, OnlyNumericAddressesAreTakenAndLoopbackIsKnown)
{
    struct Case {
        const char* text;
        bool taken;
        const char* shown;
        int family;
        bool loopback;
    };
    for (const Case& c : {
             Case { "127.0.0.1", true, "127.0.0.1", AF_INET, true },
             Case { "  127.9.8.7\t", true, "127.9.8.7", AF_INET, true },
             Case { "0.0.0.0", true, "0.0.0.0", AF_INET, false },
             Case { "192.0.2.1", true, "192.0.2.1", AF_INET, false },
             Case { "::1", true, "::1", AF_INET6, true },
             Case { "[::1]", true, "::1", AF_INET6, true },
             Case { "[0:0::0]", true, "::", AF_INET6, false },
             Case { "::ffff:127.0.0.1", true, "::ffff:127.0.0.1", AF_INET6, true },
             Case { "::ffff:192.0.2.1", true, "::ffff:192.0.2.1", AF_INET6, false },
             // The classic short forms read a port typed in the wrong box as
             // an address: 2525 would be 0.0.9.221.
             Case { "2525", false, "", 0, false },
             Case { "127.1", false, "", 0, false },
             Case { "[127.0.0.1]", false, "", 0, false },
             Case { "localhost", false, "", 0, false },
             Case { "fe80::1%lo", false, "", 0, false },
             Case { "", false, "", 0, false },
         }) {
        ListenAddress address;
        // The BOOL is turned into a bool before it is compared, so any nonzero result counts as
        // taken. A wrong outcome ends the whole test here, before the fields of an address that
        // was not filled in are read.
        ASSERT_EQ(ParseListenAddress(c.text, address) != FALSE, c.taken) << c.text;
        if (!c.taken)
            continue;
        EXPECT_EQ(address.strText, c.shown) << c.text;
        EXPECT_EQ(address.nFamily, c.family) << c.text;
        EXPECT_EQ(address.bLoopback != FALSE, c.loopback) << c.text;
    }
}

TEST(ListenAddress, AClientOfIpv4ThatAnIpv6ListenerTookIsNamedAsIpv4)
{
    sockaddr_in6 mapped {};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = htons(53422);
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
    CString address;
    UINT port = 0;
    ASSERT_TRUE(AddressAndPort(reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped, address, port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, 53422u);
    // Only the address changes; family and port stay as set above. An IPv6 address that maps no
    // IPv4 one keeps its own form.
    ASSERT_EQ(inet_pton(AF_INET6, "::1", &mapped.sin6_addr), 1);
    ASSERT_TRUE(AddressAndPort(reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped, address, port));
    EXPECT_EQ(address, "::1");
    // One byte less than a sockaddr_in6 is refused, although the family and address in the memory
    // behind it are still good: the length given decides.
    EXPECT_FALSE(AddressAndPort(reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped - 1, address, port))
        << "a record cut short";
}

} // namespace
