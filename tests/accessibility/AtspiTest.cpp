// The program as a screen reader reads it, through AT-SPI: the log's text at
// every offset and at any size, the program kept on the bus by a log larger
// than a bus message may be, the focus after a file dialog, the labels of a
// box, and the lines that arrive spoken.

#include "accessibility/AtspiProbe.h"
#include "support/app/TarnlinkFixture.h"

#include "engine/TlsStart.h"
#include "framework/private/log/LogFindBar.h"
#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"
#include "shell/CertificateDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

class AtspiTest : public TarnlinkFixture {
protected:
    // The cast yields null if the log pane's native widget is not a LogView.
    afx::LogView* LogView() const { return qobject_cast<afx::LogView*>(log->GetNativePeer()->widget()); }

    // The main window active, the log pane with the focus, as after start.
    void StartInTheLog()
    {
        Start();
        ASSERT_TRUE(AfxPumpUntil(
            [&] { return CWnd::GetActiveWindow() == frame && log->GetNativePeer()->widget()->hasFocus(); }));
    }
};

TEST_F(AtspiTest, EveryOffsetOfAThreeLineLogIsInItsAttributeRunAndReadsItsWholeLineAndClearingDeletes)
{
    StartInTheLog();
    // Appended as 33 bytes with CR LF, the text reads as 30 characters, since each line end counts
    // as one newline.
    for (const char* line : { "220 smtp ready\r\n", "250 OK\r\n", "221 Bye\r\n" })
        log->AppendText(line);
    const std::string shown = "220 smtp ready\n250 OK\n221 Bye\n";
    // One block reads the whole text, then starts listening for deletions; with the events cleared
    // last, only what follows the block is recorded.
    const std::vector<std::string> read = Probe(R"(
text = named('Log', 'text').queryText()
out(text.characterCount)
for o in range(text.characterCount):
    attributes, start, end = text.getAttributeRun(o, False)
    line, lineStart, lineEnd = text.getTextAtOffset(o, pyatspi.TEXT_BOUNDARY_LINE_START)
    out(start, end, line.replace('\n', '|'), lineStart, lineEnd)
listen('object:text-changed:delete')
events.clear()
)");
    // The character count comes first, then a line for each of the 30 offsets, so 31 in all. The
    // loop below indexes by offset, hence an assertion that ends the test.
    ASSERT_EQ(read.size(), shown.size() + 1);
    EXPECT_EQ(read[0], std::to_string(shown.size()));
    for (size_t o = 0; o < shown.size(); ++o) {
        const std::vector<std::string> f = Fields(read[o + 1]);
        ASSERT_EQ(f.size(), 5u) << read[o + 1];
        // An attribute run is half open: its start may equal the offset, its end must lie past it.
        EXPECT_LE(std::stoul(f[0]), o) << read[o + 1];
        EXPECT_GT(std::stoul(f[1]), o) << read[o + 1];
        // The search starts one before the offset so that a newline belongs to the line it ends.
        // At offset 14, the first newline, nothing is found before it and the line is 0 to 15; at
        // 15 the next line starts.
        const size_t lineStart = o == 0 ? 0 : shown.rfind('\n', o - 1) + 1;
        const size_t lineEnd = shown.find('\n', o) + 1;
        std::string line = shown.substr(lineStart, lineEnd - lineStart);
        std::replace(line.begin(), line.end(), '\n', '|');
        EXPECT_EQ(f[2], line) << o;
        EXPECT_EQ(f[3], std::to_string(lineStart)) << o;
        EXPECT_EQ(f[4], std::to_string(lineEnd)) << o;
    }

    MenuCommand(ID_VIEW_CLEAR_LOG);
    const std::vector<std::string> deleted = Probe(R"(
ok = wait_for(lambda: any(e['source'] == 'Log' for e in events))
out(ok, [(e['detail1'], e['detail2']) for e in events])
)");
    // Clearing has to be told as a single deletion from offset 0 of all 30 characters.
    EXPECT_EQ(deleted, std::vector<std::string> { "True\t[(0, 30)]" });
}

TEST_F(AtspiTest, TheLineInTheMiddleOfTenMillionLinesReadsWhole)
{
    Start();
    // Lines of seven digits, their number, each with CR LF.
    constexpr size_t kLines = 10'000'000;
    // Both live outside the callback because a requested chunk may end inside a line: next is the
    // number of the line to make, carry the part of the current line not yet handed over.
    size_t next = 0;
    std::string carry;
    // Nine bytes a line, seven digits and CR LF, make 90,000,000 bytes, generated on demand rather
    // than held in a string.
    LogView()->Buffer().Load(kLines * 9, [&](char* dest, size_t count) -> std::ptrdiff_t {
        size_t written = 0;
        while (written < count && (!carry.empty() || next < kLines)) {
            if (carry.empty()) {
                char line[16];
                std::snprintf(line, sizeof line, "%07zu\r\n", next++);
                carry = line;
            }
            // Copies what fits. With 4 bytes of room and a full carry, 4 go out and the other 5
            // open the next chunk.
            const size_t n = std::min(count - written, carry.size());
            std::memcpy(dest + written, carry.data(), n);
            carry.erase(0, n);
            written += n;
        }
        // Falls short of count, down to 0, only when all the lines have been handed over.
        return static_cast<std::ptrdiff_t>(written);
    });
    const std::vector<std::string> read = Probe(R"(
text = named('Log', 'text').queryText()
middle = text.characterCount // 2
out(text.characterCount)
for reading in (text.getTextBeforeOffset, text.getTextAtOffset, text.getTextAfterOffset):
    line, start, end = reading(middle, pyatspi.TEXT_BOUNDARY_LINE_START)
    out(line.replace('\n', '|'), start, end)
)");
    EXPECT_EQ(read,
        (std::vector<std::string> { "80000000", "4999999|\t39999992\t40000000", "5000000|\t40000000\t40000008",
            "5000001|\t40000008\t40000016" }));
}

TEST_F(AtspiTest, ALogLargerThanABusMessageOpenedWhileAListenerWaitsLeavesTheProgramOnTheBus)
{
    Start();
    // The listener has to be in place before the file is opened, as it is the event telling the
    // inserted text that could outgrow a bus message.
    Probe("listen('object:text-changed')\nevents.clear()\n");
    // 150 MB of 64-byte lines; the bus takes messages of 128 MiB at most.
    std::string line(62, 'x');
    line += "\r\n";
    // 62 characters and CR LF make 64 bytes, so this is 2,343,750 lines with no remainder.
    const size_t lines = 150'000'000 / line.size();
    std::string bytes;
    bytes.reserve(lines * line.size());
    for (size_t i = 0; i < lines; ++i)
        bytes += line;
    const std::string path = WriteFile("large.log", bytes);
    // Lets go of the test's own 150 MB before the program loads the file.
    bytes = std::string();
    // Registered before the key is sent, because the dialog which that key opens is driven from
    // this callback.
    AfxOnNextModal([=](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
    AfxTestKey('O', AFX_TEST_CONTROL);
    ASSERT_EQ(LogView()->Buffer().GetLength(), lines * line.size());
    const std::vector<std::string> read = Probe(R"(
told = wait_for(lambda: any(e['type'] == 'object:text-changed:insert' for e in events))
largest = max([len(e['data'].encode('utf-8')) for e in events if isinstance(e['data'], str)], default=0)
text = named('Log', 'text').queryText()
out(told, largest <= 1 << 20, text.characterCount, len(text.getText(0, -1).encode('utf-8')) <= 1 << 20)
)");
    // The count covers the whole log, 63 characters a line or 147,656,250, while the event's text
    // and the answer to getText each stay within a mebibyte.
    EXPECT_EQ(read, std::vector<std::string> { "True\tTrue\t" + std::to_string(lines * 63) + "\tTrue" });
}

TEST_F(AtspiTest, AcceptingOpenLogWithEnterGivesTheFocusBackToThePane)
{
    StartInTheLog();
    const std::string path = WriteFile("short.log", "250 OK\r\n");
    // Focus events are recorded from before the dialog opens, so the pane's regaining of the focus
    // is among them.
    Probe("listen('object:state-changed:focused')\nevents.clear()\n");
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.Type(path.c_str());
        // Enter as the window system delivers it, from AT-SPI's keyboard.
        Probe("pyatspi.Registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)\n");
        // The key comes round through the window system, so the dialog closes some time after the
        // probe has answered; events are pumped for up to ten seconds until it does.
        EXPECT_TRUE(dialog.PumpUntil([&] { return !dialog.IsOpen(); }, 10000));
    });
    AfxTestKey('O', AFX_TEST_CONTROL);
    EXPECT_EQ(LogText(), "250 OK\r\n");
    QWidget* pane = log->GetNativePeer()->widget();
    // The toolkit's own view of the focus is settled first, then the probe checks that the bus
    // tells the same.
    EXPECT_TRUE(AfxPumpUntil([&] { return CWnd::GetActiveWindow() == frame && pane->hasFocus(); }));
    const std::vector<std::string> read = Probe(R"(
told = wait_for(lambda: any(e['source'] == 'Log' and e['detail1'] == 1 for e in events))
out(told, has_state(named('Log', 'text'), pyatspi.STATE_FOCUSED), has_state(named('TarnLink', 'frame'), pyatspi.STATE_ACTIVE))
)");
    EXPECT_EQ(read, std::vector<std::string> { "True\tTrue\tTrue" });
}

TEST_F(AtspiTest, TheFindBarsFieldIsFocusedBeforeItSelectsAndItsMatchesAreSpoken)
{
    StartInTheLog();
    log->AppendText("220 smtp ready\r\n");
    log->AppendText("250 OK\r\n");
    Command(ID_EDIT_FIND);
    QLineEdit* field = LogView()->FindBar()->Field();
    ASSERT_TRUE(AfxPumpUntil([&] { return field->hasFocus(); }));
    Probe("listen('object:state-changed:focused', 'object:text-selection-changed', "
          "'object:property-change:accessible-description')\n");
    QTest::keyClicks(field, "OK");
    EXPECT_EQ(Probe("out(wait_for(lambda: any(e['source'] == 'Find' and e['data'] == 'line 2: 250 OK' for e in "
                    "events)))\n"),
        std::vector<std::string> { "True" });
    // Added to what is there, this makes the field's text OKzz, which neither line contains.
    QTest::keyClicks(field, "zz");
    EXPECT_EQ(Probe("out(wait_for(lambda: any(e['source'] == 'Find' and e['data'] == 'not found' for e in events)))\n"),
        std::vector<std::string> { "True" });

    // Opened again, over what was typed: the focus is told, then the selection.
    QTest::keyClick(field, Qt::Key_Escape);
    // Waits for the pane to have the focus again before the events are cleared, so that closing
    // the bar is kept out of the order checked next.
    ASSERT_TRUE(AfxPumpUntil([&] { return log->GetNativePeer()->widget()->hasFocus(); }));
    Probe("events.clear()\n");
    Command(ID_EDIT_FIND);
    // Keeps the field's gains of focus, where detail1 is 1, and its selection changes, in the
    // order they came. The second part of each type names it, and the first two are enough to show
    // that focus precedes selection.
    const std::vector<std::string> told = Probe(R"(
wait_for(lambda: any(e['type'] == 'object:text-selection-changed' and e['source'] == 'Find' for e in events))
told = [e['type'].split(':')[1] for e in events if e['source'] == 'Find' and e['detail1'] == 1 or e['type'] == 'object:text-selection-changed' and e['source'] == 'Find']
out(told[:2])
)");
    EXPECT_EQ(told, std::vector<std::string> { "['state-changed', 'text-selection-changed']" });
}

TEST_F(AtspiTest, TheCertificateBoxsCheckBoxReadsItsOwnTextAndTheBoxItsMessage)
{
    Start();
    TlsCheck check;
    check.strHostPort = "127.0.0.1:4433";
    check.strFailure = "self-signed";
    CCertificateDlg box(check);
    std::vector<std::string> read;
    // The box exists only while DoModal runs, so it is read from this callback and then closed
    // with Escape; the results are compared afterwards.
    AfxOnNextModal([&](CModalDriver& dialog) {
        read = Probe(R"(
box = find(lambda o: o.getRoleName() == 'dialog' and o.name == 'Certificate Not Trusted')
check = find(lambda o: o.getRoleName() == 'check box', root=box)
labels = [r for r in check.getRelationSet() if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
out(check.name)
out(len(labels))
out('self-signed' in box.description)
)");
        dialog.PressEscape();
    });
    box.DoModal();
    // No labelled-by relation may be left on the check box, so that its name is its own text; the
    // reason for the failure stands in the box's description.
    EXPECT_EQ(read, (std::vector<std::string> { "Always trust this certificate for 127.0.0.1:4433", "0", "True" }));
}

TEST_F(AtspiTest, AReceivedLineIsSpokenAFloodSummedUpAndAConnectionEventAtOnce)
{
    StartInTheLog();
    // The Python variable log, like events, outlasts its block: the blocks built by heard use it
    // again.
    Probe("listen('object:property-change:accessible-description')\nevents.clear()\nlog = named('Log', 'text')\n");
    // The description is the message, and each change of it is told with the
    // new description, which is what a screen reader speaks.
    auto heard = [](const std::string& words) {
        // Events are not cleared between calls, so each call must wait for words not heard before.
        // The comparison is with the whole message, and the description is read back to show that
        // it still holds it.
        return Probe("out(wait_for(lambda: any(e['source'] == 'Log' and e['data'] == '" + words
            + "' for e in events)), log.description)\n");
    };
    // The first line at once, the three that follow it within half a second
    // held back and counted.
    log->AppendText("250 OK");
    log->AppendText("\r\n");
    log->AppendText("250-one\r\n250-two\r\n250 three\r\n");
    EXPECT_EQ(heard("250 OK"), std::vector<std::string> { "True\t250 OK" });
    EXPECT_EQ(heard("3 lines received"), std::vector<std::string> { "True\t3 lines received" });
    // Appended without a kind, the line counts as the program's own: it is spoken without its
    // prefix and not held back to be counted.
    log->AppendText("TarnLink Status>Connection closed by server\r\n");
    EXPECT_EQ(heard("Connection closed by server"), std::vector<std::string> { "True\tConnection closed by server" });
    // A server's line that looks like TarnLink's own is spoken as what it is:
    // received, prefix and all.
    log->AppendText("TarnLink Status>Connection closed by server\r\n", CExchangeOwner::logReceived);
    // The earlier event, lacking the prefix, cannot satisfy this wait, as the whole text has to
    // match.
    EXPECT_EQ(heard("TarnLink Status>Connection closed by server"),
        std::vector<std::string> { "True\tTarnLink Status>Connection closed by server" });
}

} // namespace
