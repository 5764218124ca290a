// Two instances writing the profile at once, as two connections made at the
// same moment do: the host and port of one connection are written in one
// update, and every update reads, changes and replaces the file under a lock,
// so no reader ever finds one writer's host with the other's port, and no
// writer's update undoes the other's.

#include "ReliabilityFixture.h"

#include "framework/private/IniFile.h"
#include "support/Files.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace {

class ProfileWritersTest : public ReliabilityTest { };

TEST_F(ProfileWritersTest, NeverMixTheHostAndPortOfTwoConnectionsNorUndoEachOther)
{
    const std::filesystem::path profile = profileDir / "tarnlink" / "tarnlink.ini";
    const int kRounds = 40;
    std::atomic<int> failedWrites = 0;
    std::atomic<int> mixed = 0;
    std::atomic<int> undone = 0;

    // Each writer also keeps a count of its own that only it writes: an
    // update of the other's made from an older file would take it back.
    auto writer = [&](const std::string& name) {
        for (int round = 1; round <= kRounds; ++round) {
            const std::string value = name + "-" + std::to_string(round);
            if (!app->WriteProfileStrings("Connect", { { "Host", value.c_str() }, { "Port", value.c_str() } })
                || !app->WriteProfileString(name.c_str(), "Round", std::to_string(round).c_str()))
                ++failedWrites;
            const afx::IniFile read = afx::IniFile::parse(ReadWholeFile(profile));
            if (read.value("Connect", "Host") != read.value("Connect", "Port"))
                ++mixed;
            if (read.value(name, "Round") != std::to_string(round))
                ++undone;
        }
    };
    std::thread other(writer, "second");
    writer("first");
    other.join();

    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(undone, 0);
    const afx::IniFile last = afx::IniFile::parse(ReadWholeFile(profile));
    EXPECT_EQ(last.value("first", "Round"), std::to_string(kRounds));
    EXPECT_EQ(last.value("second", "Round"), std::to_string(kRounds));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile.parent_path()), {}), 1)
        << "nothing beside the profile";
}

} // namespace
