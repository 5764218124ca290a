// The input pane and the dialogs' edit boxes as a screen reader reads them,
// through AT-SPI: typed text to its last character at every offset and the
// selection whole, a line folded for display read as the one line the text
// holds, the edits told where the text has them, and none of it larger than
// a mebibyte.

#include "accessibility/AtspiProbe.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/private/qt/PlainEdit.h"
#include "resources/Resource.h"

namespace {

// Reads field at every offset: whether the attribute run there holds the
// offset, the line and the character there; then the caret, and the
// selection as its text reads and as a screen reader gathers it, run by run.
const std::string kEveryOffset = R"(
text = field.queryText()
out(text.characterCount, text.getText(0, -1))
for o in range(text.characterCount):
    _, start, end = text.getAttributeRun(o, False)
    line = text.getTextAtOffset(o, pyatspi.TEXT_BOUNDARY_LINE_START)[0]
    char = text.getTextAtOffset(o, pyatspi.TEXT_BOUNDARY_CHAR)[0]
    out(start <= o < end, line, char)
start, end = text.getSelection(0) if text.getNSelections() else (0, 0)
out(text.caretOffset, text.getText(start, end), by_runs(text, start, end))
)";

// That reading of a one-line text read right.
std::vector<std::string> ReadWhole(const std::string& shown, int caret, const std::string& selected)
{
    std::vector<std::string> read { std::to_string(shown.size()) + "\t" + shown };
    for (char c : shown)
        read.push_back("True\t" + shown + "\t" + std::string(1, c));
    read.push_back(std::to_string(caret) + "\t" + selected + "\t" + selected);
    return read;
}

// The changes of text and the caret moves of the source named source, in
// order: type, detail1, detail2, and a change's text. (Other tests listen to
// other events.)
std::string EventsOf(const std::string& source)
{
    return "for e in events:\n"
           "    if e['source'] == '"
        + source + R"(':
        if 'text-changed' in e['type']:
            out(e['type'], e['detail1'], e['detail2'], e['data'])
        elif e['type'] == 'object:text-caret-moved':
            out(e['type'], e['detail1'], e['detail2'])
)";
}

using AtspiEditTest = TarnlinkFixture;

TEST_F(AtspiEditTest, TypedTextInTheInputPaneReadsToItsLastCharacterItsSelectionWholeAndItsEditsAsMade)
{
    Start();
    input->SetFocus();
    AfxTestType("EHLO tarn.example", input);
    for (int i = 0; i < 12; ++i)
        AfxTestKey(VK_LEFT, AFX_TEST_SHIFT, 1, nullptr, input);
    EXPECT_EQ(
        Probe("field = named('Input', 'text')\n" + kEveryOffset), ReadWhole("EHLO tarn.example", 5, "tarn.example"));

    // Typing over the selection is told as its deletion (in blanks) and the
    // insertion of what was typed, then the caret after it; an edit made
    // through the accessible text reaches the pane's bytes.
    Probe("listen('object:text-changed', 'object:text-caret-moved')\nevents.clear()\n");
    AfxTestType("!", input);
    const std::vector<std::string> told = Probe(R"(
wait_for(lambda: any(e['type'] == 'object:text-caret-moved' and e['source'] == 'Input' for e in events))
)" + EventsOf("Input")
        + "field.queryEditableText().insertText(0, '> ', 2)\n");
    EXPECT_EQ(told,
        (std::vector<std::string> { "object:text-changed:delete\t5\t12\t" + std::string(12, ' '),
            "object:text-changed:insert\t5\t1\t!", "object:text-caret-moved\t6\t0" }));
    EXPECT_EQ(InputText(), "> EHLO !");
}

TEST_F(AtspiEditTest, ALineFoldedInTheInputPaneReadsAsTheOneLineTheTextHoldsAndAnEditIsToldWhereItIs)
{
    Start();
    std::string line;
    for (int i = 1000; line.size() < 3 * afx::PlainEdit::kFoldBytes; ++i)
        line += "word" + std::to_string(i) + " ";
    input->SetWindowText(("HELO tarn\r\n" + line + "\r\nQUIT").c_str());
    const size_t lineStart = 10;
    const size_t lineEnd = lineStart + line.size();
    input->SetFocus();
    input->SetSel(static_cast<int>(lineEnd + 1), static_cast<int>(lineEnd + 1));
    Probe("listen('object:text-changed', 'object:text-caret-moved')\nevents.clear()\n");
    AfxTestType("!", input);
    line += "!";
    const std::string shown = "HELO tarn\n" + line + "\nQUIT";

    // Around each place where the display folds the line.
    std::vector<size_t> offsets;
    for (size_t fold = lineStart; fold < lineEnd; fold += afx::PlainEdit::kFoldBytes)
        offsets.insert(offsets.end(), { fold - 1, fold, fold + 1 });
    std::string code = R"(
wait_for(lambda: any(e['type'] == 'object:text-caret-moved' and e['source'] == 'Input' for e in events))
)" + EventsOf("Input")
        + R"(
text = named('Input', 'text').queryText()
out(text.characterCount)
for o in ()";
    for (size_t o : offsets)
        code += std::to_string(o) + ", ";
    code += R"():
    for boundary in (pyatspi.TEXT_BOUNDARY_LINE_START, pyatspi.TEXT_BOUNDARY_WORD_START, pyatspi.TEXT_BOUNDARY_CHAR):
        read, start, end = text.getTextAtOffset(o, boundary)
        out(read.replace('\n', '|'), start, end)
)";
    std::vector<std::string> expected { "object:text-changed:insert\t" + std::to_string(lineEnd) + "\t1\t!",
        "object:text-caret-moved\t" + std::to_string(lineEnd + 1) + "\t0", std::to_string(shown.size()) };
    auto reading = [&](size_t start, size_t end) {
        std::string read = shown.substr(start, end - start);
        std::replace(read.begin(), read.end(), '\n', '|');
        return read + "\t" + std::to_string(start) + "\t" + std::to_string(end);
    };
    for (size_t o : offsets) {
        expected.push_back(o < lineStart ? reading(0, lineStart) : reading(lineStart, lineEnd + 2));
        // A word is read whole, a space as itself.
        size_t wordStart = o;
        size_t wordEnd = o + 1;
        if (shown[o] != ' ' && shown[o] != '\n') {
            wordStart = shown.find_last_of(" \n", o) + 1;
            wordEnd = shown.find_first_of(" \n", o);
        }
        expected.push_back(reading(wordStart, wordEnd));
        expected.push_back(reading(o, o + 1));
    }
    EXPECT_EQ(Probe(code), expected);
}

TEST_F(AtspiEditTest, NoEditOfTheInputPaneIsToldWithMoreThanAMebibyteAndNoAnswerCarriesMore)
{
    Start();
    Probe("listen('object:text-changed')\nevents.clear()\n");
    // Two mebibytes of three-byte characters, pasted as one edit.
    std::string bytes;
    for (int i = 0; i < (2 << 20) / 3; ++i)
        bytes += "\xE2\x82\xAC";
    input->SetFocus();
    input->ReplaceSel(bytes.data(), bytes.size(), TRUE);
    const std::vector<std::string> read = Probe(R"(
told = wait_for(lambda: any(e['type'] == 'object:text-changed:insert' and e['source'] == 'Input' for e in events))
largest = max([len(e['data'].encode('utf-8')) for e in events if isinstance(e['data'], str)], default=0)
text = named('Input', 'text').queryText()
out(told, largest <= 1 << 20, text.characterCount, len(text.getText(0, -1).encode('utf-8')) <= 1 << 20)
)");
    EXPECT_EQ(read, std::vector<std::string> { "True\tTrue\t" + std::to_string((2 << 20) / 3) + "\tTrue" });
}

TEST_F(AtspiEditTest, TheConnectDialogsHostBoxReadsToItsLastCharacterItsSelectionWholeAndTakesAnEdit)
{
    Start();
    std::vector<std::string> read, told;
    CString edited;
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "");
        dialog.Type("127.0.0.1");
        dialog.Key('A', AFX_TEST_CONTROL);
        read = Probe("field = named('Host', 'text')\n" + kEveryOffset);
        Probe("listen('object:text-changed', 'object:text-caret-moved')\nevents.clear()\n");
        dialog.Type("8");
        told = Probe("wait_for(lambda: any(e['type'] == 'object:text-caret-moved' and e['source'] == 'Host' for e in "
                     "events))\n"
            + EventsOf("Host") + "field.queryEditableText().setTextContents('::1')\n");
        edited = dialog.GetDlgItemText(IDC_HOST);
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(read, ReadWhole("127.0.0.1", 9, "127.0.0.1"));
    // Typing over the selection, told by the box itself.
    EXPECT_EQ(told,
        (std::vector<std::string> { "object:text-changed:delete\t0\t9\t127.0.0.1",
            "object:text-changed:insert\t0\t1\t8", "object:text-caret-moved\t1\t0" }));
    EXPECT_EQ(edited, "::1");
}

} // namespace
