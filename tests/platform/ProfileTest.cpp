// The application profile: exact round trips, damaged files, and writes that
// fail without harming the file already there.

#include "framework/WinApp.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Creates the folders above the file first. The stream is a temporary, so it is closed and its
// bytes are in the file when the function returns.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test a scratch folder of its own and points XDG_CONFIG_HOME into it, so that the
// user's real profile is not touched. The environment and the application's profile name outlast a
// test, so both are saved in SetUp and put back in TearDown.
class ProfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!AfxGetApp())
            m_ownApp = std::make_unique<CWinApp>("TarnLink");
        app = AfxGetApp();
        m_savedProfileName = app->m_pszProfileName;
        // Without a name of its own the application derives the path from the configuration
        // folder, which useConfigHome controls.
        app->m_pszProfileName = nullptr;

        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/profile-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Copied into a string because the setenv that follows may invalidate what getenv
        // returned. The optional keeps an unset variable apart from an empty one.
        if (const char* saved = std::getenv("XDG_CONFIG_HOME"))
            m_savedConfigHome = saved;
        useConfigHome(root / "config");
    }

    void TearDown() override
    {
        if (m_savedConfigHome)
            setenv("XDG_CONFIG_HOME", m_savedConfigHome->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // A test may have pointed the name at a local path that is gone by now, so it must not
        // stay in the application object.
        app->m_pszProfileName = m_savedProfileName;
        std::error_code ignored;
        // A folder without write permission cannot be emptied, so the owner's rights are given
        // back before anything is removed.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        // Never through a link: one of them leads to a device of the system.
        for (const auto& entry : fs::recursive_directory_iterator(root, ignored)) {
            if (!entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root, ignored);
    }

    // Points the profile at a configuration folder; returns the file's path.
    void useConfigHome(const fs::path& configHome)
    {
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        // Computes the path the application is expected to use: for an application named
        // "TarnLink" it is tarnlink/tarnlink.ini below the configuration folder.
        std::string name = AfxGetAppName();
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        profile = configHome / name / (name + ".ini");
    }

    CWinApp* app = nullptr;
    fs::path root;
    fs::path profile;

private:
    std::unique_ptr<CWinApp> m_ownApp;
    LPCTSTR m_savedProfileName = nullptr;
    std::optional<std::string> m_savedConfigHome;
};

TEST_F(ProfileTest, ValuesComeBackExactlyAsWritten)
{
    // Each value would suffer in a careless format: outer blanks trimmed, an embedded CR or LF
    // splitting the entry, a written backslash taken for an escape, or a long value cut off.
    const std::string cases[] = {
        "  leading spaces",
        "trailing spaces  ",
        "",
        " a=b=c ",
        "C:\\dir\\ \\r not a CR \\",
        "two\r\nlines\rand\nmore",
        ";not a comment",
        "[not a section]",
        "caf\xc3\xa9 \xff\x01",
        std::string(100000, 'x') + "end",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string key = "Key" + std::to_string(i);
        ASSERT_TRUE(app->WriteProfileString("Connect", key.c_str(), cases[i].c_str())) << i;
    }
    // Reading starts only after all values are written, so each write must also have kept the
    // entries before it.
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string key = "Key" + std::to_string(i);
        EXPECT_EQ(app->GetProfileString("Connect", key.c_str(), "default").str(), cases[i]) << i;
    }
    // Names match without regard to case; the file is plain, one entry a line.
    EXPECT_EQ(app->GetProfileString("CONNECT", "key0").str(), cases[0]);
    // The 32 characters are 10 for the header line, 5 for "Key0=", 16 for the value and 1 for the
    // line end.
    EXPECT_EQ(ReadWholeFile(profile).substr(0, 32), "[Connect]\nKey0=  leading spaces\n");

    ASSERT_TRUE(app->WriteProfileString("Connect", "Key0", " replaced"));
    EXPECT_EQ(app->GetProfileString("Connect", "Key0").str(), " replaced");
    EXPECT_EQ(app->GetProfileString("Connect", "Missing", "fallback").str(), "fallback");
    // A null default counts as an empty string.
    EXPECT_EQ(app->GetProfileString("Elsewhere", "Key1", nullptr).str(), "");

    // A profile name of the application's own choosing is used as it is.
    const fs::path named = root / "named.ini";
    app->m_pszProfileName = named.c_str();
    ASSERT_TRUE(app->WriteProfileString("Connect", "Host", "named"));
    EXPECT_EQ(ReadWholeFile(named), "[Connect]\nHost=named\n");
}

TEST_F(ProfileTest, IntegersAndRemovals)
{
    ASSERT_TRUE(app->WriteProfileInt("Settings", "Count", -42));
    // The function returns an unsigned number, so a negative value has to be cast back before it
    // is compared.
    EXPECT_EQ(static_cast<int>(app->GetProfileInt("Settings", "Count", 7)), -42);
    EXPECT_EQ(app->GetProfileInt("Settings", "Missing", 7), 7u);
    ASSERT_TRUE(app->WriteProfileString("Settings", "Word", "12abc"));
    // Leading digits count and the rest is ignored. The default is for a missing key only: "abc"
    // below gives 0, not 7.
    EXPECT_EQ(app->GetProfileInt("Settings", "Word", 7), 12u);
    ASSERT_TRUE(app->WriteProfileString("Settings", "Text", "abc"));
    EXPECT_EQ(app->GetProfileInt("Settings", "Text", 7), 0u);

    // A null value removes one key and leaves its neighbours; a null key, below, removes the whole
    // section.
    ASSERT_TRUE(app->WriteProfileString("Settings", "Word", nullptr));
    EXPECT_EQ(app->GetProfileString("Settings", "Word", "gone").str(), "gone");
    EXPECT_EQ(app->GetProfileString("Settings", "Text").str(), "abc");
    ASSERT_TRUE(app->WriteProfileString("Settings", nullptr, nullptr));
    EXPECT_EQ(app->GetProfileString("Settings", "Text", "gone").str(), "gone");
}

TEST_F(ProfileTest, DamagedFilesAreReadSensiblyAndRepairedByTheNextWrite)
{
    // The text starts with a zero byte, so its length is passed explicitly below, less one for the
    // terminator that the literal adds.
    static constexpr char kGarbage[] = "\x00\x01\xfe garbage\n\x7f[[[\n=\n";
    struct Case {
        const char* what;
        std::string contents;
        const char* expectedHost;
    };
    // Where names repeat, the first match wins, but the search goes on through later sections of
    // the same name: Host is found in the second "[connect]" because the first has only Port. A
    // null expectedHost has the length checked instead.
    const Case cases[] = {
        { "binary garbage", std::string(kGarbage, sizeof kGarbage - 1), "default" },
        { "duplicate keys", "[Connect]\nHost=first\nHost=second\n", "first" },
        { "duplicate sections", "[Connect]\nPort=7\n[connect]\nHost=second\n", "second" },
        { "unclosed header", "[Connect\nHost=unclosed\n", "unclosed" },
        { "CR LF line ends", "[Connect]\r\nHost= spaced \r\n", " spaced " },
        { "blanks around the key", "[Connect]\n  Host  = value\n", " value" },
        { "commented out", "[Connect]\n;Host=commented\n", "default" },
        { "outside any section", "Host=nowhere\n[Connect]\n", "default" },
        { "no final line end", "[Connect]\nHost=last", "last" },
        { "a huge line", "[Connect]\nHost=" + std::string(200000, 'h') + "\n", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that the repairs made for one do not help the next.
        writeFile(profile, c.contents);
        CString host = app->GetProfileString("Connect", "Host", "default");
        if (c.expectedHost)
            EXPECT_EQ(host.str(), c.expectedHost);
        else
            EXPECT_EQ(host.GetLength(), 200000);

        ASSERT_TRUE(app->WriteProfileString("Connect", "Host", " repaired"));
        ASSERT_TRUE(app->WriteProfileString("Other", "Key", "v"));
        EXPECT_EQ(app->GetProfileString("Connect", "Host").str(), " repaired");
        EXPECT_EQ(app->GetProfileString("Other", "Key").str(), "v");
    }
    // What the writer did not understand stays where it was.
    writeFile(profile, "; my notes\n[Connect]\nHost=a\nstray line\n\n; next\n[Next]\nK=v\n");
    ASSERT_TRUE(app->WriteProfileString("Connect", "Port", "23"));
    // The new key goes in after the section's last proper entry, ahead of the stray line, and not
    // at the end of the section.
    EXPECT_EQ(ReadWholeFile(profile), "; my notes\n[Connect]\nHost=a\nPort=23\nstray line\n\n; next\n[Next]\nK=v\n");

    // A line that ends in a CR of its own keeps it through every rewrite.
    writeFile(profile, "[Connect]\r\nHost=a\r\r\n");
    // Only the final CR LF ends the line, so the value is "a" and a CR. Two rewrites show that the
    // CR is lost neither when the original is read nor when the writer's own output is.
    for (const char* port : { "1", "2" }) {
        ASSERT_TRUE(app->WriteProfileString("Connect", "Port", port));
        EXPECT_EQ(app->GetProfileString("Connect", "Host").str(), "a\r");
    }
}

TEST_F(ProfileTest, SomethingOtherThanAFileGivesDefaultsAndIsNeverReplaced)
{
    // A folder where the file should be.
    fs::create_directories(profile);
    EXPECT_EQ(app->GetProfileString("Connect", "Host", "default").str(), "default");
    EXPECT_FALSE(app->WriteProfileString("Connect", "Host", "x"));
    EXPECT_TRUE(fs::is_directory(profile));
    // Makes room for the link, which needs the same name.
    fs::remove(profile);

    // A link to a device whose writes fail: reading it would never end, and
    // a writer that followed the link could replace the device.
    fs::create_symlink("/dev/full", profile);
    EXPECT_EQ(app->GetProfileString("Connect", "Host", "default").str(), "default");
    EXPECT_FALSE(app->WriteProfileString("Connect", "Host", "x"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_symlink(profile));
}

TEST_F(ProfileTest, AnUnwritableLocationFailsTheWriteAndKeepsThePreviousFile)
{
    // The configuration folder lies below a regular file: no one can create it.
    writeFile(root / "plain", "not a folder");
    useConfigHome(root / "plain" / "config");
    EXPECT_FALSE(app->WriteProfileString("Connect", "Host", "x"));
    EXPECT_EQ(app->GetProfileString("Connect", "Host", "default").str(), "default");
}

TEST_F(ProfileTest, AReadOnlyFolderFailsTheWriteAndKeepsThePreviousFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    useConfigHome(root / "config");
    ASSERT_TRUE(app->WriteProfileString("Connect", "Host", "previous"));
    const std::string before = ReadWholeFile(profile);
    // Reading and entering stay allowed, but no file can be created or renamed in the folder. The
    // old file can therefore still be read and compared.
    fs::permissions(profile.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(app->WriteProfileString("Connect", "Host", "next"));
    EXPECT_EQ(ReadWholeFile(profile), before);
    EXPECT_EQ(app->GetProfileString("Connect", "Host").str(), "previous");
}

// Makes every write to a file beyond a few bytes fail as on a full disk.
class FullDisk {
public:
    explicit FullDisk(rlim_t nBytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error, as a full disk would.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limit.rlim_cur = nBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        // The limit is lifted before the signal's old handling returns, so no write can meet the
        // limit with the default action in force.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved {};
    void (*m_savedHandler)(int);
};

TEST_F(ProfileTest, AFullDiskFailsTheWriteAndKeepsThePreviousFile)
{
    ASSERT_TRUE(app->WriteProfileString("Connect", "Host", " previous"));
    const std::string before = ReadWholeFile(profile);
    {
        // The old file has 25 bytes, so writing stops at 125: a new file can be begun but the
        // value of 100,000 characters cannot be finished. The inner block ends the limit before
        // the checks.
        FullDisk full(before.size() + 100);
        EXPECT_FALSE(app->WriteProfileString("Connect", "Host", std::string(100000, 'n').c_str()));
    }
    EXPECT_EQ(ReadWholeFile(profile), before);
    EXPECT_EQ(app->GetProfileString("Connect", "Host").str(), " previous");
    // No half-written temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(profile.parent_path()), fs::directory_iterator()), 1);

    // The failure leaves nothing behind that hinders a later write once there is room again.
    ASSERT_TRUE(app->WriteProfileString("Connect", "Host", " next"));
    EXPECT_EQ(app->GetProfileString("Connect", "Host").str(), " next");
}

} // namespace
