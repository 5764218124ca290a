// A damaged or unwritable profile: the program starts, offers what it can
// read (or nothing), connects, and the next successful connection leaves a
// profile that reads back right.

#include "ReliabilityFixture.h"
#include "support/NamedCase.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

using namespace std::string_literals;

namespace {

struct ProfileCase : NamedCase<ProfileCase> {
    std::string contents; // empty: the profile's place is taken by a folder
    std::string offeredHost;
    std::string offeredPort;
};

class ProfileDamageTest : public TarnlinkFixture, public testing::WithParamInterface<ProfileCase> {
protected:
    fs::path ProfilePath() const { return profileDir / "tarnlink" / "tarnlink.ini"; }
};

TEST_P(ProfileDamageTest, StartsOffersWhatItCanReadAndWritesAGoodProfileAfterConnecting)
{
    const ProfileCase& c = GetParam();
    fs::create_directories(ProfilePath().parent_path());
    if (c.contents.empty())
        fs::create_directories(ProfilePath());
    else
        std::ofstream(ProfilePath(), std::ios::binary) << c.contents;
    Start();

    LoopbackPeer peer;
    peer.accept();
    const std::string port = std::to_string(peer.port());
    std::string offeredHost = "unset";
    std::string offeredPort = "unset";
    std::string refusal;
    AfxOnNextModal([&](CModalDriver& dialog) {
        offeredHost = dialog.GetDlgItemText(IDC_HOST).str();
        offeredPort = dialog.GetDlgItemText(IDC_PORT).str();
        if (offeredHost.size() > 256) {
            // What is too long for the box is refused, not cut.
            AfxOnNextModal([&](CModalDriver& box) {
                refusal = box.GetText().str();
                box.PressButton(IDOK);
            });
            dialog.PressButton(IDOK);
        }
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, port.c_str());
        dialog.PressButton(IDOK);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(offeredHost, c.offeredHost);
    EXPECT_EQ(offeredPort, c.offeredPort);
    EXPECT_EQ(refusal, offeredHost.size() > 256 ? "Enter no more than 256 characters." : "");
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));

    if (c.contents.empty()) {
        // Nothing could be written, and the user was not troubled with it.
        EXPECT_TRUE(fs::is_directory(ProfilePath()));
        EXPECT_EQ(app->GetProfileString("Connect", "Host", "none").str(), "none");
        return;
    }
    EXPECT_EQ(app->GetProfileString("Connect", "Host").str(), "127.0.0.1");
    EXPECT_EQ(app->GetProfileString("Connect", "Port").str(), port);
    // Read back as the next start reads it.
    Command(ID_CONNECTION_CLOSE);
    AfxOnNextModal([&](CModalDriver& dialog) {
        offeredHost = dialog.GetDlgItemText(IDC_HOST).str();
        offeredPort = dialog.GetDlgItemText(IDC_PORT).str();
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(offeredHost, "127.0.0.1");
    EXPECT_EQ(offeredPort, port);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileDamageTest,
    testing::Values(ProfileCase { "Garbage", "\x00\x01\xfe\xff garbage\n\x7f[[[\n=\n\r\r\n"s, "", "" },
        ProfileCase { "UnclosedSection", "[Connect\nHost=unclosed\nPort=7\n", "unclosed", "7" },
        ProfileCase {
            "HugeHost", "[Connect]\nHost=" + std::string(100000, 'h') + "\nPort=7\n", std::string(100000, 'h'), "7" },
        ProfileCase { "DuplicateKeys", "[Connect]\nHost=first\nHost=second\nPort=7\nPort=8\n", "first", "7" },
        ProfileCase { "DamagedRecentFiles",
            "[Recent File List]\nFile1=/no/such/file\nFile2=\xff\xfe\nFile1=\nFile9=x\n[Connect]\n", "", "" },
        ProfileCase { "AFolderInItsPlace", "", "", "" }),
    CaseName());

} // namespace
