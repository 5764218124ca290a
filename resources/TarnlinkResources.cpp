/*
 * Keeps the program's menus, texts, shortcuts, dialogs, icons and version data as constant tables
 * and gathers them into one module for the framework to load from. Menus, shortcuts, dialogs and
 * icons are listed under a resource ID with a pointer to their rows and a count, and
 * TarnlinkResources() hands out the address of a single static RESOURCE_MODULE that points at
 * those lists. One ID can serve several kinds: IDR_MAINFRAME names a string, a menu, a shortcut
 * table and an icon. A command's menu item, shortcut and prompt are tied together by its command
 * ID, so a new command usually needs a row in several tables.
 */
#include "resources/TarnlinkResources.h"

#include "framework/Messages.h"
#include "framework/StandardIds.h"
#include "resources/Resource.h"

#include "Version.h"

#include <iterator>

// Made from icons/tarnlink.svg at build time.
extern const char kTarnlinkScalableIcon[];

namespace {

// A command's text has two parts split by \n: the long prompt for the status bar, then the short
// tip, as in "Save the log\nSave". The IDR_MAINFRAME text is instead the framework's document
// string, seven fields told apart by position: "TarnLink", empty, "Tarnli", empty, empty,
// "Tarnlink.Document", "Tarnli Document". Its empty fields must keep their \n, or the later ones
// move up. The doubled backslashes in the Send Escapes prompt put a plain \r or \xHH on the screen
// instead of the byte itself. The recent-file IDs run from +0 to +15, with a row for each of the
// sixteen.
const RESOURCE_STRING kStrings[] = {
    { IDR_MAINFRAME, "TarnLink\n\nTarnli\n\n\nTarnlink.Document\nTarnli Document" },
    { ID_CONNECTION_MAKE, "Make Connection" },
    { ID_CONNECTION_CLOSE, "Close Connection" },
    { ID_CONNECTION_MAKE_TLS, "Make TLS Connection" },
    { ID_CONNECTION_START_TLS, "Start TLS" },
    { ID_CONNECTION_LINE_END_CRLF, "End each line sent with CR LF\nCR LF" },
    { ID_CONNECTION_LINE_END_LF, "End each line sent with LF alone\nLF" },
    { ID_CONNECTION_LINE_END_CR, "End each line sent with CR alone\nCR" },
    { ID_CONNECTION_LINE_END_NONE, "Send each line with nothing after it\nNo Line End" },
    { ID_CONNECTION_SEND_ESCAPES,
        "Send \\r \\n \\t \\0 \\xHH and \\\\ in a typed line as the bytes they stand for\nSend Escapes" },
    { ID_CONNECTION_LISTEN, "Wait for a client to connect, TarnLink the server end\nListen for a Connection" },
    { ID_CONNECTION_TRUSTED_CERTIFICATES,
        "See and forget the certificates always trusted, though they do not verify\nTrusted Certificates" },
    { ID_CONNECTION_TLS_OPTIONS,
        "Choose a client certificate, the name to check and the versions for this server's TLS\nTLS Options" },
    { ID_CONNECTION_VIEW_CERTIFICATE, "Show the server's certificate and chain\nView Certificate" },
    { ID_VIEW_CLEAR_LOG, "Clear Log Window" },
    { ID_SCRIPT_OPEN, "Open Script File" },
    { ID_SCRIPT_STOP, "Stop the script that is running (Esc in the log pane)\nStop Script" },
    { ID_VIEW_CONTROL_CHARS, "Show CR, LF, TAB, NUL and the other control bytes as marks\nControl Characters" },
    { ID_VIEW_FONT, "Choose the log's font\nFont" },
    { ID_VIEW_ARRIVAL_TIMES, "Show when each line arrived\nArrival Times" },
    { ID_VIEW_SPEAK_RECEIVED, "Have a screen reader speak each line the server sends\nSpeak Received Lines" },
    { ID_FILE_SAVE_SESSION_SCRIPT,
        "Write the latest connection as a script that replays it, with no secret in it\nSave Session as Script" },
    { ID_FILE_ASK_BEFORE_DISCARDING, "Ask whether to save an unsaved log before it is closed\nAsk Before Discarding" },
    { ID_VIEW_BREAK_AT_READS,
        "End the server's line wherever a read ends; off, its lines are shown whole across reads\nBreak Lines at Each "
        "Read" },
    { ID_VIEW_REMEMBER_TYPED_LINES,
        "Keep the lines you type for Up and Down in a later run too, those with a password left out\nRemember Typed "
        "Lines" },
    { AFX_IDS_APP_TITLE, "TarnLink" },
    { AFX_IDS_IDLEMESSAGE, "For Help, press F1" },
    { AFX_IDS_HELPMODEMESSAGE, "Select an object on which to get Help" },
    { ID_FILE_OPEN, "Open a script\nOpen" },
    { ID_INDICATOR_CONNECTION, "No connection" },
    { ID_APP_EXIT, "Quit the application\nExit" },
    { ID_HELP_FINDER, "List Help topics\nHelp Topics" },

    // The framework's standard prompts.
    { ID_FILE_NEW, "Empty the log\nNew" },
    { ID_FILE_CLOSE, "Close the log\nClose" },
    { ID_FILE_SAVE, "Save the log\nSave" },
    { ID_FILE_SAVE_AS, "Save the log under a new name\nSave As" },
    { ID_FILE_MRU_FILE1 + 0, "Open this document" },
    { ID_FILE_MRU_FILE1 + 1, "Open this document" },
    { ID_FILE_MRU_FILE1 + 2, "Open this document" },
    { ID_FILE_MRU_FILE1 + 3, "Open this document" },
    { ID_FILE_MRU_FILE1 + 4, "Open this document" },
    { ID_FILE_MRU_FILE1 + 5, "Open this document" },
    { ID_FILE_MRU_FILE1 + 6, "Open this document" },
    { ID_FILE_MRU_FILE1 + 7, "Open this document" },
    { ID_FILE_MRU_FILE1 + 8, "Open this document" },
    { ID_FILE_MRU_FILE1 + 9, "Open this document" },
    { ID_FILE_MRU_FILE1 + 10, "Open this document" },
    { ID_FILE_MRU_FILE1 + 11, "Open this document" },
    { ID_FILE_MRU_FILE1 + 12, "Open this document" },
    { ID_FILE_MRU_FILE1 + 13, "Open this document" },
    { ID_FILE_MRU_FILE1 + 14, "Open this document" },
    { ID_FILE_MRU_FILE1 + 15, "Open this document" },
    { ID_EDIT_CLEAR, "Erase the selection\nErase" },
    { ID_EDIT_CLEAR_ALL, "Erase everything\nErase All" },
    { ID_EDIT_COPY, "Copy the selection to the clipboard\nCopy" },
    { ID_EDIT_CUT, "Cut the selection to the clipboard\nCut" },
    { ID_EDIT_FIND, "Find the given text\nFind" },
    { ID_EDIT_PASTE, "Insert the clipboard's contents\nPaste" },
    { ID_EDIT_REPEAT, "Repeat the last action\nRepeat" },
    { ID_EDIT_REPLACE, "Replace the given text with other text\nReplace" },
    { ID_EDIT_SELECT_ALL, "Select the whole text\nSelect All" },
    { ID_EDIT_UNDO, "Undo the last action\nUndo" },
    { ID_EDIT_REDO, "Redo the action last undone\nRedo" },
    { ID_WINDOW_SPLIT, "Split the window into panes\nSplit" },
    { ID_APP_ABOUT, "Show the program's name, version and copyright\nAbout" },
    { ID_HELP_INDEX, "Show the index of Help topics\nHelp Index" },
    { ID_HELP_USING, "Show how to use Help\nHelp" },
    { ID_CONTEXT_HELP, "Show help for the button, menu or window you click next\nHelp" },
    { ID_HELP, "Show help for the current task or command\nHelp" },
    { ID_NEXT_PANE, "Switch to the next pane\nNext Pane" },
    { ID_PREV_PANE, "Switch back to the previous pane\nPrevious Pane" },
    { ID_INDICATOR_EXT, "EXT" },
    { ID_INDICATOR_CAPS, "CAP" },
    { ID_INDICATOR_NUM, "NUM" },
    { ID_INDICATOR_SCRL, "SCRL" },
    { ID_INDICATOR_OVR, "OVR" },
    { ID_INDICATOR_REC, "REC" },
    { ID_VIEW_STATUS_BAR, "Show or hide the status bar\nStatus Bar" },
    { AFX_IDS_SCSIZE, "Change the window size" },
    { AFX_IDS_SCMOVE, "Change the window position" },
    { AFX_IDS_SCMINIMIZE, "Reduce the window to an icon" },
    { AFX_IDS_SCMAXIMIZE, "Enlarge the window to full size" },
    { AFX_IDS_SCNEXTWINDOW, "Switch to the next window" },
    { AFX_IDS_SCPREVWINDOW, "Switch to the previous window" },
    { AFX_IDS_SCCLOSE, "Close the window" },
    { AFX_IDS_SCRESTORE, "Restore the window to its normal size" },
    { AFX_IDS_SCTASKLIST, "Activate the task list" },
};

// The nesting lies in the flags, not in the layout. MF_POPUP opens a submenu that takes the rows
// after it, up to and including the row with MF_END. "Line &End" is such a submenu inside
// Connection: MF_END on "&None" closes just the inner one, so "Send Esc&apes" is back in
// Connection, which runs on to "E&xit TarnLink". "&Help" carries both flags because it is also the
// last entry of the menu bar. When adding a row at the end of a submenu, move MF_END to it;
// without that flag on File's "E&xit", Edit would become a submenu of File. Text after \t is
// merely shown; the key itself works through kMainAccelerators.
const MENU_ITEM kMainMenu[] = {
    { MF_POPUP, 0, "&File" },
    { 0, ID_FILE_NEW, "&New Log\tCtrl+N" },
    { 0, ID_FILE_OPEN, "&Open Log...\tCtrl+O" },
    { 0, ID_FILE_SAVE, "&Save Log\tCtrl+S" },
    { 0, ID_FILE_SAVE_AS, "Save Log &As..." },
    { MF_GRAYED, ID_FILE_SAVE_SESSION_SCRIPT, "Save Session as Scrip&t..." },
    { MF_SEPARATOR, 0, nullptr },
    { 0, ID_FILE_ASK_BEFORE_DISCARDING, "Ask Before Discarding the &Log" },
    { MF_SEPARATOR, 0, nullptr },
    { MF_GRAYED, ID_FILE_MRU_FILE1, "Recent File" },
    { MF_SEPARATOR, 0, nullptr },
    { MF_END, ID_APP_EXIT, "E&xit" },
    { MF_POPUP, 0, "&Edit" },
    { 0, ID_EDIT_UNDO, "&Undo\tCtrl+Z" },
    { MF_SEPARATOR, 0, nullptr },
    { 0, ID_EDIT_CUT, "Cu&t\tCtrl+X" },
    { 0, ID_EDIT_COPY, "&Copy\tCtrl+C" },
    { 0, ID_EDIT_PASTE, "&Paste\tCtrl+V" },
    { MF_SEPARATOR, 0, nullptr },
    { MF_END, ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A" },
    { MF_POPUP, 0, "&Connection" },
    { MF_GRAYED, ID_CONNECTION_MAKE, "&Make Connection..." },
    { MF_GRAYED, ID_CONNECTION_CLOSE, "&Close Connection" },
    { MF_GRAYED, ID_CONNECTION_MAKE_TLS, "Make &TLS Connection..." },
    { MF_GRAYED, ID_CONNECTION_START_TLS, "&Start TLS" },
    { MF_GRAYED, ID_CONNECTION_LISTEN, "&Listen for a Connection..." },
    { MF_SEPARATOR, 0, nullptr },
    { MF_POPUP, 0, "Line &End" },
    { 0, ID_CONNECTION_LINE_END_CRLF, "&CR LF" },
    { 0, ID_CONNECTION_LINE_END_LF, "&LF" },
    { 0, ID_CONNECTION_LINE_END_CR, "C&R" },
    { MF_END, ID_CONNECTION_LINE_END_NONE, "&None" },
    { 0, ID_CONNECTION_SEND_ESCAPES, "Send Esc&apes" },
    { MF_SEPARATOR, 0, nullptr },
    { 0, ID_CONNECTION_TLS_OPTIONS, "TLS &Options..." },
    { MF_GRAYED, ID_CONNECTION_VIEW_CERTIFICATE, "&View Certificate..." },
    { 0, ID_CONNECTION_TRUSTED_CERTIFICATES, "Trusted Ce&rtificates..." },
    { MF_SEPARATOR, 0, nullptr },
    { MF_END, ID_APP_EXIT, "E&xit TarnLink" },
    { MF_POPUP, 0, "&Script" },
    { 0, ID_SCRIPT_OPEN, "&Open Script..." },
    { MF_END | MF_GRAYED, ID_SCRIPT_STOP, "S&top Script" },
    { MF_POPUP, 0, "&View" },
    { 0, ID_VIEW_CLEAR_LOG, "&Clear Log Window" },
    { 0, ID_VIEW_CONTROL_CHARS, "Show Con&trol Characters" },
    { 0, ID_VIEW_FONT, "&Font..." },
    { 0, ID_VIEW_ARRIVAL_TIMES, "Arrival T&imes" },
    { 0, ID_VIEW_BREAK_AT_READS, "&Break Lines at Each Read" },
    { 0, ID_VIEW_REMEMBER_TYPED_LINES, "Remember Typed &Lines" },
    { 0, ID_VIEW_SPEAK_RECEIVED, "Speak &Received Lines" },
    { 0, ID_EDIT_FIND, "Fin&d...\tCtrl+F" },
    { MF_SEPARATOR, 0, nullptr },
    { 0, ID_NEXT_PANE, "&Next Pane\tF6" },
    { MF_END, ID_PREV_PANE, "&Previous Pane\tShift+F6" },
    { MF_POPUP | MF_END, 0, "&Help" },
    { 0, ID_HELP_FINDER, "&Help Topics" },
    { 0, ID_HELP, "Help on This &Window\tF1" },
    { 0, ID_CONTEXT_HELP, "What's &This?\tShift+F1" },
    { MF_SEPARATOR, 0, nullptr },
    { MF_END, ID_APP_ABOUT, "&About TarnLink..." },
};

// The count covers the rows of kMainMenu as stored, so the submenu headings and separators are in
// it too: 60 rows at present. std::size takes it from the array, so that adding a row needs no
// change here; the cast is there because std::size gives an unsigned size_t and the tables carry
// their counts as int.
const MENU_RESOURCE kMenus[] = {
    { IDR_MAINFRAME, kMainMenu, static_cast<int>(std::size(kMainMenu)) },
};

// FVIRTKEY makes the second field a virtual-key code instead of a character; for letters that code
// is the capital, so 'N' with FCONTROL is Ctrl+N whether or not Caps Lock is on. The modifiers are
// part of the match, which lets F6 and Shift+F6, or F1 and Shift+F1, lead to different commands.
// Undo, Cut, Copy and Paste have a second, older key each (Alt+Backspace, Shift+Delete,
// Ctrl+Insert, Shift+Insert) that the menu does not show. The other keys also appear as text after
// \t in kMainMenu, so a key changed here must be changed there as well.
const ACCEL kMainAccelerators[] = {
    { FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW },
    { FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN },
    { FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE },
    { FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO },
    { FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT },
    { FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY },
    { FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE },
    { FVIRTKEY | FCONTROL, 'A', ID_EDIT_SELECT_ALL },
    { FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO },
    { FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT },
    { FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY },
    { FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE },
    { FVIRTKEY | FCONTROL, 'F', ID_EDIT_FIND },
    { FVIRTKEY, VK_F6, ID_NEXT_PANE },
    { FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE },
    { FVIRTKEY | FSHIFT, VK_F1, ID_CONTEXT_HELP },
    { FVIRTKEY, VK_F1, ID_HELP },
};

// The table goes under the same ID as the main menu, so that a frame window loaded with
// IDR_MAINFRAME finds its menu and its shortcuts together. A table left out of this list could not
// be found by ID, even if its rows stand above.
const ACCEL_RESOURCE kAccelerators[] = {
    { IDR_MAINFRAME, kMainAccelerators, static_cast<int>(std::size(kMainAccelerators)) },
};

// The rows of the dialog tables share one layout: window class, text, control ID, style, then x,
// y, width and height in dialog units. An SS_ICON control's text is not shown but names the icon
// to draw, here by its number. The version line joins two literals at compile time, so
// TARNLINK_VERSION has to stay a string literal. IDC_STATIC is shared by labels that the code has
// no need to find again; a control whose text is set at run time needs an ID of its own.
const DIALOG_ITEM kAboutItems[] = {
    { "STATIC", "128", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_ICON, 11, 17, 18, 20, 0 },
    { "STATIC", "TarnLink Version " TARNLINK_VERSION, IDC_STATIC,
        WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, 40, 10, 119, 8, 0 },
    { "STATIC", "For line-oriented TCP services", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 40, 25, 119,
        8, 0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 178, 7, 32, 14, 0 },
};

// In the order the eye reads them, which is the tab order: each label before
// its box, the boxes, then the buttons along the bottom.
const DIALOG_ITEM kConnectItems[] = {
    { "STATIC", "&Host:", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 5, 6, 18, 10, 0 },
    { "EDIT", "", IDC_HOST, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 24, 4, 108, 12, 0 },
    { "STATIC", "&Port:", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 5, 27, 18, 7, 0 },
    { "EDIT", "", IDC_PORT, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 25, 25, 45, 12, 0 },
    { "BUTTON", "Clear window", IDC_CLEAR_WINDOW, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 95, 25, 58, 10,
        0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 70, 50, 14, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 75, 70, 50, 14, 0 },
    { "BUTTON", "Help", IDC_CONNECT_HELP, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 135, 70, 50, 14, 0 },
};

// The text starts blank under its own ID, so that it can be filled in while the program runs;
// SS_NOPREFIX keeps an & in it from turning into an underline. Cancel is the sole button and the
// default, so Enter and Esc both end in IDCANCEL. It sits in the middle: the dialog is 210 units
// wide and the button spans 80 to 130, which leaves 80 on either side.
const DIALOG_ITEM kConnectingItems[] = {
    { "STATIC", "", IDC_CONNECTING_TEXT, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7, 7, 196, 20, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 80, 32, 50, 14, 0 },
};

// Cancel comes first in the tab order, so that it has the focus as well as
// being the default.
const DIALOG_ITEM kCertificateItems[] = {
    { "STATIC", "", IDC_CERTIFICATE_TEXT, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7, 7, 286, 92, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 92, 120, 60, 14, 0 },
    { "BUTTON", "Connect anyway", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 120, 80, 14, 0 },
    { "BUTTON", "", IDC_CERTIFICATE_ALWAYS, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 103, 286, 10, 0 },
    { "BUTTON", "&View Certificate...", IDC_CERTIFICATE_VIEW, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 157,
        120, 80, 14, 0 },
    { "BUTTON", "Help", IDC_CERTIFICATE_HELP, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 243, 120, 50, 14, 0 },
};

// Cancel, the default, is the one that keeps the log.
const DIALOG_ITEM kSaveLogItems[] = {
    { "STATIC", "Save the log before closing it?", IDC_SAVE_LOG_TEXT, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7,
        7, 196, 10, 0 },
    { "BUTTON", "Don't ask again", IDC_SAVE_LOG_DONT_ASK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 22,
        196, 10, 0 },
    { "BUTTON", "&Save", IDYES, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 7, 40, 60, 14, 0 },
    { "BUTTON", "&Don't Save", IDNO, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 75, 40, 60, 14, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 143, 40, 60, 14, 0 },
};

// The note under the address shows only for an address that is not a
// loopback one; the certificate's files count unless one is to be made.
const DIALOG_ITEM kListenItems[] = {
    { "STATIC", "&Address:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 9, 48, 8, 0 },
    { "EDIT", "", IDC_LISTEN_ADDRESS, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 58, 7, 160, 12,
        0 },
    { "STATIC", "Other machines can connect.", IDC_LISTEN_ADDRESS_NOTE, WS_CHILD | SS_LEFT | SS_NOPREFIX, 58, 22, 160,
        8, 0 },
    { "STATIC", "&Port:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 36, 48, 8, 0 },
    { "EDIT", "", IDC_LISTEN_PORT, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 58, 34, 40, 12, 0 },
    { "BUTTON", "Accept &TLS", IDC_LISTEN_TLS, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 54, 150, 10,
        0 },
    { "STATIC", "&Certificate:", IDC_LISTEN_CERTIFICATE_LABEL, WS_CHILD | WS_VISIBLE | SS_LEFT, 19, 70, 46, 8, 0 },
    { "EDIT", "", IDC_LISTEN_CERTIFICATE, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 68, 68, 150,
        12, 0 },
    { "STATIC", "&Key:", IDC_LISTEN_KEY_LABEL, WS_CHILD | WS_VISIBLE | SS_LEFT, 19, 86, 46, 8, 0 },
    { "EDIT", "", IDC_LISTEN_KEY, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 68, 84, 150, 12, 0 },
    { "BUTTON", "&Make one for this run", IDC_LISTEN_MAKE_CERTIFICATE,
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 19, 101, 199, 10, 0 },
    { "BUTTON", "Keep &listening after the client leaves", IDC_LISTEN_KEEP,
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 119, 211, 10, 0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 58, 138, 50, 14, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 113, 138, 50, 14, 0 },
    { "BUTTON", "Help", IDC_LISTEN_HELP, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 168, 138, 50, 14, 0 },
};

// For a certificate that is not the one always trusted: the two
// fingerprints side by side under the text.
const DIALOG_ITEM kCertificateChangedItems[] = {
    { "STATIC", "", IDC_CERTIFICATE_TEXT, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7, 7, 286, 82, 0 },
    { "STATIC", "", IDC_CERTIFICATE_REMEMBERED, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7, 93, 140, 44, 0 },
    { "STATIC", "", IDC_CERTIFICATE_NEW, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 153, 93, 140, 44, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 92, 158, 60, 14, 0 },
    { "BUTTON", "Connect anyway", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 158, 80, 14, 0 },
    { "BUTTON", "", IDC_CERTIFICATE_ALWAYS, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 141, 286, 10, 0 },
    { "BUTTON", "&View Certificate...", IDC_CERTIFICATE_VIEW, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 157,
        158, 80, 14, 0 },
    { "BUTTON", "Help", IDC_CERTIFICATE_HELP, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 243, 158, 50, 14, 0 },
};

// The list has the focus first; Close is the default, so that Enter and Esc
// both leave.
const DIALOG_ITEM kTrustedItems[] = {
    { "STATIC", "", IDC_TRUSTED_LABEL, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 7, 356, 18, 0 },
    { "LISTBOX", "", IDC_TRUSTED_LIST, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, 7, 27,
        356, 130, 0 },
    { "BUTTON", "&Forget", IDC_TRUSTED_FORGET, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 163, 50, 14, 0 },
    { "BUTTON", "Close", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 256, 163, 50, 14, 0 },
    { "BUTTON", "Help", IDC_TRUSTED_HELP, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 313, 163, 50, 14, 0 },
};

// A target's TLS options: each label's mnemonic leads to the box after it,
// each file's Browse... after its box; a note under a box that may stay
// blank says what blank means.
const DIALOG_ITEM kTlsOptionsItems[] = {
    { "STATIC", "", IDC_TLS_TARGET, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7, 7, 286, 10, 0 },
    { "STATIC", "Client &certificate:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 25, 68, 10, 0 },
    { "EDIT", "", IDC_TLS_CERTIFICATE, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 77, 23, 160, 12,
        0 },
    { "BUTTON", "Browse...", IDC_TLS_CERTIFICATE_BROWSE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 243, 22,
        50, 14, 0 },
    { "STATIC", "&Key:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 43, 68, 10, 0 },
    { "EDIT", "", IDC_TLS_KEY, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 77, 41, 160, 12, 0 },
    { "BUTTON", "Browse...", IDC_TLS_KEY_BROWSE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 243, 40, 50, 14,
        0 },
    { "STATIC", "PEM files. Leave the key blank when it is in the certificate's file.", IDC_STATIC,
        WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 77, 56, 216, 10, 0 },
    { "STATIC", "Server &name:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 73, 68, 10, 0 },
    { "EDIT", "", IDC_TLS_SERVER_NAME, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 77, 71, 160, 12,
        0 },
    { "STATIC", "Sent to the server and checked in its certificate; blank: the host.", IDC_STATIC,
        WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 77, 86, 216, 10, 0 },
    { "STATIC", "Also &trust:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 103, 68, 10, 0 },
    { "EDIT", "", IDC_TLS_TRUST, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 77, 101, 160, 12, 0 },
    { "BUTTON", "Browse...", IDC_TLS_TRUST_BROWSE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 243, 100, 50, 14,
        0 },
    { "STATIC", "A PEM file of authorities, trusted beside the system's.", IDC_STATIC,
        WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 77, 116, 216, 10, 0 },
    { "STATIC", "&Lowest version:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 133, 68, 10, 0 },
    { "COMBOBOX", "", IDC_TLS_LOWEST, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 77, 130, 160, 14, 0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 129, 156, 50, 14, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 186, 156, 50, 14, 0 },
    { "BUTTON", "Help", IDC_TLS_HELP, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 243, 156, 50, 14, 0 },
};

// The label has to stand right before the edit box, since a static control cannot take the focus
// and Alt+P therefore moves on to the next control that can. The box is also the first tab stop,
// so typing can begin at once, and ES_PASSWORD shows marks in place of the characters. The text
// above is filled in at run time, with SS_NOPREFIX so that an & in it stays an &. The right edges
// line up at 243 (55 + 188 for the box, 193 + 50 for Cancel), which leaves a margin of 7 in the
// 250-unit dialog.
const DIALOG_ITEM kKeyPassphraseItems[] = {
    { "STATIC", "", IDC_PASSPHRASE_TEXT, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7, 7, 236, 28, 0 },
    { "STATIC", "&Passphrase:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 42, 45, 10, 0 },
    { "EDIT", "", IDC_PASSPHRASE, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 55, 40,
        188, 12, 0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 136, 60, 50, 14, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 193, 60, 50, 14, 0 },
};

// The text first, so that it has the focus and scrolls by the keys; Close
// is the default, so that Enter and Esc both leave.
const DIALOG_ITEM kCertificateViewItems[] = {
    { "EDIT", "", IDC_CERTIFICATE_VIEW_TEXT,
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 7, 7, 356, 210, 0 },
    { "BUTTON", "&Copy as PEM", IDC_CERTIFICATE_VIEW_COPY, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 223,
        60, 14, 0 },
    { "BUTTON", "Close", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 256, 223, 50, 14, 0 },
    { "BUTTON", "Help", IDC_CERTIFICATE_VIEW_HELP, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 313, 223, 50, 14,
        0 },
};

// The prompt above the box it labels; what is typed shows as marks.
const DIALOG_ITEM kAskLineItems[] = {
    { "STATIC", "", IDC_ASK_PROMPT, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 7, 7, 236, 26, 0 },
    { "STATIC", "&Line:", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 40, 24, 8, 0 },
    { "EDIT", "", IDC_ASK_LINE, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 33, 38,
        210, 12, 0 },
    { "BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 138, 58, 50, 14, 0 },
    { "BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 193, 58, 50, 14, 0 },
};

// A row gives the dialog's ID, style, position, size, caption, font, rows and row count. Sizes are
// dialog units, which scale with the font, so another face or point size resizes the whole dialog;
// DS_SETFONT is the style bit that says a font is given. A dialog must be made taller here when
// its rows move down. The two certificate dialogs show this: the changed-certificate one is 179
// high instead of 141, and its buttons stand at 158 instead of 120, the same 38 units lower. Both
// use the same IDs for the controls they have in common, and the changed one adds the two
// fingerprint texts.
const DIALOG_RESOURCE kDialogs[] = {
    { IDD_ABOUTBOX, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 217, 55, "About TarnLink",
        "MS Sans Serif", 8, kAboutItems, static_cast<int>(std::size(kAboutItems)) },
    { IDD_CONNECT, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 197, 93,
        "Make Host Connection", "MS Sans Serif", 8, kConnectItems, static_cast<int>(std::size(kConnectItems)) },
    { IDD_CONNECTING, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 210, 53, "TarnLink",
        "MS Sans Serif", 8, kConnectingItems, static_cast<int>(std::size(kConnectingItems)) },
    { IDD_CERTIFICATE, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 300, 141,
        "Certificate Not Trusted", "MS Sans Serif", 8, kCertificateItems,
        static_cast<int>(std::size(kCertificateItems)) },
    { IDD_LISTEN, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 225, 159,
        "Listen for a Connection", "MS Sans Serif", 8, kListenItems, static_cast<int>(std::size(kListenItems)) },
    { IDD_SAVE_LOG, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 210, 61, "TarnLink",
        "MS Sans Serif", 8, kSaveLogItems, static_cast<int>(std::size(kSaveLogItems)) },
    { IDD_CERTIFICATE_CHANGED, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 300, 179,
        "Certificate Not Trusted", "MS Sans Serif", 8, kCertificateChangedItems,
        static_cast<int>(std::size(kCertificateChangedItems)) },
    { IDD_TRUSTED_CERTIFICATES, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 370, 184,
        "Trusted Certificates", "MS Sans Serif", 8, kTrustedItems, static_cast<int>(std::size(kTrustedItems)) },
    { IDD_TLS_OPTIONS, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 300, 177, "TLS Options",
        "MS Sans Serif", 8, kTlsOptionsItems, static_cast<int>(std::size(kTlsOptionsItems)) },
    { IDD_KEY_PASSPHRASE, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 250, 81,
        "Key Passphrase", "MS Sans Serif", 8, kKeyPassphraseItems, static_cast<int>(std::size(kKeyPassphraseItems)) },
    { IDD_CERTIFICATE_VIEW, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 370, 244,
        "Certificate", "MS Sans Serif", 8, kCertificateViewItems, static_cast<int>(std::size(kCertificateViewItems)) },
    { IDD_ASK_LINE, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 250, 79,
        "The Script Asks for a Line", "MS Sans Serif", 8, kAskLineItems, static_cast<int>(std::size(kAskLineItems)) },
};

// The icons: 16 colours, one hex digit a pixel, '.' transparent; the
// application icon's larger sizes come from icons/tarnlink.svg.

const LPCSTR kAppIcon32[] = {
    "................................",
    "................................",
    ".000000000000000000000000000000.",
    ".044444444444444444444444444440.",
    ".044444444444444444477774777740.",
    ".044444444444444444477774777740.",
    ".044444444444444444444444444440.",
    ".077777777777777777777777777770.",
    ".070000000000000000000000000070.",
    ".070000000000000000000000000070.",
    ".0700AA000000000000000000000070.",
    ".07000AA00000000000000000000070.",
    ".070000AA0000000000000000000070.",
    ".07000AA00000000000000000000070.",
    ".0700AA000FFFF00000000000000070.",
    ".070000000000000000000000000070.",
    ".070000000000000000000000000070.",
    ".070077777777777770000000000070.",
    ".0700000000000000000B0000000070.",
    ".0700000000000000000BB000000070.",
    ".07000BBBBBBBBBBBBBBBBB00000070.",
    ".07000BBBBBBBBBBBBBBBBB00000070.",
    ".07000000000E0000000BB000000070.",
    ".0700000000EE0000000B0000000070.",
    ".070000000EEEEEEEEEEEEEEEE00070.",
    ".070000000EEEEEEEEEEEEEEEE00070.",
    ".0700000000EE000000000000000070.",
    ".07000000000E000000000000000070.",
    ".077777777777777777777777777770.",
    ".000000000000000000000000000000.",
    "................................",
    "................................",
};

// A drawing of its own, not the larger one scaled down: at this size the frame, the prompt and the
// two arrows, B to the right and E to the left, have to be one pixel thick to stay readable. It
// needs exactly 16 strings of 16 characters, as kAppIconImages states. Mind the difference between
// '0', which draws a pixel in colour 0, and '.', which lets the background through; the first and
// last rows are fully transparent.
const LPCSTR kAppIcon16[] = {
    "................",
    "0000000000000000",
    "0444444444477740",
    "0444444444444440",
    "0000000000000000",
    "00A0000000000000",
    "000A000000000000",
    "00A00FF000000000",
    "0000000000B00000",
    "00BBBBBBBBBB0000",
    "0000000000B00000",
    "0000E00000000000",
    "000EEEEEEEEEE000",
    "0000E00000000000",
    "0000000000000000",
    "................",
};

// A page with its top right corner folded over, between columns 5 and 26. The six lines of text on
// it stand three rows apart, on rows 11 to 26 counted from 0, and start with BB and EE in turn,
// the same two colours as the arrows of the application icon. The 8s after the mark draw the text,
// in different lengths so that it looks like a log. A row must keep its 32 characters when it is
// edited, so replace pixels and do not insert them.
const LPCSTR kDocIcon32[] = {
    "................................",
    ".....0000000000000000...........",
    ".....0FFFFFFFFFFFFFF00..........",
    ".....0FFFFFFFFFFFFFF070.........",
    ".....0FFFFFFFFFFFFFF0770........",
    ".....0FFFFFFFFFFFFFF07770.......",
    ".....0FFFFFFFFFFFFFF077770......",
    ".....0FFFFFFFFFFFFFF0000000.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFBBF8888888888888FF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFEEF8888888888FFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFBBF8888888888888FF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFEEF88888888FFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFBBF8888888888888FF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFEEF88888888888FFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0FFFFFFFFFFFFFFFFFFFF0.....",
    ".....0000000000000000000000.....",
    "................................",
};

// The same page for small sizes, with less on it: four lines two rows apart, on rows 6, 8, 10 and
// 12, with a single B or E as the mark. Unlike the 32-pixel page it has no transparent row above
// or below, so that the full height of 16 is used.
const LPCSTR kDocIcon16[] = {
    "..000000000.....",
    "..0FFFFFFF00....",
    "..0FFFFFFF070...",
    "..0FFFFFFF0000..",
    "..0FFFFFFFFFF0..",
    "..0FFFFFFFFFF0..",
    "..0FBF888888F0..",
    "..0FFFFFFFFFF0..",
    "..0FEF8888FFF0..",
    "..0FFFFFFFFFF0..",
    "..0FBF888888F0..",
    "..0FFFFFFFFFF0..",
    "..0FEF88888FF0..",
    "..0FFFFFFFFFF0..",
    "..0FFFFFFFFFF0..",
    "..000000000000..",
};
// The width and height have to be written out because the pixel rows are reached through a bare
// pointer, which carries neither the number of strings nor their length. They must match the
// drawing: with 32 given for a 16-row array, a reader would run past its end. The strings hold one
// character a pixel, so the width is also the length of a row.
const ICON_IMAGE kAppIconImages[] = { { 32, 32, kAppIcon32 }, { 16, 16, kAppIcon16 } };
// The document icon comes in the same two sizes as the application icon, so kIcons can give the
// count 2 for both.
const ICON_IMAGE kDocIconImages[] = { { 32, 32, kDocIcon32 }, { 16, 16, kDocIcon16 } };

// The count of images is written by hand here, unlike the counts in the other lists, so a size
// added to kAppIconImages or kDocIconImages also needs the 2 raised, or the new image is not seen.
// The last field is the scalable drawing: the application icon has one, so sizes other than 32 and
// 16 can be drawn from it, as ExportIcons asks for; the document icon gives nullptr and has just
// its two pixel drawings.
const ICON_RESOURCE kIcons[] = {
    { IDR_MAINFRAME, kAppIconImages, 2, kTarnlinkScalableIcon },
    { IDR_DOCTYPE, kDocIconImages, 2, nullptr },
};

// Name and value pairs in the form of a Windows version block. The names are the standard keys by
// which such a block is searched, so they must keep their exact spelling, while the values are
// free text. FileVersion and ProductVersion take the same macro and so cannot drift apart.
const VERSION_STRING kVersionStrings[] = {
    { "CompanyName", "" },
    { "FileDescription", "TARNLINK MFC Application" },
    { "FileVersion", TARNLINK_VERSION_WITH_COMMAS },
    { "InternalName", "TARNLINK" },
    { "LegalCopyright", "Copyright (C) 2026 the TarnLink developers" },
    { "LegalTrademarks", "" },
    { "OriginalFilename", "TARNLINK.EXE" },
    { "ProductName", "TARNLINK Application" },
    { "ProductVersion", TARNLINK_VERSION_WITH_COMMAS },
};

// The inner braces matter: TARNLINK_VERSION_NUMBERS expands to a list of values, and the braces
// keep that list in the first member, apart from the pointer and the count that follow. The
// version thus appears in three forms, as numbers here, as text with commas in kVersionStrings and
// as plain text in the About box; the macros behind them must agree when the version changes.
const VERSION_RESOURCE kVersion = {
    { TARNLINK_VERSION_NUMBERS },
    kVersionStrings,
    static_cast<int>(std::size(kVersionStrings)),
};

} // namespace

// Declared outside the unnamed namespace on purpose: inside it the name would belong to this
// source alone and could not link to the table defined elsewhere. The extern is needed too, since
// a const at namespace scope is otherwise local to its source file; the definition must have
// external linkage as well.
extern const HELP_TOPIC kTarnlinkHelpTopics[];
// The array above is declared without a size, so std::size cannot be used on it and the count has
// to come from where the topics are defined. Its value is not known while this source is compiled.
extern const int kTarnlinkHelpTopicCount;

// The text is a literal with static storage: it stays valid for the whole run, and the caller must
// neither free nor change it.
LPCTSTR TarnlinkVersion()
{
    // The same macro builds the version line in kAboutItems, so this text and the About box cannot
    // disagree.
    return TARNLINK_VERSION;
}

// Returns the address of one static table as the handle, so nothing is loaded or allocated and
// repeated calls give the same value. The caller does not own it and has nothing to release. It
// has to be passed to AfxSetResourceHandle before a resource is asked for by ID, as ExportIcons
// does before it writes the first icon.
HINSTANCE TarnlinkResources()
{
    // Filled in once, on the first call; the language makes that step safe if several threads
    // arrive together. The values go in by position, as pairs of a table and its count, followed
    // by the version, the help topics with their count, and HID_CONTENTS. Two tables in each
    // other's place would not compile, since their types differ, but two swapped counts are both
    // int and would pass unnoticed. The module refers to the tables and does not copy them, which
    // works because they too last for the whole run.
    static const RESOURCE_MODULE module = {
        kStrings,
        static_cast<int>(std::size(kStrings)),
        kMenus,
        static_cast<int>(std::size(kMenus)),
        kAccelerators,
        static_cast<int>(std::size(kAccelerators)),
        kDialogs,
        static_cast<int>(std::size(kDialogs)),
        kIcons,
        static_cast<int>(std::size(kIcons)),
        &kVersion,
        kTarnlinkHelpTopics,
        kTarnlinkHelpTopicCount,
        HID_CONTENTS,
    };
    // This is valid after the return because module is static; the address of an ordinary local
    // would dangle.
    return &module;
}
