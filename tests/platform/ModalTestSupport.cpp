/*
 * Supplies the resource tables and the fixture that tests of modal windows run on. The tables are
 * constant data gathered in kModule, whose address SetUp installs as the current resource handle
 * before it finds or makes the application object. SetUp then resets the modal driver and has
 * unexpected modal windows ended. TearDown checks that each expected callback was used and no
 * modal went unhandled, then undoes the setup, so that the global state is as before for the next
 * test.
 */
#include "ModalTestSupport.h"

#include "framework/Messages.h"
#include "framework/StandardIds.h"

namespace test {
namespace {

const RESOURCE_STRING kStrings[] = {
    { AFX_IDS_APP_TITLE, "Tarn Test" },
    { AFX_IDS_IDLEMESSAGE, "For Help, press F1" },
    { AFX_IDS_HELPMODEMESSAGE, "Select an object on which to get Help" },
    { IDS_PROMPT, "A prompt from the string table" },
    { IDR_FRAME, "Help Frame" },
};

// A flat list in which MF_END closes a level. On the popup it marks the last entry of the menu
// bar; the items after it belong to the popup, up to Exit, which carries MF_END itself.
const MENU_ITEM kMenuItems[] = {
    { MF_POPUP | MF_END, 0, "&Connection" },
    { 0, ID_MAKE, "&Make Connection..." },
    { MF_SEPARATOR, 0, nullptr },
    { MF_END, ID_APP_EXIT, "E&xit" },
};
const MENU_RESOURCE kMenus[] = { { IDR_FRAME, kMenuItems, static_cast<int>(std::size(kMenuItems)) } };

// The connect dialog's layout, in template order.
const DIALOG_ITEM kConnectItems[] = {
    { "EDIT", "", IDC_HOST, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 24, 4, 108, 12, 0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 70, 50, 14, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 75, 70, 50, 14, 0 },
    { "STATIC", "Host:", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 5, 6, 18, 10, 0 },
    { "BUTTON", "Clear window", IDC_CLEAR, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 95, 25, 58, 10, 0 },
    { "EDIT", "", IDC_PORT, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 25, 25, 45, 12, 0 },
    { "STATIC", "Port:", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 5, 27, 18, 7, 0 },
    { "BUTTON", "Help", IDC_HELP_BUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 135, 70, 50, 14, 0 },
};

// The two texts treat "&" differently: SS_NOPREFIX shows "Tarn & Co" as written, while the line
// without it turns "&test" into an underlined t.
const DIALOG_ITEM kAboutItems[] = {
    { "STATIC", "128", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_ICON, 11, 17, 18, 20, 0 },
    { "STATIC", "Tarn & Co Version 1.3", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, 40, 10,
        119, 8, 0 },
    { "STATIC", "A &test of the templates", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 40, 25, 119, 8, 0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 178, 7, 32, 14, 0 },
};

const DIALOG_RESOURCE kDialogs[] = {
    { IDD_ABOUT, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 217, 55, "About Tarn Test",
        "MS Sans Serif", 8, kAboutItems, static_cast<int>(std::size(kAboutItems)) },
    { IDD_CONNECT, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 197, 93,
        "Make Host Connection", "MS Sans Serif", 8, kConnectItems, static_cast<int>(std::size(kConnectItems)) },
};

// Twelve rows of twelve characters, which must agree with the 12 by 12 stated in kIconImages.
const LPCSTR kIconRows[] = {
    "....CCCC....",
    "..CCCCCCCC..",
    ".CCC9999CCC.",
    "CCC999999CCC",
    "CC99999999CC",
    "CC99999999CC",
    "CC99999999CC",
    "CC99999999CC",
    "CCC999999CCC",
    ".CCC9999CCC.",
    "..CCCCCCCC..",
    "....CCCC....",
};
const ICON_IMAGE kIconImages[] = { { 12, 12, kIconRows } };
const char kScalableIcon[] = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 12 12'>"
                              "<circle cx='6' cy='6' r='5' fill='#ff0000'/></svg>";
const ICON_RESOURCE kIcons[] = { { IDR_ICON, kIconImages, 1, kScalableIcon } };

// The links name topics by number, once in hexadecimal and once in decimal: 0x20066 is
// HELP_CONNECT, and 65536 is 0x10000, HELP_CONTENTS.
const HELP_TOPIC kTopics[] = {
    { HELP_CONTENTS, "Contents",
        "<h1>Tarn Test Help</h1><p>Topics:</p><p><a href=\"context:0x20066\">Connecting to a host</a></p>" },
    { HELP_CONNECT, "Connecting to a host",
        "<h1>Connecting to a host</h1><p>Type a host and a port.</p><p><a href=\"context:65536\">Contents</a></p>" },
};

} // namespace

// The values are positional, so their order must follow the structure. std::size keeps each count
// in step with its table when entries are added.
const RESOURCE_MODULE kModule = {
    kStrings,
    static_cast<int>(std::size(kStrings)),
    kMenus,
    static_cast<int>(std::size(kMenus)),
    nullptr,
    0,
    kDialogs,
    static_cast<int>(std::size(kDialogs)),
    kIcons,
    static_cast<int>(std::size(kIcons)),
    nullptr,
    kTopics,
    static_cast<int>(std::size(kTopics)),
    HELP_CONTENTS,
};

void ModalTest::SetUp()
{
    m_savedModule = AfxGetResourceHandle();
    AfxSetResourceHandle(&kModule);
    // An application object that already exists is used and left alone; one made here belongs to
    // the fixture and goes with it.
    if (!AfxGetApp())
        m_ownApp = std::make_unique<CWinApp>("Tarn Test");
    app = AfxGetApp();
    AfxResetModalDriver();
    AfxEndUnexpectedModals(TRUE);
}

void ModalTest::TearDown()
{
    // Both checks come before the reset, while the driver still holds this test's state. EXPECT
    // rather than ASSERT lets the cleanup below run after a failure.
    EXPECT_EQ(AfxModalCallbacksLeft(), 0);
    EXPECT_EQ(AfxUnhandledModalCount(), 0) << AfxLastUnhandledModal().GetString();
    AfxResetModalDriver();
    AfxEndUnexpectedModals(FALSE);
    AfxSetResourceHandle(m_savedModule);
}

} // namespace test
