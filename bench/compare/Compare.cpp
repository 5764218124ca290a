// The comparison harness: runs TarnLink and the tools people use instead of
// it (nc, socat, telnet, a plain recv loop, a bare Qt event loop) on the same
// work, one after another in one run on this machine, and prints the figures
// side by side with their ratios, as Markdown.
//
//   tl_compare [--work DIR] [--out FILE]
//
// TARNLINK_BENCH_SCALE (default 1) scales every size, for a quick run;
// TARNLINK_BENCH_RUNS (default 3) is how many times each transfer runs (the
// median is shown). Every peer listens on 127.0.0.1 at a port the system
// picks. Times come from CLOCK_MONOTONIC, which all processes share, so a
// time taken by a peer can be set against one taken by the receiver.

#include "Loopback.h"
#include "Process.h"
#include "ScriptFile.h"
#include "Table.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Times several programs on the same loopback work and turns the results into one Markdown report.
// main works out the sizes and hands them to Harness, whose Run calls the chosen sections one
// after another. A transfer section starts a peer process, reads the port from its first line,
// starts a client for that port and works out a time from the nanosecond stamps in the key=value
// lines printed by the processes. Sections also leave results in Harness's members, which Goals
// reads, so Goals has to run last. A step that could not run carries its reason in a string that
// takes the place of a number in the tables.
const std::string kNc = "nc 127.0.0.1 PORT > /dev/null";
const std::string kKeepNothingLoop = "plain loop of 64 KiB recv calls, keeping nothing";
// Doubles as a key: Receiving finds this row's results by comparing names with it, as it does with
// kNc. The row and the comparison have to go on using the same constant, or the goal against this
// loop turns to "not measured".
const std::string kKeepEveryByteLoop = "plain loop of 64 KiB recv calls into one growing buffer, keeping every byte";

using bench::Fixed;
using bench::Process;
using bench::Table;
using Fields = std::map<std::string, std::string>;

// The limit for one transfer's client, three minutes. The failure notes print it divided by 1000,
// as "no end within 180 s".
constexpr int kTransferTimeoutMs = 180000;
// Bounds the wait for a peer's port line and for Xvfb's display number, and also whole driver runs
// of the short kinds: a handshake, a start-up and the complete series of connects.
constexpr int kStartTimeoutMs = 30000;
// An odd count gives a true middle value: of 5 sorted times, index 5 / 2 = 2 is the third.
constexpr int kStartupRuns = 5;

// The byte and line counts stay 0 until main derives them from scale. Harness keeps its own copy,
// so a change made after it is built has no effect on the run.
struct Settings {
    double scale = 1;
    int runs = 3;
    std::string tools;
    std::string work;
    std::string out;
    std::int64_t floodBytes = 0;
    std::int64_t singleBytes = 0;
    std::int64_t scriptBytes = 0;
    long growthLines = 0;
};

// The order in kPatterns is also the order of the columns: results are stored one per pattern, so
// index 0 means lines, 1 raw and 2 bytes in Receiving and again in Goals. Reordering the array
// would silently move those goals to another pattern.
enum class Pattern { Lines, Raw, Bytes };
constexpr Pattern kPatterns[] = { Pattern::Lines, Pattern::Raw, Pattern::Bytes };

// The word goes to the flood peer as its --pattern argument, so it is part of that program's
// command line and not just a label.
const char* PatternName(Pattern pattern)
{
    switch (pattern) {
    case Pattern::Lines:
        return "lines";
    case Pattern::Raw:
        return "raw";
    case Pattern::Bytes:
        return "bytes";
    }
    // No enumerator gets here; the return covers a value outside the enum.
    return "";
}

// One-byte writes use their own, much smaller size: at scale 1 they send 1,000,000 bytes where the
// other two patterns send 100,000,000.
std::int64_t PatternBytes(const Settings& settings, Pattern pattern)
{
    return pattern == Pattern::Bytes ? settings.singleBytes : settings.floodBytes;
}

// Returns the full path of the first executable match in PATH order, or an empty string. Callers
// take the empty string to mean that the tool is not installed and show that in the tables.
// Without PATH in the environment it searches /usr/bin and then /bin.
std::string FindInPath(const std::string& name)
{
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(path, directory, ':')) {
        std::string candidate = directory + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// An unset or empty variable gives the fallback. Text that is not a number gives 0 from atof, not
// the fallback; main then raises it to its lower limits, so a scale of "abc" runs at 0.001.
double EnvNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

// The key=value fields of every line of a program's output; a later line's
// value wins.
Fields OutputFields(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    Fields fields;
    while (std::getline(lines, line)) {
        // bench::Fields is the function that parses one line; the plain name Fields is the map
        // type declared above. The loop merges the lines' maps into one.
        for (auto& [name, value] : bench::Fields(line))
            fields[name] = value;
    }
    return fields;
}

// A missing field reads as 0, so callers use 0 to mean "not reported": a stamp of 0 is taken for
// an event that did not happen. Use Real where 0 is a possible measurement.
std::int64_t Number(const Fields& fields, const std::string& name)
{
    auto found = fields.find(name);
    return found == fields.end() ? 0 : std::atoll(found->second.c_str());
}

// A missing field reads as NAN, unlike Number's 0. NAN carries through divisions and makes every
// ordered comparison false, so a figure that was not reported cannot pass a goal by accident.
double Real(const Fields& fields, const std::string& name)
{
    auto found = fields.find(name);
    return found == fields.end() ? NAN : std::atof(found->second.c_str());
}

// Peers announce themselves with a line such as "port 40123"; the number starts after the five
// characters of "port ". 0 stands for any other line, including the empty one, and callers report
// it as a peer that did not start.
unsigned short PortFrom(const std::string& line)
{
    return line.rfind("port ", 0) == 0 ? static_cast<unsigned short>(std::atoi(line.c_str() + 5)) : 0;
}

double Mb(double bytes)
{
    return bytes / 1e6;
}

// One measured transfer, or why there is none.
struct Measured {
    // Set after the checks on a run have passed. The time is worked out before those checks, so
    // seconds may hold a meaningless, even negative, value while this is false; test ok before
    // using the figures.
    bool ok = false;
    double seconds = 0;
    // In units of 1,024 bytes: the tables multiply by 1024 and divide by 10^6, so 50,000 here
    // shows as 51.2 MB.
    long peakKb = 0;
    double cpuSeconds = 0;
    Fields fields;
    // With ok false, the reason there is no figure, shown in its place. With ok true, it is empty
    // or tells how many of the runs failed.
    std::string note;
};

// The run with the median time of those that succeeded; a failed run is
// reported instead when every run failed.
Measured Median(std::vector<Measured> runs)
{
    std::vector<Measured> good;
    for (const Measured& run : runs) {
        if (run.ok)
            good.push_back(run);
    }
    // With no success, the first run stands for the group, so its note explains the failure. An
    // empty list gives a default Measured, with ok false and no note; callers then fill in why
    // nothing ran.
    if (good.empty())
        return runs.empty() ? Measured {} : runs.front();
    std::sort(good.begin(), good.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
    // Picks a whole run, so that time, memory, CPU time and fields belong together. For an even
    // number of good runs it is the slower of the middle two: with 4 the index is 2, the third
    // fastest.
    Measured median = good[good.size() / 2];
    // Failures do not spoil the median, but they are reported with it: 2 good runs out of 3 give
    // the note "1 of 3 runs failed".
    if (good.size() < runs.size())
        median.note = std::to_string(runs.size() - good.size()) + " of " + std::to_string(runs.size()) + " runs failed";
    return median;
}

// A virtual X display for the rows that run TarnLink on a real X server.
// It serves only its local socket (no TCP).
class VirtualDisplay {
public:
    // Leaves exactly one of m_display and m_missing filled: the display's name, or the reason
    // there is none. Failure is reported through Missing and not by an exception, so the rest of
    // the comparison can go on without the Xvfb rows.
    VirtualDisplay()
    {
        std::string server = FindInPath("Xvfb");
        if (server.empty()) {
            m_missing = "Xvfb is not installed";
            return;
        }
        Process::Options options;
        // With -displayfd the server chooses a free display number itself and writes it to that
        // descriptor once it is listening. That avoids a clash with displays already running and
        // also serves as the sign that it is ready.
        options.argv = { server, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1920x1080x24" };
        options.captureOutput = false;
        options.showErrors = false;
        // Has to be the same number as the argument after -displayfd, since this is the descriptor
        // on which the answer is read.
        options.extraFd = 3;
        m_server = std::make_unique<Process>(options);
        // An empty line means that no number came within the limit. A reply of "99" becomes the
        // display name ":99".
        std::string number = m_server->ReadExtraLine(kStartTimeoutMs);
        if (number.empty())
            m_missing = "Xvfb did not start";
        else
            m_display = ":" + number;
    }
    // m_server is null when Xvfb was not found, hence the test. The server has to outlive every
    // client on the display, so the object belongs to Harness and ends with it.
    ~VirtualDisplay()
    {
        if (m_server)
            m_server->Terminate();
    }

    const std::string& Display() const { return m_display; }
    const std::string& Missing() const { return m_missing; }

private:
    std::unique_ptr<Process> m_server;
    std::string m_display;
    std::string m_missing;
};

// Where TarnLink runs: Qt's offscreen platform, or the virtual display.
struct Screen {
    // Goes into the row names, as in "TarnLink, offscreen".
    std::string name;
    // Entries of the form NAME=value, passed to the driver with each run on this screen.
    std::vector<std::string> environment;
    // Empty when the screen can be used. Otherwise the reason it cannot, which sections test
    // before they start a driver and print in place of results.
    std::string missing;
};

class Harness {
public:
    // Prepares all that the sections share: the driver's path, private folders, an empty error log
    // and the two screens. A driver that is not there is no fatal error; the reason is copied into
    // both screens, and the rows for the other tools still run.
    explicit Harness(Settings settings)
        : m_settings(std::move(settings))
    {
        m_driver = m_settings.tools + "/tl_tarnlink_drive";
        if (access(m_driver.c_str(), X_OK) != 0)
            m_driverMissing = "the TarnLink driver is not built";
        // A configuration folder inside the work folder, handed over through XDG_CONFIG_HOME,
        // keeps the runs apart from the settings of the user who starts the harness.
        std::filesystem::create_directories(m_settings.work + "/config");
        std::filesystem::create_directories(m_settings.work + "/runtime");
        // The XDG rules want the runtime folder open to its owner alone, and Qt complains about
        // one with other permissions. The call replaces whatever the process's umask left.
        std::filesystem::permissions(m_settings.work + "/runtime", std::filesystem::perms::owner_all);
        // Opened just to empty it, so that DriverFailure does not quote a complaint left by an
        // earlier run of the harness in the same work folder.
        std::ofstream(DriverErrors(), std::ios::trunc);
        std::vector<std::string> common
            = { "XDG_CONFIG_HOME=" + m_settings.work + "/config", "XDG_RUNTIME_DIR=" + m_settings.work + "/runtime" };
        // Both screens start from the same folders and the same driver check; they differ in the
        // Qt platform, and the second also needs a display.
        m_offscreen = { "offscreen", common, m_driverMissing };
        m_offscreen.environment.push_back("QT_QPA_PLATFORM=offscreen");
        m_xvfb = { "Xvfb", common, m_driverMissing };
        m_xvfb.environment.push_back("QT_QPA_PLATFORM=xcb");
        // Xvfb is started just when there is a driver to show on it. Its own failure then becomes
        // the screen's reason, and the sections skip that screen because of it.
        if (m_xvfb.missing.empty()) {
            m_display = std::make_unique<VirtualDisplay>();
            m_xvfb.missing = m_display->Missing();
            m_xvfb.environment.push_back("DISPLAY=" + m_display->Display());
        }
    }

    // Builds the report as heading, sections in table order, then goals. The order matters to more
    // than the reader: ReceivingTls compares itself with the results that Receiving left in
    // m_tarnlinkReceive, and Goals reads the results of nearly all of them.
    std::string Run()
    {
        // Pairs a section's name with the member function that runs it. The name is used for
        // progress messages and for the filter below, so renaming an entry changes which filter
        // texts select it.
        static const std::pair<const char*, std::string (Harness::*)()> kSections[] = {
            { "receiving", &Harness::Receiving },
            { "receiving over TLS", &Harness::ReceivingTls },
            { "TLS handshake", &Harness::Handshake },
            { "an expect at a flood's end", &Harness::ExpectAtTheEnd },
            { "connecting", &Harness::Connecting },
            { "sending", &Harness::Sending },
            { "responsiveness", &Harness::Responsiveness },
            { "a big script, a stalled peer", &Harness::BigScript },
            { "start-up", &Harness::Startup },
            { "growth", &Harness::Growth },
            { "reading the log", &Harness::ReadingTheLog },
        };
        std::string report = Heading();
        // Keeps the sections whose name contains this text; unset or empty keeps them all. The
        // match is a plain substring: "receiving" selects both the plain and the TLS table, while
        // "TLS" selects the TLS table and the handshakes.
        const char* only = std::getenv("TARNLINK_BENCH_ONLY");
        for (const auto& [what, section] : kSections) {
            if (only && *only && std::string(what).find(only) == std::string::npos)
                continue;
            Progress(what);
            report += (this->*section)();
        }
        // Added whichever sections ran. Goals whose section was left out show as "not measured" or
        // are absent.
        report += Goals();
        return report;
    }

private:
    // A row of a receiving table: how to start the program, and how far its exit status counts.
    // The command is a function because the port is known only once that run's peer has started.
    struct Receiver {
        std::string name;
        // The receiver's command for the peer's port and the data bytes, LF
        // not counted, that the peer sends.
        std::function<Process::Options(unsigned short port, std::int64_t payload)> options;
        // Empty when the program can run. MedianOf starts nothing otherwise and puts this text
        // into the row.
        std::string missing;
        bool ours = false; // its status tells whether it worked
        bool driver = false; // it is TarnLink
    };

    struct Goal {
        std::string what;
        std::string measured;
        // Three states: true prints "yes", false prints "NO", and no value, for a goal that was
        // not measured, prints a dash.
        std::optional<bool> met;
    };

    static void Progress(const std::string& what) { std::fprintf(stderr, "tl_compare: %s ...\n", what.c_str()); }

    std::string Tool(const char* name) const { return m_settings.tools + "/" + name; }

    // The driver's command on a screen; what it says on its standard error
    // (the toolkit's chatter, or why it failed) goes to a file of the run.
    Process::Options DriverOptions(const Screen& screen, std::vector<std::string> args) const
    {
        Process::Options options;
        options.argv = { m_driver };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.environment = screen.environment;
        options.errorFile = DriverErrors();
        return options;
    }

    std::string DriverErrors() const { return m_settings.work + "/driver-errors.log"; }

    // Why a driver run failed: its status and its last complaint.
    std::string DriverFailure(const Process::Result& ended) const
    {
        std::ifstream errors(DriverErrors());
        std::string line;
        std::string last;
        while (std::getline(errors, line)) {
            // The prefix separates the driver's own messages from other output in the same file.
            // It is 18 characters long, so 19 also skips the space after the colon. The loop runs
            // to the end of the file because the last complaint is wanted.
            if (line.rfind("tl_tarnlink_drive:", 0) == 0)
                last = line.substr(19);
        }
        std::string text = "failed (status " + std::to_string(ended.status) + ")";
        return last.empty() ? text : text + ": " + last;
    }

    std::string Heading() const
    {
        std::string cpu = "unknown CPU";
        std::ifstream info("/proc/cpuinfo");
        std::string line;
        while (std::getline(info, line)) {
            if (line.rfind("model name", 0) == 0) {
                // The line looks like "model name", a tab, ": " and the name; adding 2 skips the
                // colon and the space. The first processor's entry is enough, and a system without
                // such a line keeps "unknown CPU".
                cpu = line.substr(line.find(':') + 2);
                break;
            }
        }
        utsname system {};
        uname(&system);
        std::string text;
        text += "Measured on " + cpu + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, Linux "
            + system.release + ". Sizes: flood " + Fixed(Mb(m_settings.floodBytes), 0) + " MB, 1-byte writes "
            + Fixed(Mb(m_settings.singleBytes), 1) + " MB, script " + Fixed(Mb(m_settings.scriptBytes), 1)
            + " MB, log growth to " + std::to_string(m_settings.growthLines) + " lines (scale "
            + Fixed(m_settings.scale, 2) + "); each transfer runs " + std::to_string(m_settings.runs)
            + " times (the 1-byte writes once) and the median is shown. MB = 10^6 bytes.\n\n";
        return text;
    }

    // --- Receiving ---------------------------------------------------------

    std::vector<Receiver> Receivers() const
    {
        // The order is fixed at the front: Receiving takes row 0 as the offscreen driver, to which
        // all ratios refer, and row 1 as the one on Xvfb. Later rows may move, since those needed
        // for goals are found by name.
        std::vector<Receiver> receivers;
        // Pointers to members, which the lambdas copy. They stay valid as long as this Harness, so
        // the returned receivers must not outlive it.
        for (const Screen* screen : { &m_offscreen, &m_xvfb }) {
            receivers.push_back({ "TarnLink, " + screen->name,
                [this, screen](unsigned short port, std::int64_t payload) {
                    return DriverOptions(*screen, { "receive", std::to_string(port), std::to_string(payload) });
                },
                screen->missing, true, true });
        }
        // The rows TarnLink is measured against follow; this one only shows
        // how much of TarnLink's time is the framework's.
        receivers.push_back({ "the log's model and view alone, fed by the bare Qt loop (offscreen)",
            [this](unsigned short port, std::int64_t) {
                Process::Options options;
                options.argv = { Tool("tl_view_drain"), std::to_string(port) };
                options.environment = m_offscreen.environment;
                options.errorFile = DriverErrors();
                return options;
            },
            "", true });
        receivers.push_back({ "bare Qt loop, one 1,024-byte recv a notification",
            [this](unsigned short port, std::int64_t) {
                Process::Options options;
                options.argv = { Tool("tl_qt_drain"), std::to_string(port) };
                return options;
            },
            "", true });
        receivers.push_back({ "plain loop of 1,024-byte recv calls",
            [this](unsigned short port, std::int64_t) {
                Process::Options options;
                options.argv = { Tool("tl_recv_loop"), std::to_string(port) };
                return options;
            },
            "", true });
        receivers.push_back({ kKeepNothingLoop,
            [this](unsigned short port, std::int64_t) {
                Process::Options options;
                options.argv = { Tool("tl_recv_loop"), std::to_string(port), "--size", "65536" };
                return options;
            },
            "", true });
        // What any receiver that keeps every byte must do at least: the
        // floor TarnLink's log is measured against.
        receivers.push_back({ kKeepEveryByteLoop,
            [this](unsigned short port, std::int64_t) {
                Process::Options options;
                options.argv = { Tool("tl_recv_loop"), std::to_string(port), "--size", "65536", "--keep" };
                return options;
            },
            "", true });
        // Makes a row for a tool found on PATH. The lambda keeps copies of the path and the
        // argument maker, because it is called after this function has returned. args gives the
        // arguments without the program, which is put in front.
        auto external = [](std::string name, std::string program,
                            std::function<std::vector<std::string>(std::string)> args, bool inputPipe) {
            std::string path = FindInPath(program);
            return Receiver { name,
                [path, args, inputPipe](unsigned short port, std::int64_t) {
                    Process::Options options;
                    options.argv = args(std::to_string(port));
                    options.argv.insert(options.argv.begin(), path);
                    // These tools write the received bytes to their standard output, which nobody
                    // needs here. Capturing it would put the harness's own reading into the time
                    // measured.
                    options.captureOutput = false;
                    options.showErrors = false;
                    options.inputPipe = inputPipe;
                    return options;
                },
                path.empty() ? program + " is not installed" : "", false };
        };
        receivers.push_back(external(
            kNc, "nc",
            [](std::string port) {
                return std::vector<std::string> { "127.0.0.1", port };
            },
            false));
        receivers.push_back(external(
            "socat -u TCP:127.0.0.1:PORT STDOUT > /dev/null", "socat",
            [](std::string port) {
                return std::vector<std::string> { "-u", "TCP:127.0.0.1:" + port, "STDOUT" };
            },
            false));
        // telnet ends when its input ends, so its input stays open.
        receivers.push_back(external(
            "telnet 127.0.0.1 PORT > /dev/null", "telnet",
            [](std::string port) {
                return std::vector<std::string> { "127.0.0.1", port };
            },
            true));
        return receivers;
    }

    // The median of `count` runs, or why the receiver cannot run.
    static Measured MedianOf(const Receiver& receiver, int count, const std::function<Measured()>& once)
    {
        std::vector<Measured> runs;
        // The receiver's reason is part of the loop's condition, so a program that cannot run is
        // not started even once. The list then stays empty and Median returns a result with ok
        // false, into which the reason is written below.
        for (int run = 0; run < count && receiver.missing.empty(); ++run)
            runs.push_back(once());
        Measured median = Median(runs);
        if (!receiver.missing.empty())
            median.note = receiver.missing;
        return median;
    }

    // Starts a new flood peer for this one run and leaves the work to ReceiveFrom. It adds what
    // depends on the pattern: the byte count, the data count, and "start" as the stamp from which
    // the time runs.
    Measured ReceiveOnce(const Receiver& receiver, Pattern pattern) const
    {
        std::int64_t bytes = PatternBytes(m_settings, pattern);
        Process::Options peerOptions;
        peerOptions.argv
            = { Tool("tl_flood_peer"), "--pattern", PatternName(pattern), "--bytes", std::to_string(bytes) };
        // Each 64-byte line holds 63 bytes of data and one LF. Two lines, 128 bytes, give 128 - 2
        // = 126; the default 100,000,000 gives 98,437,500. This relies on main rounding the flood
        // to whole lines.
        std::int64_t payload = pattern == Pattern::Lines ? bytes - bytes / 64 : bytes;
        return ReceiveFrom(peerOptions, "the flood peer", receiver, bytes, payload, "start");
    }

    // One receiver's run against a flood peer that says its port, sends
    // `bytes` and then the times it counted; the time runs from its field
    // `from` to its close.
    Measured ReceiveFrom(const Process::Options& peerOptions, const std::string& peerName, const Receiver& receiver,
        std::int64_t bytes, std::int64_t payload, const char* from) const
    {
        Measured measured;
        Process peer(peerOptions);
        // The port line is also the sign that the peer is listening, so the client is started
        // after it. Starting both at once could have the client connect too early.
        unsigned short port = PortFrom(peer.ReadLine(kStartTimeoutMs));
        if (!port) {
            measured.note = peerName + " did not start";
            return measured;
        }
        // The command is built here because it needs the port the system has just given the peer.
        Process client(receiver.options(port, payload));
        Process::Result ended = client.Wait(kTransferTimeoutMs);
        // The peer needs a moment to see the close and print its stamps. After a client that timed
        // out there is nothing to wait for, so the limit is 0.
        Process::Result peerEnded = peer.Wait(ended.timedOut ? 0 : 10000);
        Fields times = OutputFields(peerEnded.output);
        measured.fields = OutputFields(ended.output);
        measured.peakKb = ended.peakKb;
        measured.cpuSeconds = ended.cpuSeconds;
        // Both stamps come from the peer and are in nanoseconds, so the start-up of the client
        // process is not part of the time.
        measured.seconds = static_cast<double>(Number(times, "closed") - Number(times, from)) / 1e9;
        // The checks go from the most telling cause to the least. A timeout or a failed exit would
        // also leave the peer's count short, and the note should name the cause. The exit status
        // of outside tools is not looked at; for them the peer's byte count decides. A run that
        // passes them all still needs a time above 0.
        if (ended.timedOut)
            measured.note = "no end within " + std::to_string(kTransferTimeoutMs / 1000) + " s";
        else if (receiver.ours && (!ended.exited || ended.status != 0))
            measured.note
                = receiver.driver ? DriverFailure(ended) : "failed (status " + std::to_string(ended.status) + ")";
        else if (Number(times, "early") != 0 || Number(times, "bytes") != bytes)
            measured.note = "closed after " + std::to_string(Number(times, "bytes")) + " bytes";
        else
            measured.ok = measured.seconds > 0;
        return measured;
    }

    // Runs every receiver on every pattern, keeps the rows that Goals needs, and then builds two
    // tables and a list of notes from the same results. Measuring is finished before any table is
    // built, because each ratio needs row 0.
    std::string Receiving()
    {
        std::vector<Receiver> receivers = Receivers();
        std::vector<std::vector<Measured>> results(receivers.size());
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            for (Pattern pattern : kPatterns) {
                // The 1-byte writes are paced by the sender, the same for every
                // receiver, and take long: they run once.
                int count = pattern == Pattern::Bytes ? 1 : m_settings.runs;
                results[i].push_back(MedianOf(receivers[i], count, [&] { return ReceiveOnce(receivers[i], pattern); }));
            }
        }
        // Rows 0 and 1 by position, as Receivers orders them. The whole row of three patterns is
        // kept, since the goals use more than the first.
        m_tarnlinkReceive = results[0];
        m_xvfbReceive = results[1];
        // The two yardsticks are looked up by name, so inserting another receiver between them
        // does no harm.
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            if (receivers[i].name == kKeepEveryByteLoop)
                m_keepReceive = results[i];
            else if (receivers[i].name == kNc)
                m_ncReceive = results[i];
        }

        // A failed run gives NAN, so its missing rate cannot pass for a rate of 0 in the ratios.
        auto rate = [this](const Measured& m, Pattern pattern) {
            return m.ok ? Mb(static_cast<double>(PatternBytes(m_settings, pattern))) / m.seconds : NAN;
        };
        Table table({ "Receiver", "64-byte lines MB/s", "TarnLink ÷ it", "no LF MB/s", "TarnLink ÷ it",
            "1-byte writes MB/s", "TarnLink ÷ it", "peak memory MB (lines)" });
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            std::vector<std::string> row = { receivers[i].name };
            for (std::size_t p = 0; p < 3; ++p) {
                const Measured& m = results[i][p];
                double ours = rate(results[0][p], kPatterns[p]);
                double theirs = rate(m, kPatterns[p]);
                // Slow rates get a second decimal: 0.85 stays 0.85, while 912.34 shows as 912.3. A
                // failed run shows its reason in the rate column and leaves the ratio empty.
                row.push_back(m.ok ? Fixed(theirs, theirs < 10 ? 2 : 1) : m.note);
                row.push_back(m.ok && !std::isnan(ours) ? Fixed(ours / theirs, 2) : "");
            }
            row.push_back(results[i][0].ok ? Fixed(results[i][0].peakKb * 1024 / 1e6, 1) : "");
            table.Add(row);
        }
        Table cpu({ "Receiver", "CPU s, 64-byte lines", "CPU s, no LF", "CPU s, 1-byte writes" });
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            std::vector<std::string> row = { receivers[i].name };
            for (const Measured& m : results[i])
                row.push_back(m.ok ? Fixed(m.cpuSeconds, 3) : "");
            cpu.Add(row);
        }
        std::string notes;
        // A rate cell has no room for a remark, so medians that left out failed runs are listed
        // below the table. Runs without any success are not repeated here; their note is already
        // in the cell.
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            for (const Measured& m : results[i]) {
                if (m.ok && !m.note.empty())
                    notes += "- " + receivers[i].name + ": " + m.note + "\n";
            }
        }
        return "### Receiving\n\nA loopback peer sends and then closes; the time runs from its accepting the "
               "connection "
               "to its seeing the receiver close, which TarnLink does once the last byte is in the log. 64-byte lines "
               "are 63 bytes and an LF; 1-byte writes go out with Nagle's algorithm off. TarnLink ÷ it is TarnLink's "
               "rate "
               "(offscreen) over the row's.\n\n"
            + table.Text() + (notes.empty() ? "" : "\n" + notes)
            + "\nThe receivers' CPU time (user and system) in the same runs; the 1-byte writes are paced by the "
              "sender, so there the CPU time tells more than the rate.\n\n"
            + cpu.Text() + "\n";
    }

    // --- TLS ---------------------------------------------------------------

    // The TLS flood peer writes its authority here; every TLS receiver is
    // told to trust it, so that TarnLink verifies the peer and shows no box.
    std::string TrustFile() const { return m_settings.work + "/tls-authority.pem"; }
    // OpenSSL reads SSL_CERT_FILE for its default trust store, so the same entry serves the driver
    // and the tools and none of them needs an option of its own for it.
    std::string TrustEntry() const { return "SSL_CERT_FILE=" + TrustFile(); }

    // The counterpart of Receivers' helper for tools that speak TLS. args is a plain function
    // pointer, so the lambdas passed in cannot capture anything and receive the port as text.
    Receiver TlsTool(std::string name, std::string program, std::vector<std::string> (*args)(const std::string&)) const
    {
        std::string path = FindInPath(program);
        std::string trust = TrustEntry();
        return Receiver { name,
            [path, args, trust](unsigned short port, std::int64_t) {
                Process::Options options;
                options.argv = args(std::to_string(port));
                options.argv.insert(options.argv.begin(), path);
                options.environment = { trust };
                options.captureOutput = false;
                options.showErrors = false;
                return options;
            },
            path.empty() ? program + " is not installed" : "", false };
    }

    std::vector<Receiver> TlsReceivers() const
    {
        std::vector<Receiver> receivers;
        // A copy, so that the trust entry does not leak into the plain sections. The lambda below
        // captures it by value, because this local is gone when the command is built.
        Screen screen = m_offscreen;
        screen.environment.push_back(TrustEntry());
        receivers.push_back({ "TarnLink over TLS, offscreen",
            [this, screen](unsigned short port, std::int64_t payload) {
                return DriverOptions(screen, { "receive-tls", std::to_string(port), std::to_string(payload) });
            },
            screen.missing, true, true });
        receivers.push_back(
            TlsTool("ncat --ssl --recv-only 127.0.0.1 PORT > /dev/null", "ncat", [](const std::string& port) {
                return std::vector<std::string> { "--ssl", "--recv-only", "127.0.0.1", port };
            }));
        // -quiet keeps session details out of the output and also makes s_client stay on when its
        // own input ends, so that it goes on receiving until the peer is done.
        receivers.push_back(TlsTool(
            "openssl s_client -quiet -connect 127.0.0.1:PORT > /dev/null", "openssl", [](const std::string& port) {
                return std::vector<std::string> { "s_client", "-quiet", "-connect", "127.0.0.1:" + port };
            }));
        receivers.push_back(TlsTool(
            "socat -u OPENSSL:127.0.0.1:PORT,verify=0 STDOUT > /dev/null", "socat", [](const std::string& port) {
                return std::vector<std::string> { "-u", "OPENSSL:127.0.0.1:" + port + ",verify=0", "STDOUT" };
            }));
        return receivers;
    }

    // With a client folder, the peer asks for the client certificate it
    // writes there.
    Process::Options TlsPeerOptions(std::int64_t bytes, const std::string& clientFolder = "") const
    {
        Process::Options options;
        options.argv = { Tool("tl_tls_flood_peer"), "--bytes", std::to_string(bytes), "--trust", TrustFile() };
        // Without a folder the option is left out altogether, and the peer then asks for no client
        // certificate.
        if (!clientFolder.empty())
            options.argv.insert(options.argv.end(), { "--client", clientFolder });
        options.errorFile = DriverErrors();
        return options;
    }
    std::string ClientFolder() const { return m_settings.work + "/tls-client"; }

    // The time runs from the peer's "handshake" stamp where the plain flood uses "start". Process
    // start, connecting and key exchange stay out of the rate; Handshake measures them on their
    // own.
    Measured ReceiveTlsOnce(const Receiver& receiver) const
    {
        std::int64_t bytes = m_settings.floodBytes;
        // From the handshake's end: the rate is that of the data.
        return ReceiveFrom(
            TlsPeerOptions(bytes), "the TLS flood peer", receiver, bytes, bytes - bytes / 64, "handshake");
    }

    std::string ReceivingTls()
    {
        std::vector<Receiver> receivers = TlsReceivers();
        // The vector is filled in the order of TlsReceivers, which Goals relies on: index 0 is the
        // driver and index 1 is ncat.
        m_tlsReceive.clear();
        for (const Receiver& receiver : receivers) {
            m_tlsReceive.push_back(MedianOf(receiver, m_settings.runs, [&] { return ReceiveTlsOnce(receiver); }));
        }
        auto rate = [this](const Measured& m) {
            return m.ok ? Mb(static_cast<double>(m_settings.floodBytes)) / m.seconds : NAN;
        };
        double ours = rate(m_tlsReceive[0]);
        Table table({ "Receiver", "64-byte lines over TLS MB/s", "TarnLink ÷ it", "CPU s", "peak memory MB" });
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            const Measured& m = m_tlsReceive[i];
            double theirs = rate(m);
            table.Add({ receivers[i].name, m.ok ? Fixed(theirs, 1) : m.note,
                m.ok && !std::isnan(ours) ? Fixed(ours / theirs, 2) : "", m.ok ? Fixed(m.cpuSeconds, 3) : "",
                m.ok ? Fixed(m.peakKb * 1024 / 1e6, 1) : "" });
        }
        // The plain result exists when Receiving ran before this section. The two arms of the
        // conditional make this a temporary copy, whose life the reference extends to the end of
        // the function; with no plain run it has ok false and its row is left out.
        const Measured& plain = m_tarnlinkReceive.empty() ? Measured {} : m_tarnlinkReceive[0];
        if (plain.ok) {
            double plainRate = rate(plain);
            table.Add({ "TarnLink over plain TCP, offscreen (this run's receiving table)", Fixed(plainRate, 1),
                !std::isnan(ours) ? Fixed(ours / plainRate, 2) : "", Fixed(plain.cpuSeconds, 3), "" });
        }
        return "### Receiving over TLS\n\nA TLS loopback peer (OpenSSL, TLS 1.3, its certificate from an authority "
               "the receivers are told to trust) sends "
            + Fixed(Mb(m_settings.floodBytes), 0)
            + " MB of 64-byte lines, ends TLS with close_notify and closes; the time runs from its handshake's end "
              "to its seeing the receiver close. TarnLink checks the certificate and logs every line.\n\n"
            + table.Text() + "\n";
    }

    // From the peer's accepting the connection to the client's having TLS:
    // TarnLink's "TLS started" (the command done), s_client's first byte out;
    // with a client certificate the peer asks for, or without.
    double HandshakeOnce(bool tarnlink, bool clientCertificate, std::string& note) const
    {
        // An empty folder name means no client certificate; TlsPeerOptions and the checks below
        // follow from that.
        const std::string folder = clientCertificate ? ClientFolder() : "";
        if (clientCertificate)
            std::filesystem::create_directories(folder);
        // Asks for 0 bytes of flood, since the handshake alone is of interest here.
        Process peer(TlsPeerOptions(0, folder));
        unsigned short port = PortFrom(peer.ReadLine(kStartTimeoutMs));
        if (!port) {
            note = "the TLS flood peer did not start";
            return NAN;
        }
        // The moment the client had TLS, on the clock that the peer's "start" uses. 0 means that
        // it was not reached.
        std::int64_t done = 0;
        if (tarnlink) {
            Screen screen = m_offscreen;
            screen.environment.push_back(TrustEntry());
            // The profile's atomic writes after the connection (host, port)
            // come after "TLS started" but before the command returns: on a
            // RAM disk their flush to disk is not counted.
            if (std::filesystem::is_directory("/dev/shm")) {
                // The process id keeps two harnesses running at the same time apart. Handshake
                // removes the folder after each row of runs.
                std::string config = "/dev/shm/tarnlink-bench-" + std::to_string(getpid());
                std::filesystem::create_directories(config);
                // The old entry is taken out before the new one is added, so that the environment
                // does not name two configuration folders.
                std::erase_if(screen.environment,
                    [](const std::string& entry) { return entry.rfind("XDG_CONFIG_HOME=", 0) == 0; });
                screen.environment.push_back("XDG_CONFIG_HOME=" + config);
            }
            std::vector<std::string> args { "tls-handshake", std::to_string(port) };
            if (clientCertificate)
                args.insert(args.end(), { folder + "/client.crt", folder + "/client.key" });
            Process driver(DriverOptions(screen, args));
            Process::Result ended = driver.Wait(kStartTimeoutMs);
            // The driver reports the moment itself, so the time it needs to finish and exit
            // afterwards does not count.
            done = Number(OutputFields(ended.output), "tls_started");
            if (ended.timedOut || ended.status != 0 || done == 0)
                note = DriverFailure(ended);
        } else {
            Process::Options options;
            options.argv
                = { FindInPath("openssl"), "s_client", "-quiet", "-connect", "127.0.0.1:" + std::to_string(port) };
            if (clientCertificate)
                options.argv.insert(
                    options.argv.end(), { "-cert", folder + "/client.crt", "-key", folder + "/client.key" });
            options.environment = { TrustEntry() };
            options.showErrors = false;
            Process client(options);
            // s_client has no stamp of its own, so the harness takes the time when it has read the
            // line. Anything but a line of exactly "x" counts as a failure, a timeout included.
            if (client.ReadLine(kStartTimeoutMs) == "x")
                done = bench::MonotonicNs();
            else
                note = "s_client printed no byte";
            // The client has done its part once the line is read, and it is ended here so that the
            // peer can finish and print its stamps.
            client.Terminate();
        }
        Fields times = OutputFields(peer.Wait(10000).output);
        // A peer that printed no "start" leaves nothing to subtract. NAN with an empty note is
        // possible here; the caller tests the number and not just the note.
        if (!note.empty() || Number(times, "start") == 0)
            return NAN;
        // Nanoseconds to milliseconds: a difference of 4,500,000 gives 4.5.
        return static_cast<double>(done - Number(times, "start")) / 1e6;
    }

    std::string Handshake()
    {
        constexpr int kRuns = 10;
        const char* names[]
            = { "TarnLink, offscreen: to \"TLS started\" in the log", "openssl s_client -quiet: to its first byte out",
                  "TarnLink with a client certificate: to \"TLS started\" in the log",
                  "openssl s_client -quiet -cert -key: to its first byte out" };
        const std::string openssl = FindInPath("openssl").empty() ? "openssl is not installed" : "";
        // In step with names: even rows are the driver, odd rows openssl, and rows 2 and 3 use a
        // client certificate. The loop derives both flags from the index, so both arrays and the
        // indices in m_handshakeMs have to change together.
        std::string missing[] = { m_offscreen.missing, openssl, m_offscreen.missing, openssl };
        Table table({ "Client", "handshake ms (median of " + std::to_string(kRuns) + ")", "fastest ms", "slowest ms" });
        for (int i = 0; i < 4; ++i) {
            std::vector<double> times;
            std::string note = missing[i];
            // A reason already present stops the loop before its first run, and one set by a
            // failed handshake stops it after that run.
            for (int run = 0; run < kRuns && note.empty(); ++run) {
                double ms = HandshakeOnce(i % 2 == 0, i >= 2, note);
                if (!std::isnan(ms))
                    times.push_back(ms);
            }
            std::sort(times.begin(), times.end());
            std::filesystem::remove_all("/dev/shm/tarnlink-bench-" + std::to_string(getpid()));
            // A median is given only when all ten handshakes worked; index 5 of the sorted ten is
            // the sixth fastest. With even one missing the value is NAN, which Goals reads as not
            // measured.
            m_handshakeMs[i] = times.size() == kRuns ? times[times.size() / 2] : NAN;
            if (times.size() == kRuns)
                table.Add({ names[i], Fixed(m_handshakeMs[i], 2), Fixed(times.front(), 2), Fixed(times.back(), 2) });
            else
                table.Add({ names[i], note.empty() ? "failed" : note, "", "" });
        }
        std::filesystem::remove_all(ClientFolder());
        return "### TLS handshake\n\nFrom the TLS peer's accepting the connection to the client's having TLS: "
               "TarnLink's Make TLS Connection returning with \"TLS started\" (certificate verified) in the log, "
               "and s_client's writing the peer's first byte. Both load OpenSSL's default trust store. TarnLink's "
               "profile is on a RAM disk here: its writes after the connection come after \"TLS started\" and are the "
               "same for a plain connection. In the last two rows the peer asks for a client certificate, which both "
               "load from the same PEM files before they connect (TarnLink through the server's TLS Options).\n\n"
            + table.Text() + "\n";
    }

    // --- Connecting --------------------------------------------------------

    std::string Connecting()
    {
        constexpr int kRuns = 20;
        const std::string title = "### Connecting\n\n";
        if (!m_offscreen.missing.empty())
            return title + m_offscreen.missing + ".\n\n";
        // A single driver process makes all the connects and works out the statistics itself, so
        // the harness just reads fields such as connect_name_median.
        Process driver(DriverOptions(m_offscreen, { "connects", std::to_string(kRuns) }));
        Process::Result ended = driver.Wait(kStartTimeoutMs);
        Fields fields = OutputFields(ended.output);
        if (ended.timedOut || ended.status != 0)
            return title + DriverFailure(ended) + ".\n\n";
        struct Row {
            const char* name;
            const char* key;
        };
        const Row rows[] = {
            { "127.0.0.1, as Connect did before: socket and a blocking connect", "blocking_dotted" },
            { "127.0.0.1, Connect now: watched connect, the event loop free", "connect_dotted" },
            { "localhost, as before: gethostbyname and a blocking connect", "blocking_name" },
            { "localhost, Connect now: getaddrinfo on the resolver's thread, then the connect", "connect_name" },
            { "::1, Connect now", "connect_ipv6" },
        };
        Table table({ "Connect to a loopback listener", "median µs", "fastest µs", "slowest µs" });
        for (const Row& row : rows) {
            double median = Real(fields, std::string(row.key) + "_median");
            // The driver gives no median for a kind it could not try. That row keeps its place
            // with an explanation, and the others are still shown.
            if (std::isnan(median)) {
                table.Add({ row.name, "no IPv6 loopback here", "", "" });
                continue;
            }
            table.Add({ row.name, Fixed(median, 1), Fixed(Real(fields, std::string(row.key) + "_fastest"), 1),
                Fixed(Real(fields, std::string(row.key) + "_slowest"), 1) });
        }
        // Index 0 is the blocking connect and index 1 the watched one; Goals divides the second by
        // the first.
        m_connectUs[0] = Real(fields, "blocking_dotted_median");
        m_connectUs[1] = Real(fields, "connect_dotted_median");
        return title + "The time of Connect alone, " + std::to_string(kRuns)
            + " connects of each kind, taken in turn in one process with the main window up (the \"before\" rows "
              "run the calls Connect made before it stopped blocking the window, through the same sockets library). "
              "A look-up by name now hands over to a thread of the resolver's and back, which costs what the "
              "system takes to wake a waiting thread.\n\n"
            + table.Text() + "\n";
    }

    // --- Sending -----------------------------------------------------------

    Measured SendOnce(const std::string& name, const bench::ScriptFiles& files) const
    {
        // One script or file sent to a new sink peer. The sink decides how it went: it tells how
        // many bytes came, their hash and when the last one arrived, so that senders with very
        // different ways of ending are judged alike.
        Measured measured;
        Process::Options sinkOptions;
        // The sink is told how many bytes to expect, the exact size of what the script puts on the
        // wire.
        sinkOptions.argv = { Tool("tl_sink_peer"), "--expect", std::to_string(files.wireBytes) };
        Process sink(sinkOptions);
        unsigned short port = PortFrom(sink.ReadLine(kStartTimeoutMs));
        if (!port) {
            measured.note = "the sink peer did not start";
            return measured;
        }
        std::string p = std::to_string(port);
        Process::Options options;
        options.showErrors = false;
        options.captureOutput = false;
        if (name == "tarnlink") {
            // Replaces the options set above altogether. The driver's output has to be captured,
            // because the "command" stamp is read from it, and its complaints go to the error log.
            options = DriverOptions(m_offscreen, { "send", p, files.script });
        } else if (name == "nc") {
            options.argv = { FindInPath("nc"), "127.0.0.1", p };
            options.inputFile = files.wire;
        } else if (name == "socat") {
            options.argv = { FindInPath("socat"), "-u", "STDIN", "TCP:127.0.0.1:" + p };
            options.inputFile = files.wire;
        }
        Process sender(options);
        // The sink is waited for first, since it is the one that says when the transfer is over.
        // The sender then has 30 seconds to exit, or none when the sink timed out.
        Process::Result sinkEnded = sink.Wait(kTransferTimeoutMs);
        Process::Result ended = sender.Wait(sinkEnded.timedOut ? 0 : 30000);
        Fields received = OutputFields(sinkEnded.output);
        measured.fields = OutputFields(ended.output);
        // The driver stamps the moment its command was given, which leaves out its start-up. The
        // tools do their work as soon as they run, so for them the start of the process counts.
        std::int64_t start = name == "tarnlink" ? Number(measured.fields, "command") : sender.StartedAt();
        measured.seconds = static_cast<double>(Number(received, "last") - start) / 1e9;
        measured.peakKb = ended.peakKb;
        char hash[32];
        // The sink prints its hash as text, so the expected one is written in the same form: 16
        // lower-case hex digits with leading zeros. The value 0xab, for one, becomes
        // "00000000000000ab".
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(files.wireHash));
        // Count and hash have to agree: the right number of wrong bytes would otherwise pass as a
        // fast transfer. A sink that printed no hash gives an empty string here, which does not
        // match either.
        if (sinkEnded.timedOut || ended.timedOut)
            measured.note = "no end within " + std::to_string(kTransferTimeoutMs / 1000) + " s";
        else if (Number(received, "bytes") != files.wireBytes || received["hash"] != hash)
            measured.note = "the peer got " + std::to_string(Number(received, "bytes")) + " bytes, not the script's "
                + std::to_string(files.wireBytes);
        else if (name == "tarnlink" && ended.status != 0)
            measured.note = DriverFailure(ended);
        else
            measured.ok = measured.seconds > 0;
        return measured;
    }

    // Makes the script and the file of its wire bytes once and feeds them to every sender, so all
    // of them put the same bytes on the wire.
    std::string Sending()
    {
        bench::ScriptFiles files = bench::MakeScript(m_settings.work, m_settings.scriptBytes);
        struct Sender {
            std::string name;
            std::string label;
            std::string missing;
        };
        std::vector<Sender> senders = {
            { "tarnlink", "TarnLink, Open Script (offscreen)", m_offscreen.missing },
            { "nc", "nc 127.0.0.1 PORT < wire-bytes", FindInPath("nc").empty() ? "nc is not installed" : "" },
            { "socat", "socat -u STDIN TCP:127.0.0.1:PORT < wire-bytes",
                FindInPath("socat").empty() ? "socat is not installed" : "" },
        };
        std::vector<Measured> results;
        for (const Sender& sender : senders) {
            std::vector<Measured> runs;
            for (int run = 0; run < m_settings.runs && sender.missing.empty(); ++run)
                runs.push_back(SendOnce(sender.name, files));
            results.push_back(Median(runs));
            if (!sender.missing.empty())
                results.back().note = sender.missing;
        }
        // By position in senders: the driver first, then nc. Goals divides these two times.
        m_tarnlinkSend = results[0];
        m_ncSend = results[1];

        Table table(
            { "Sender", "to the last byte at the peer, ms", "MB/s", "TarnLink's time ÷ its", "peak memory MB" });
        for (std::size_t i = 0; i < senders.size(); ++i) {
            const Measured& m = results[i];
            table.Add({ senders[i].label, m.ok ? Fixed(m.seconds * 1e3, 1) : m.note,
                m.ok ? Fixed(Mb(files.wireBytes) / m.seconds, 1) : "",
                m.ok && results[0].ok ? Fixed(results[0].seconds / m.seconds, 2) : "",
                m.ok ? Fixed(m.peakKb * 1024 / 1e6, 1) : "" });
        }
        std::string extra;
        // The last byte may reach the peer before the command has finished logging, so the
        // command's own duration is given separately, from two stamps the driver took itself.
        if (results[0].ok) {
            double logged
                = static_cast<double>(Number(results[0].fields, "returned") - Number(results[0].fields, "command"));
            extra = "TarnLink's command returned, every line logged, after " + Fixed(logged / 1e6, 1) + " ms.\n";
        }
        return "### Sending a script\n\nA script of " + Fixed(Mb(files.scriptBytes), 1) + " MB (CR LF lines, every "
            + "tenth a ';' comment) puts " + std::to_string(files.lines) + " lines, " + Fixed(Mb(files.wireBytes), 1)
            + " MB, on the wire; nc and socat are fed a file of exactly those bytes, and every sender's bytes at the "
              "peer are checked against it. The time runs from the command (TarnLink: the file dialog answered; the "
              "tools: the process started) to the last byte at the peer.\n\n"
            + table.Text() + "\n" + extra + "\n";
    }

    // --- A big script, a stalled peer ---------------------------------------

    Measured StalledOnce(const bench::ScriptFiles& files) const
    {
        // Runs the script against a peer that accepts and does not read, while the driver posts
        // keys and then the close. seconds is not a transfer time here: it is the delay from the
        // posted close to the peer seeing the connection end.
        Measured measured;
        Process::Options peerOptions;
        // The peer's 60 seconds are matched by a wait of 70 seconds below, so that it can reach
        // its own limit and still print what it saw.
        peerOptions.argv = { Tool("tl_stall_peer"), "--seconds", "60" };
        Process peer(peerOptions);
        unsigned short port = PortFrom(peer.ReadLine(kStartTimeoutMs));
        if (!port) {
            measured.note = "the stall peer did not start";
            return measured;
        }
        Process driver(DriverOptions(m_offscreen, { "stalled", std::to_string(port), files.script }));
        Process::Result ended = driver.Wait(kTransferTimeoutMs);
        Fields seen = OutputFields(peer.Wait(ended.timedOut ? 0 : 70000).output);
        measured.fields = OutputFields(ended.output);
        // Carried over from the peer's output so that one Measured holds both sides of the run. If
        // the peer printed no such field, indexing makes it an empty string, and the key exists
        // all the same for later look-ups.
        measured.fields["reset"] = seen["reset"];
        // One stamp from the driver and one from the peer; they can be subtracted because both
        // processes read the same monotonic clock.
        measured.seconds = static_cast<double>(Number(seen, "closed") - Number(measured.fields, "close_posted")) / 1e9;
        if (ended.timedOut)
            measured.note = "no end within " + std::to_string(kTransferTimeoutMs / 1000) + " s";
        else if (ended.status != 0)
            measured.note = DriverFailure(ended);
        else if (Number(seen, "closed") == 0)
            measured.note = "the peer did not see the connection end";
        else
            measured.ok = Number(measured.fields, "close_posted") > 0;
        return measured;
    }

    std::string BigScript()
    {
        const std::string title = "### A big script, and a peer that stops reading\n\n";
        if (!m_offscreen.missing.empty())
            return title + m_offscreen.missing + ".\n\n";
        // One run each, the two kinds in turn: the memory hardly moves.
        const std::int64_t bytes = static_cast<std::int64_t>(40e6 * m_settings.scale);
        const char* kinds[] = { "without directives", "with one directive (;!timeout 10 first)" };
        Table memory({ "One-byte lines, " + Fixed(Mb(static_cast<double>(bytes)), 1) + " MB, to the sink peer",
            "peak memory MB", "÷ without", "to the last byte at the peer, ms" });
        for (int directive = 0; directive < 2; ++directive) {
            // directive 0 is the plain script and 1 the one with a directive at its start. The
            // results go to the same indices, and index 0 is the base of the ratio in the table
            // and in Goals.
            const bench::ScriptFiles files = bench::MakeOneByteLines(m_settings.work, bytes, directive == 1);
            m_bigScript[directive] = SendOnce("tarnlink", files);
            // Both files hold about 40 MB or more at scale 1 and are made again for the next kind,
            // so they are removed as soon as the send is over.
            std::filesystem::remove(files.script);
            std::filesystem::remove(files.wire);
        }
        for (int directive = 0; directive < 2; ++directive) {
            const Measured& m = m_bigScript[directive];
            memory.Add({ kinds[directive], m.ok ? Fixed(m.peakKb * 1024 / 1e6, 1) : m.note,
                m.ok && m_bigScript[0].ok ? Fixed(static_cast<double>(m.peakKb) / m_bigScript[0].peakKb, 2) : "",
                m.ok ? Fixed(m.seconds * 1e3, 0) : "" });
        }

        const bench::ScriptFiles files = bench::MakeScript(m_settings.work, m_settings.scriptBytes);
        m_stalled = StalledOnce(files);
        Table stalled({ "Open Script to a peer that never reads", "TarnLink, offscreen" });
        const Measured& m = m_stalled;
        // Every row of this table has the one result as its source, so a failed run shows its
        // reason in each row.
        auto cell = [&m](const std::string& value) { return m.ok ? value : m.note; };
        stalled.Add({ "Open Script back in the event loop, ms",
            cell(Fixed(static_cast<double>(Number(m.fields, "returned") - Number(m.fields, "command")) / 1e6, 2)) });
        stalled.Add({ "key presses posted and handled while it waits",
            cell(std::to_string(Number(m.fields, "keys_handled")) + " of "
                + std::to_string(Number(m.fields, "keys"))) });
        stalled.Add({ "key handling delay, 99th percentile ms", cell(Fixed(Real(m.fields, "key_p99_ms"), 2)) });
        stalled.Add({ "key handling delay, worst ms", cell(Fixed(Real(m.fields, "key_max_ms"), 2)) });
        stalled.Add({ "Close Connection to the peer seeing the connection end, ms", cell(Fixed(m.seconds * 1e3, 2)) });
        stalled.Add({ "the end the peer saw", cell(m.fields.at("reset") == "1" ? "a reset" : "an orderly close") });
        return title
            + "A script is read from its file as it goes: the same script of one-byte CR LF lines, with and "
              "without one directive at its start, sent to the sink peer, and the driver's peak memory (the "
              "log of its lines included, the same in both).\n\n"
            + memory.Text()
            + "\nThen the sending table's script to a peer that accepts and never reads: Open Script sends what the "
              "system takes at once and comes back once a send would have to wait; then, while the script waits, key "
              "presses are posted to the input pane every 5 ms for a second, and then Close Connection, timed to the "
              "peer's seeing the connection end without reading a byte.\n\n"
            + stalled.Text() + "\n";
    }

    // --- Responsiveness ----------------------------------------------------

    Measured KeysOnce(const Screen& screen) const
    {
        // Measures the window's answers during a flood: the driver receives, a key is posted at
        // intervals, and the close is asked for halfway. The run is one connection on one screen,
        // and the figures come partly from the driver and partly from the peer.
        Measured measured;
        Process::Options peerOptions;
        peerOptions.argv = { Tool("tl_flood_peer"), "--pattern", "lines", "--bytes", std::to_string(HoldFloodBytes()) };
        Process peer(peerOptions);
        unsigned short port = PortFrom(peer.ReadLine(kStartTimeoutMs));
        if (!port) {
            measured.note = "the flood peer did not start";
            return measured;
        }
        // The second number is the point at which the driver asks for the close: half of the
        // flood, 200 MB of 400 MB at scale 1, so that data is still on its way.
        Process driver(DriverOptions(screen, { "keys", std::to_string(port), std::to_string(HoldFloodBytes() / 2) }));
        Process::Result ended = driver.Wait(kTransferTimeoutMs);
        Fields times = OutputFields(peer.Wait(ended.timedOut ? 0 : 10000).output);
        measured.fields = OutputFields(ended.output);
        // From the close being posted in the driver to the peer seeing it, in seconds.
        measured.seconds = static_cast<double>(Number(times, "closed") - Number(measured.fields, "close_posted")) / 1e9;
        if (ended.timedOut)
            measured.note = "no end within " + std::to_string(kTransferTimeoutMs / 1000) + " s";
        else if (ended.status != 0)
            measured.note = DriverFailure(ended);
        else
            // The peer may have handed all its bytes to the kernel by then;
            // either way it sees the close as soon as it comes.
            measured.ok = Number(measured.fields, "close_posted") > 0
                && Number(times, "closed") >= Number(measured.fields, "close_posted");
        // The checks above leave no note when the stamps are missing or in the wrong order; this
        // gives the table something to show for that case.
        if (!measured.ok && measured.note.empty())
            measured.note = "the peer did not see the close";
        return measured;
    }

    // The flood the window must stay responsive through.
    std::int64_t HoldFloodBytes() const { return 4 * m_settings.floodBytes; }

    // The longest the event loop went without a turn while the whole flood
    // was received, the worst of the runs, in ms.
    double LongestHold(const Screen& screen, std::string& note) const
    {
        const std::int64_t bytes = HoldFloodBytes();
        // Built here and not taken from Receivers, because the screen varies and the flood is four
        // times as long. The lambda refers to screen by reference, which is fine as the receiver
        // does not leave this function.
        const Receiver receiver { "TarnLink, " + screen.name,
            [this, &screen](unsigned short port, std::int64_t payload) {
                return DriverOptions(screen, { "receive", std::to_string(port), std::to_string(payload) });
            },
            screen.missing, true, true };
        double worst = NAN;
        for (int run = 0; run < m_settings.runs && screen.missing.empty(); ++run) {
            Process::Options peerOptions;
            peerOptions.argv = { Tool("tl_flood_peer"), "--pattern", "lines", "--bytes", std::to_string(bytes) };
            Measured m = ReceiveFrom(peerOptions, "the flood peer", receiver, bytes, bytes - bytes / 64, "start");
            // One failed run voids the figure: a worst case taken from the remaining runs might
            // hide the very hold that mattered.
            if (!m.ok) {
                note = m.note;
                return NAN;
            }
            const double ms = Real(m.fields, "longest_hold") / 1e6;
            // worst starts as NAN, so the first run sets it and later ones can only raise it. Runs
            // of 9, 14 and 11 ms give 14.
            worst = std::isnan(worst) ? ms : std::max(worst, ms);
        }
        // After good runs this sets the note to empty; on a screen that cannot be used the loop
        // did not run, and NAN goes back with the reason.
        note = screen.missing;
        return worst;
    }

    std::string Responsiveness()
    {
        std::vector<Measured> results;
        std::vector<std::string> holdNotes;
        m_longestHoldMs.clear();
        for (const Screen* screen : { &m_offscreen, &m_xvfb }) {
            Measured m;
            if (screen->missing.empty())
                m = KeysOnce(*screen);
            else
                m.note = screen->missing;
            results.push_back(m);
            // The string has to exist before the next line, which passes a reference to it for
            // LongestHold to fill in. holdNotes and m_longestHoldMs so grow in step, one entry a
            // screen.
            holdNotes.emplace_back();
            m_longestHoldMs.push_back(LongestHold(*screen, holdNotes.back()));
        }
        m_keys = results;
        Table table({ "During the 64-byte-line flood", "TarnLink, offscreen", "TarnLink, Xvfb" });
        // Adds one labelled row with a cell for each screen. value is called just for runs that
        // succeeded; the others show their note.
        auto row = [&](const std::string& label, const std::function<std::string(const Measured&)>& value) {
            std::vector<std::string> cells = { label };
            for (const Measured& m : results)
                cells.push_back(m.ok ? value(m) : m.note);
            table.Add(cells);
        };
        row("key presses posted and handled", [](const Measured& m) {
            return std::to_string(Number(m.fields, "keys_handled")) + " of " + std::to_string(Number(m.fields, "keys"));
        });
        row("key handling delay, median ms",
            [](const Measured& m) { return Fixed(Real(m.fields, "key_median_ms"), 2); });
        row("key handling delay, 99th percentile ms",
            [](const Measured& m) { return Fixed(Real(m.fields, "key_p99_ms"), 2); });
        row("key handling delay, worst ms", [](const Measured& m) { return Fixed(Real(m.fields, "key_max_ms"), 2); });
        row("Close Connection to the peer seeing the close, ms",
            [](const Measured& m) { return Fixed(m.seconds * 1e3, 2); });
        std::vector<std::string> hold
            = { "longest the event loop was held while the whole flood was received, ms (worst of "
                  + std::to_string(m_settings.runs) + " runs)" };
        for (std::size_t i = 0; i < m_longestHoldMs.size(); ++i)
            hold.push_back(std::isnan(m_longestHoldMs[i]) ? holdNotes[i] : Fixed(m_longestHoldMs[i], 1));
        table.Add(hold);
        return "### Responsiveness\n\nWhile the peer floods " + Fixed(Mb(static_cast<double>(HoldFloodBytes())), 0)
            + " MB of 64-byte lines, another thread posts a key press to the input pane every 5 ms, each stamped "
              "with the time it was posted; the delay runs to the pane's handling of it (its text changing). Once "
              "half the flood is in the log, Close Connection is posted the same way, and the time runs to the "
              "peer's seeing the connection end. In runs of their own the whole flood is received, and a timer of "
              "1 ms tells the longest time the event loop went without a turn.\n\n"
            + table.Text() + "\n";
    }

    // --- Start-up ----------------------------------------------------------

    std::string Startup()
    {
        // Index 0 is the offscreen platform and 1 is Xvfb, in these three vectors as in screens.
        std::vector<std::vector<double>> starts(2);
        std::vector<std::vector<double>> idles(2);
        std::vector<std::string> notes(2);
        const Screen* screens[] = { &m_offscreen, &m_xvfb };
        for (int s = 0; s < 2; ++s) {
            notes[s] = screens[s]->missing;
            for (int run = 0; run < kStartupRuns && notes[s].empty(); ++run) {
                Process driver(DriverOptions(*screens[s], { "startup" }));
                Process::Result ended = driver.Wait(kStartTimeoutMs);
                Fields fields = OutputFields(ended.output);
                // "shown" is the time stamp of the window's first display; 0 means that it was not
                // printed, and there is nothing to measure.
                if (ended.timedOut || ended.status != 0 || !Number(fields, "shown")) {
                    notes[s] = DriverFailure(ended);
                    break;
                }
                // Includes the loading of the program and its libraries, because the harness's
                // stamp from starting the process is the beginning.
                starts[s].push_back(static_cast<double>(Number(fields, "shown") - driver.StartedAt()) / 1e6);
                idles[s].push_back(static_cast<double>(Number(fields, "idle_kb")) * 1024 / 1e6);
            }
        }
        // Takes the values by copy, since sorting must not disturb the caller's list. An empty
        // list gives NAN, which keeps the start-up goals at "not measured".
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values.empty() ? NAN : values[values.size() / 2];
        };
        m_startMs = median(starts[0]);
        m_idleMb = median(idles[0]);
        Table table({ "Start-up", "TarnLink, offscreen", "TarnLink, Xvfb" });
        table.Add({ "process start to main window shown, ms (median of " + std::to_string(kStartupRuns) + ")",
            notes[0].empty() ? Fixed(median(starts[0]), 1) : notes[0],
            notes[1].empty() ? Fixed(median(starts[1]), 1) : notes[1] });
        table.Add({ "idle window's resident memory, MB", notes[0].empty() ? Fixed(median(idles[0]), 1) : notes[0],
            notes[1].empty() ? Fixed(median(idles[1]), 1) : notes[1] });
        return "### Start-up\n\nFrom the harness starting the process to the main window shown (its first paint "
               "done), and the process's resident memory then, with the window idle.\n\n"
            + table.Text() + "\n";
    }

    // --- Growth ------------------------------------------------------------

    std::string Growth()
    {
        if (!m_offscreen.missing.empty())
            return "### Growth of the log\n\n" + m_offscreen.missing + ".\n\n";
        Process driver(DriverOptions(m_offscreen, { "growth", std::to_string(m_settings.growthLines) }));
        Process::Result ended = driver.Wait(10 * 60 * 1000);
        Table table({ "lines in the log", "log MB", "µs per line", "memory beyond idle per log byte" });
        std::istringstream lines(ended.output);
        std::string line;
        while (std::getline(lines, line)) {
            // The driver prints one such line for each size it reaches; other output is passed
            // over. Sizes reached before a failure therefore stay in the table.
            if (line.rfind("growth ", 0) != 0)
                continue;
            Fields f = bench::Fields(line);
            // Memory beyond the idle window divided by the size of the log: 130 MB more for a log
            // of 100 MB gives 1.3.
            double perByte = Real(f, "beyond_idle_bytes") / Real(f, "log_bytes");
            table.Add({ f["lines"], Fixed(Mb(Real(f, "log_bytes")), 1), Fixed(Real(f, "us_per_line"), 3),
                Fixed(perByte, 2) });
            // The pair is the cost per line and the memory per byte, and the line count goes to
            // m_growthLines at the same index. The two have to be filled together, because Goals
            // finds its starting size in one and reads the cost from the other.
            m_growth.push_back({ Real(f, "us_per_line"), perByte });
            m_growthLines.push_back(f["lines"]);
        }
        if (ended.timedOut || ended.status != 0)
            table.Add({ DriverFailure(ended) });
        return "### Growth of the log\n\nLines of 63 bytes appended to the log as a flood of them is received (sixteen "
               "lines with their CR LF in one append, as one 1,024-byte read brings them), the display catching up as "
               "the event loop runs between appends; the cost per line is that of the last tenth of "
               "the "
               "lines before each size (at least 10,000), display included.\n\n"
            + table.Text() + "\n";
    }

    // --- Reading the log ---------------------------------------------------

    std::string ReadingTheLog()
    {
        const std::string title = "### Reading the log\n\n";
        if (!m_offscreen.missing.empty())
            return title + m_offscreen.missing + ".\n\n";
        // The same flood with the log shown plainly and with every display
        // choice on, one after the other, run by run.
        auto display = [this](const char* choice) {
            // Makes a receiver that differs from the others only in one environment variable,
            // through which the driver learns what the log is to show. choice is a string literal,
            // so keeping the pointer is enough.
            return Receiver { std::string("TarnLink, offscreen, ") + choice,
                [this, choice](unsigned short port, std::int64_t payload) {
                    Process::Options options
                        = DriverOptions(m_offscreen, { "receive", std::to_string(port), std::to_string(payload) });
                    options.environment.push_back(std::string("TARNLINK_DRIVE_DISPLAY=") + choice);
                    return options;
                },
                "", true, true };
        };
        const Receiver receivers[] = { display("plain"), display("margin"), display("all") };
        std::vector<Measured> runs[3];
        // The outer loop goes over the runs, so the three displays take turns and a slow spell of
        // the machine falls on all of them and not on one.
        for (int run = 0; run < m_settings.runs; ++run) {
            for (int i = 0; i < 3; ++i)
                runs[i].push_back(ReceiveOnce(receivers[i], Pattern::Lines));
        }
        const Measured plain = Median(runs[0]);
        const Measured margin = Median(runs[1]);
        const Measured all = Median(runs[2]);
        auto rate = [this](const Measured& m) {
            return m.ok ? Mb(static_cast<double>(PatternBytes(m_settings, Pattern::Lines))) / m.seconds : NAN;
        };
        Table receiving({ "Receiving 64-byte lines", "MB/s", "÷ plain" });
        receiving.Add({ "no kinds, margin or arrival times", plain.ok ? Fixed(rate(plain), 1) : plain.note, "1.00" });
        // Becomes NAN when either run failed, because rate gives NAN for it. The cell is then left
        // empty, and so is the verdict in the goals below.
        const double ratio = rate(margin) / rate(plain);
        receiving.Add({ "kinds and arrival times in the margin", margin.ok ? Fixed(rate(margin), 1) : margin.note,
            plain.ok && margin.ok ? Fixed(ratio, 2) : "" });
        receiving.Add({ "kinds, arrival times and control marks", all.ok ? Fixed(rate(all), 1) : all.note,
            plain.ok && all.ok ? Fixed(rate(all) / rate(plain), 2) : "" });

        Process driver(DriverOptions(m_offscreen, { "reading", std::to_string(m_settings.growthLines) }));
        Process::Result ended = driver.Wait(10 * 60 * 1000);
        Fields log, found[2], scroll, reader;
        std::istringstream lines(ended.output);
        for (std::string line; std::getline(lines, line);) {
            // The first word tells what a line reports. The kinds are kept in separate maps, since
            // different lines may use the same field names; the search comes twice, so its
            // match_case of 0 or 1 is the index.
            if (line.rfind("reading ", 0) == 0)
                log = bench::Fields(line);
            else if (line.rfind("find ", 0) == 0)
                found[Number(bench::Fields(line), "match_case")] = bench::Fields(line);
            else if (line.rfind("scroll ", 0) == 0)
                scroll = bench::Fields(line);
            else if (line.rfind("screenreader ", 0) == 0)
                reader = bench::Fields(line);
        }
        Table reading({ "In a log of " + std::to_string(m_settings.growthLines) + " lines ("
                + Fixed(Mb(Real(log, "log_bytes")), 0) + " MB), every display choice on",
            "measured", "goal", "met" });
        // Adds a row with its limit and verdict. The limit itself counts as met in both
        // directions: 16 ms passes "<= 16 ms", and a ratio of 0.90 passes ">= 0.90". A value of
        // NAN gives an empty verdict, because comparing it would print "NO" for something that was
        // not measured.
        auto goal = [&](const std::string& what, double value, int digits, const std::string& unit, double limit,
                        bool atLeast = false) {
            bool met = atLeast ? value >= limit : value <= limit;
            reading.Add({ what, Fixed(value, digits) + unit, (atLeast ? ">= " : "<= ") + Fixed(limit, digits) + unit,
                std::isnan(value) ? ""
                    : met         ? "yes"
                                  : "NO" });
        };
        goal("receiving with kinds and arrival times in the margin ÷ shown plainly", ratio, 2, "", 0.9, true);
        // Goes down from 1, so that the rows with matching case come first. The driver's stamps
        // are in nanoseconds: dividing by 1e9 gives seconds for the searches, by 1e6 milliseconds
        // for the wait.
        for (int matchCase = 1; matchCase >= 0; --matchCase) {
            const char* how = matchCase ? " (match case)" : " (any case)";
            goal(std::string("find the last line") + how, Real(found[matchCase], "found") / 1e9, 3, " s", 1);
            goal(std::string("find a text not there") + how, Real(found[matchCase], "notfound") / 1e9, 3, " s", 1);
            goal(std::string("longest wait of the event loop while finding") + how,
                Real(found[matchCase], "longest_stall") / 1e6, 1, " ms", 16);
        }
        goal("scroll to a random place and repaint, mean", Real(scroll, "mean") / 1e6, 2, " ms", 16);
        goal("scroll to a random place and repaint, worst", Real(scroll, "worst") / 1e6, 2, " ms", 16);
        goal("memory beyond the idle window per log byte", Real(log, "beyond_idle_bytes") / Real(log, "log_bytes"), 2,
            "", 1.5);
        goal("arrival times per appended piece", Real(log, "times_bytes") / Real(log, "pieces"), 2, " bytes", 8);
        goal("a screen reader's line, word or character in the middle, worst", Real(reader, "middle_worst") / 1e6, 3,
            " ms", 5);
        goal("the same at 200 random places, worst", Real(reader, "worst") / 1e6, 3, " ms", 5);
        reading.Add({ "counting where the log's characters lie from nothing (once, between events, when a screen "
                      "reader starts)",
            Fixed(Real(reader, "index") / 1e6, 1) + " ms", "", "" });
        if (ended.timedOut || ended.status != 0)
            reading.Add({ DriverFailure(ended) });
        return title
            + "The flood of the receiving table, shown plainly, with kinds and arrival times in the margin, and "
              "with control marks as well, each run in turn; "
              "then a log of lines of 63 bytes appended as a flood of them is received (sixteen in one append), "
              "with kinds, arrival times and control marks shown, searched through the find bar from its start "
              "(the text of the last line, and a text that is not there) and scrolled to 200 random places, the "
              "matches of a search highlighted; then read as a screen reader reads it, through its accessible "
              "text (the line, word and character at, before and after the middle and 200 random places).\n\n"
            + receiving.Text() + "\n" + reading.Text() + "\n";
    }

    // --- An expect at the end of a flood ----------------------------------

    // The flood of 64-byte lines with a last line to wait for, received
    // plainly or with a script that waits for that line from the start.
    Measured ExpectOnce(bool expect) const
    {
        // Used twice, as the line the peer sends last and as the text the script waits for, so the
        // two cannot drift apart.
        static const std::string kTail = "END OF FLOOD";
        Measured measured;
        const std::int64_t bytes = m_settings.floodBytes;
        Process::Options peerOptions;
        peerOptions.argv = { Tool("tl_flood_peer"), "--pattern", "lines", "--bytes", std::to_string(bytes), "--tail",
            kTail, "--after", "GO\r\n" };
        Process peer(peerOptions);
        unsigned short port = PortFrom(peer.ReadLine(kStartTimeoutMs));
        if (!port) {
            measured.note = "the flood peer did not start";
            return measured;
        }
        // The flood's data without the LFs, plus the 12 characters of the last line: at scale 1
        // that is 98,437,500 + 12 = 98,437,512.
        const std::string payload = std::to_string(bytes - bytes / 64 + static_cast<std::int64_t>(kTail.size()));
        // Both kinds of run use the same driver command with the same port and payload. The text
        // to wait for, added at the end, is the sole difference, so the ratio of the two times
        // shows what the waiting costs.
        std::vector<std::string> args = { "expect", std::to_string(port), payload };
        if (expect)
            args.push_back(kTail);
        Process client(DriverOptions(m_offscreen, args));
        Process::Result ended = client.Wait(kTransferTimeoutMs);
        Process::Result peerEnded = peer.Wait(ended.timedOut ? 0 : 10000);
        Fields times = OutputFields(peerEnded.output);
        measured.fields = OutputFields(ended.output);
        measured.peakKb = ended.peakKb;
        measured.cpuSeconds = ended.cpuSeconds;
        measured.seconds = static_cast<double>(Number(times, "closed") - Number(times, "start")) / 1e9;
        if (ended.timedOut)
            measured.note = "no end within " + std::to_string(kTransferTimeoutMs / 1000) + " s";
        else if (!ended.exited || ended.status != 0)
            measured.note = DriverFailure(ended);
        else if (Number(times, "early") != 0)
            measured.note = "closed early";
        else
            measured.ok = measured.seconds > 0;
        return measured;
    }

    std::string ExpectAtTheEnd()
    {
        if (!m_offscreen.missing.empty())
            return "";
        // Taken in turns, so that both see the machine alike, and more
        // often than the other transfers: the goal is a ratio of two rates,
        // each of which varies from run to run on a shared machine.
        const int runs = std::max(m_settings.runs, 7);
        // Pairs of runs, one without and one with the waiting script. At seven runs, Median takes
        // the fourth fastest of each when none failed.
        std::vector<Measured> plain, waiting;
        for (int run = 0; run < runs; ++run) {
            plain.push_back(ExpectOnce(false));
            waiting.push_back(ExpectOnce(true));
        }
        m_floodPlain = Median(plain);
        m_floodExpect = Median(waiting);
        auto rate = [this](const Measured& m) {
            return m.ok ? Fixed(Mb(static_cast<double>(m_settings.floodBytes)) / m.seconds, 1) : m.note;
        };
        auto cpu = [](const Measured& m) { return m.ok ? Fixed(m.cpuSeconds, 3) : std::string(); };
        Table table({ "TarnLink, offscreen", "64-byte lines MB/s", "time ÷ without", "CPU s" });
        table.Add({ "the flood and its last line, received", rate(m_floodPlain), "1.00", cpu(m_floodPlain) });
        table.Add({ "the same, a script's ;!expect waiting for the last line from the start", rate(m_floodExpect),
            m_floodPlain.ok && m_floodExpect.ok ? Fixed(m_floodExpect.seconds / m_floodPlain.seconds, 2) : "",
            cpu(m_floodExpect) });
        return "### A script waiting at the end of a flood\n\nThe flood peer sends "
            + Fixed(Mb(m_settings.floodBytes), 0)
            + " MB of 64-byte lines and then a line \"END OF FLOOD\", and closes; it begins once a script has "
              "sent it the line GO, and the time runs from there to its seeing TarnLink close. In the second row "
              "the script goes on with one ;!expect for the flood's last line: every byte of the flood passes its "
              "search, each once. The two rows take turns, "
            + std::to_string(runs) + " runs each; the medians.\n\n" + table.Text() + "\n";
    }

    // --- Goals -------------------------------------------------------------

    std::string Goals() const
    {
        // Measures nothing itself: it reads the results the sections left in the members and
        // compares them with fixed limits. It has to cope with sections that were left out, so it
        // tests for empty vectors, ok and NAN before each use.
        std::vector<Goal> goals;
        auto rate = [this](const Measured& m) { return Mb(static_cast<double>(m_settings.floodBytes)) / m.seconds; };
        // TarnLink's rate over another's, at least limit.
        auto atLeast = [&](const std::string& what, const std::vector<Measured>& ours,
                           const std::vector<Measured>& theirs, std::size_t pattern, double limit) {
            // The vectors are empty when their section did not run, so the size is tested before
            // the index. pattern is an index in the order of kPatterns.
            if (ours.size() > pattern && theirs.size() > pattern && ours[pattern].ok && theirs[pattern].ok) {
                double ratio = rate(ours[pattern]) / rate(theirs[pattern]);
                goals.push_back({ what, Fixed(ratio, 2), ratio >= limit });
            } else {
                goals.push_back({ what, "not measured", {} });
            }
        };
        // An empty result stands in when the receiving section did not run; its ok is false, and
        // the goals that need it are left out.
        const Measured& lines = m_tarnlinkReceive.empty() ? Measured {} : m_tarnlinkReceive[0];
        atLeast("receiving 64-byte lines at least 0.6 of nc (offscreen)", m_tarnlinkReceive, m_ncReceive, 0, 0.6);
        atLeast("receiving without LF at least 0.7 of nc (offscreen)", m_tarnlinkReceive, m_ncReceive, 1, 0.7);
        atLeast("receiving 64-byte lines on Xvfb at least 0.55 of nc", m_xvfbReceive, m_ncReceive, 0, 0.55);
        atLeast("receiving 64-byte lines at least 0.9 of the 64 KiB loop that keeps every byte (offscreen)",
            m_tarnlinkReceive, m_keepReceive, 0, 0.9);
        if (m_tarnlinkSend.ok && m_ncSend.ok) {
            // A ratio of times and not of rates, so lower is better: 120 ms against 100 ms gives
            // 1.20 and meets the limit of 1.25.
            double ratio = m_tarnlinkSend.seconds / m_ncSend.seconds;
            goals.push_back(
                { "sending the script within 1.25 times nc's time", Fixed(ratio, 2) + " times", ratio <= 1.25 });
        } else {
            goals.push_back({ "sending the script within 1.25 times nc's time", "not measured", {} });
        }
        const char* screens[] = { "offscreen", "Xvfb" };
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            const Measured& m = m_keys[i];
            if (!m.ok) {
                goals.push_back({ std::string("key delay and close during a flood (") + screens[i] + ")", m.note, {} });
                continue;
            }
            double p99 = Real(m.fields, "key_p99_ms");
            // A short delay is no success if keys went missing, so the first goal needs both: the
            // 99th percentile under 10 ms and as many keys handled as posted.
            bool allHandled = Number(m.fields, "keys_handled") == Number(m.fields, "keys");
            goals.push_back({ std::string("key handling delay under 10 ms at the 99th percentile (") + screens[i] + ")",
                Fixed(p99, 2) + " ms" + (allHandled ? "" : ", keys lost"), p99 < 10 && allHandled });
            goals.push_back({ std::string("Close Connection seen by the peer within 100 ms (") + screens[i] + ")",
                Fixed(m.seconds * 1e3, 2) + " ms", m.seconds < 0.1 });
        }
        for (std::size_t i = 0; i < m_longestHoldMs.size(); ++i) {
            const std::string what = std::string("the event loop never held longer than 16 ms during a ")
                + Fixed(Mb(static_cast<double>(HoldFloodBytes())), 0) + " MB flood (" + screens[i] + ")";
            if (std::isnan(m_longestHoldMs[i]))
                goals.push_back({ what, "not measured", {} });
            else
                goals.push_back({ what, Fixed(m_longestHoldMs[i], 1) + " ms", m_longestHoldMs[i] <= 16 });
        }
        if (!std::isnan(m_startMs)) {
            goals.push_back(
                { "start-up to window under 300 ms (offscreen)", Fixed(m_startMs, 1) + " ms", m_startMs < 300 });
            goals.push_back({ "idle memory under 60 MB", Fixed(m_idleMb, 1) + " MB", m_idleMb < 60 });
        } else {
            goals.push_back({ "start-up to window under 300 ms, idle memory under 60 MB", "not measured", {} });
        }
        if (lines.ok && Number(lines.fields, "log_bytes") > 0) {
            // The flood's peak less the idle window, in units of 1,024 bytes, over the log's
            // bytes. A rise from 50,000 to 150,000 with a log of 100,000,000 bytes gives 100,000 *
            // 1024 / 100,000,000 = 1.02.
            double perByte = static_cast<double>(Number(lines.fields, "peak_kb") - Number(lines.fields, "idle_kb"))
                * 1024 / static_cast<double>(Number(lines.fields, "log_bytes"));
            goals.push_back({ "under 1.5 bytes of memory per byte of log beyond the idle window (the flood's peak)",
                Fixed(perByte, 2), perByte < 1.5 });
        }
        if (!m_growth.empty()) {
            // From 10^6 lines on, or from the smallest size when the run
            // stops short of it: at the smallest sizes the allocator's fixed
            // costs outweigh the log.
            std::size_t from = 0;
            // The last size is left out of the search, so that it is not compared with itself.
            // With sizes up to 10,000,000 the base is 1,000,000; when 1,000,000 is the largest,
            // the base stays the first size.
            for (std::size_t i = 0; i + 1 < m_growthLines.size(); ++i) {
                if (m_growthLines[i] == "1000000")
                    from = i;
            }
            double first = m_growth[from].first;
            // The cost at the largest size reached over that at the base: 0.9 µs against 0.75 µs
            // gives 1.20, within 1.5.
            double last = m_growth.back().first;
            double perByte = m_growth.back().second;
            goals.push_back({ "cost per line flat as the log grows (largest size ÷ " + GrowthLabel(from)
                    + " lines, at most 1.5; 10^8 lines in scripts/floods)",
                Fixed(last / first, 2), last / first <= 1.5 });
            goals.push_back({ "under 1.5 bytes of memory per byte of log beyond idle, at the largest size",
                Fixed(perByte, 2), perByte < 1.5 });
        }
        auto tlsRate = [this](const Measured& m) { return Mb(static_cast<double>(m_settings.floodBytes)) / m.seconds; };
        // More than one entry is needed because index 1, ncat, is the yardstick. If ncat is not
        // installed its ok is false and the goal shows as not measured.
        if (m_tlsReceive.size() > 1 && m_tlsReceive[0].ok && m_tlsReceive[1].ok) {
            double ratio = tlsRate(m_tlsReceive[0]) / tlsRate(m_tlsReceive[1]);
            goals.push_back(
                { "receiving 64-byte lines over TLS at least 0.8 of ncat --ssl", Fixed(ratio, 2), ratio >= 0.8 });
        } else {
            goals.push_back({ "receiving 64-byte lines over TLS at least 0.8 of ncat --ssl", "not measured", {} });
        }
        if (!m_tlsReceive.empty() && m_tlsReceive[0].ok && lines.ok) {
            double ratio = tlsRate(m_tlsReceive[0]) / rate(lines);
            goals.push_back({ "receiving 64-byte lines over TLS at least 0.8 of TarnLink's plain rate", Fixed(ratio, 2),
                ratio >= 0.8 });
        }
        if (!std::isnan(m_handshakeMs[0]) && !std::isnan(m_handshakeMs[1]))
            goals.push_back({ "handshake to \"TLS started\" no slower than s_client to its first byte (medians)",
                Fixed(m_handshakeMs[0], 2) + " ms vs " + Fixed(m_handshakeMs[1], 2) + " ms",
                m_handshakeMs[0] <= m_handshakeMs[1] });
        if (!std::isnan(m_handshakeMs[2]) && !std::isnan(m_handshakeMs[3]))
            goals.push_back({ "the same with a client certificate, against s_client -cert -key (medians)",
                Fixed(m_handshakeMs[2], 2) + " ms vs " + Fixed(m_handshakeMs[3], 2) + " ms",
                m_handshakeMs[2] <= m_handshakeMs[3] });
        else
            goals.push_back(
                { "handshake to \"TLS started\" no slower than s_client to its first byte", "not measured", {} });
        if (m_floodPlain.ok && m_floodExpect.ok) {
            double ratio = m_floodExpect.seconds / m_floodPlain.seconds;
            goals.push_back({ "an expect at the end of the flood costs at most 1.1 times the flood without it",
                Fixed(ratio, 2) + " times", ratio <= 1.1 });
        } else {
            goals.push_back({ "an expect at the end of the flood costs at most 1.1 times the flood without it",
                "not measured", {} });
        }
        if (!std::isnan(m_connectUs[0]) && !std::isnan(m_connectUs[1])) {
            // Medians of a few tens of microseconds move by a tenth from run to run.
            double ratio = m_connectUs[1] / m_connectUs[0];
            goals.push_back({ "connecting to 127.0.0.1 costs no more than before (medians, within a tenth)",
                Fixed(m_connectUs[1], 1) + " µs vs " + Fixed(m_connectUs[0], 1) + " µs", ratio <= 1.1 });
        } else {
            goals.push_back({ "connecting to 127.0.0.1 costs no more than before", "not measured", {} });
        }
        // Needs both kinds. When one is missing the goal is left out of the table, without a row
        // that says so.
        if (m_bigScript[0].ok && m_bigScript[1].ok) {
            const double ratio = static_cast<double>(m_bigScript[1].peakKb) / m_bigScript[0].peakKb;
            goals.push_back({ "a big script of one-byte lines with a directive within 1.5 times the peak memory of "
                              "the same without",
                Fixed(ratio, 2) + " times", ratio <= 1.5 });
        }
        // These goals come from the one stalled run; when it failed or did not take place they are
        // left out.
        if (m_stalled.ok) {
            goals.push_back({ "Close Connection during a stalled script seen by the peer within 100 ms (offscreen)",
                Fixed(m_stalled.seconds * 1e3, 2) + " ms", m_stalled.seconds <= 0.1 });
            goals.push_back({ "the peer of a stalled script sees a reset",
                m_stalled.fields.at("reset") == "1" ? "yes" : "no", m_stalled.fields.at("reset") == "1" });
            const double p99 = Real(m_stalled.fields, "key_p99_ms");
            goals.push_back({ "key handling delay under 50 ms at the 99th percentile during a stalled script",
                Fixed(p99, 2) + " ms", p99 < 50 });
        }
        Table table({ "Goal", "measured", "met" });
        for (const Goal& goal : goals)
            table.Add({ goal.what, goal.measured, goal.met ? (*goal.met ? "yes" : "NO") : "—" });
        return "### Goals\n\n" + table.Text();
    }

    // Has to stay ahead of the other members that the constructor derives from it, such as
    // m_driver.
    Settings m_settings;
    std::string m_driver;
    std::string m_driverMissing;
    Screen m_offscreen;
    Screen m_xvfb;
    // Keeps Xvfb alive for as long as the harness; null when the driver is missing. The display
    // name inside m_xvfb's environment is useless once this is gone.
    std::unique_ptr<VirtualDisplay> m_display;

    // One entry per pattern, in the order of kPatterns, for this and the next three. Empty until
    // Receiving has run.
    std::vector<Measured> m_tarnlinkReceive;
    std::vector<Measured> m_xvfbReceive;
    std::vector<Measured> m_ncReceive;
    std::vector<Measured> m_keepReceive;
    std::vector<double> m_longestHoldMs;
    Measured m_floodPlain;
    Measured m_floodExpect;
    Measured m_tarnlinkSend;
    Measured m_ncSend;
    Measured m_bigScript[2];
    Measured m_stalled;
    std::vector<Measured> m_keys;
    std::vector<Measured> m_tlsReceive;
    // The driver, openssl, and then both again with a client certificate. NAN means that there is
    // no median, so a section that did not run is not taken for a handshake of 0 ms.
    double m_handshakeMs[4] = { NAN, NAN, NAN, NAN };
    double m_connectUs[2] = { NAN, NAN };
    double m_startMs = NAN;
    double m_idleMb = NAN;
    // Microseconds per line, then bytes of memory per byte of log; one entry for each size in
    // m_growthLines.
    std::vector<std::pair<double, double>> m_growth;
    std::vector<std::string> m_growthLines;

    std::string GrowthLabel(std::size_t i) const { return i < m_growthLines.size() ? m_growthLines[i] : "?"; }
};

} // namespace

// Works out the sizes, runs the harness and prints the report. The exit status says whether the
// report could be written; goals that were not met do not change it.
int main(int argc, char** argv)
{
    Settings settings;
    // The helper programs are expected beside this one, whatever the current folder is.
    settings.tools = bench::OwnDirectory();
    settings.work = settings.tools + "/work";
    // Takes the arguments in pairs. A last option without a value is ignored, and so is a pair
    // whose name is not known.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--work")
            settings.work = argv[i + 1];
        else if (option == "--out")
            settings.out = argv[i + 1];
    }
    // The clamp sets the range of all sizes: the flood lies between about 100 KB and 1 GB.
    settings.scale = std::clamp(EnvNumber("TARNLINK_BENCH_SCALE", 1), 0.001, 10.0);
    // At least one run, so that there is a result to take a median of; fractions are cut off.
    settings.runs = std::max(1, static_cast<int>(EnvNumber("TARNLINK_BENCH_RUNS", 3)));
    // The cast comes first, so that the division and multiplication work on integers and round
    // down to whole 64-byte lines. At scale 0.001, 100,000 becomes 1,562 * 64 = 99,968. The
    // payload sums need whole lines.
    settings.floodBytes = static_cast<std::int64_t>(100e6 * settings.scale) / 64 * 64;
    settings.singleBytes = static_cast<std::int64_t>(1e6 * settings.scale);
    settings.scriptBytes = static_cast<std::int64_t>(10e6 * settings.scale);
    settings.growthLines = std::max(10000L, static_cast<long>(1e7 * settings.scale));
    std::filesystem::create_directories(settings.work);

    // The harness is a temporary that ends with this statement, which also stops Xvfb before the
    // report is printed. The report is complete in memory first, so progress messages on standard
    // error do not mix with it.
    std::string report = Harness(settings).Run();
    std::fputs(report.c_str(), stdout);
    if (!settings.out.empty()) {
        std::ofstream out(settings.out);
        out << report;
        // Flushing brings out errors that buffered writing hides, such as a full disk, and a file
        // that could not be opened fails here too. The report is on standard output by then, so it
        // is not lost.
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", settings.out.c_str());
            return 1;
        }
    }
    return 0;
}
