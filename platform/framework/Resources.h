#pragma once

// The resource module: an application's strings, menus, accelerator tables,
// dialog templates, icons, version record and help topics, as plain data.
// The application hands its module to the framework once, before start-up
// (AfxSetResourceHandle); every look-up by identifier goes to it.

#include "framework/Types.h"

struct RESOURCE_STRING {
    UINT nID;
    LPCSTR lpszText;
};

// Menu items, flattened as in a menu template: a popup's items follow it and
// the last item of each level carries MF_END.
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_END = 0x0080;
constexpr UINT MF_SEPARATOR = 0x0800;

struct MENU_ITEM {
    UINT nFlags;
    UINT nID;
    LPCSTR lpszText; // '&' marks the mnemonic letter
};

struct MENU_RESOURCE {
    UINT nID;
    const MENU_ITEM* pItems;
    int nCount;
};

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt;
    WORD key; // a virtual-key code
    WORD cmd;
};

struct ACCEL_RESOURCE {
    UINT nID;
    const ACCEL* pEntries;
    int nCount;
};
using HACCEL = const ACCEL_RESOURCE*;

// A dialog template in dialog units; the controls in template order, which
// is also the tab order.
struct DIALOG_ITEM {
    LPCSTR lpszClass; // "BUTTON", "EDIT", "LISTBOX", "COMBOBOX" or "STATIC"
    LPCSTR lpszText; // for an SS_ICON static: the icon's resource id in decimal
    int nID;
    DWORD dwStyle;
    short x, y, cx, cy;
    DWORD dwExStyle;
};

struct DIALOG_RESOURCE {
    UINT nID;
    DWORD dwStyle;
    short x, y, cx, cy;
    LPCSTR lpszCaption;
    LPCSTR lpszFontName;
    WORD wPointSize;
    const DIALOG_ITEM* pItems;
    int nCount;
};

// An icon image with 16 colours: one text row per line of pixels, one hex
// digit per pixel naming a colour of the standard 16-colour palette, and '.'
// for a transparent pixel.
struct ICON_IMAGE {
    int nWidth;
    int nHeight;
    const LPCSTR* pRows;
};

struct ICON_RESOURCE {
    UINT nID;
    const ICON_IMAGE* pImages;
    int nCount;
    // The same design as an SVG image, drawn for every size that has no image
    // of its own (a larger screen scale, the desktop's big icons); or null.
    LPCSTR lpszScalable;
};

struct VERSION_STRING {
    LPCSTR lpszName;
    LPCSTR lpszValue;
};

struct VERSION_RESOURCE {
    WORD wProductVersion[4];
    const VERSION_STRING* pStrings;
    int nStringCount;
};

struct HELP_TOPIC {
    DWORD dwContext;
    LPCSTR lpszTitle;
    LPCSTR lpszHtml;
};

struct RESOURCE_MODULE {
    const RESOURCE_STRING* pStrings;
    int nStringCount;
    const MENU_RESOURCE* pMenus;
    int nMenuCount;
    const ACCEL_RESOURCE* pAccelerators;
    int nAcceleratorCount;
    const DIALOG_RESOURCE* pDialogs;
    int nDialogCount;
    const ICON_RESOURCE* pIcons;
    int nIconCount;
    const VERSION_RESOURCE* pVersion;
    const HELP_TOPIC* pHelpTopics;
    int nHelpTopicCount;
    DWORD dwHelpContents; // the context shown by the help finder
};
using HINSTANCE = const RESOURCE_MODULE*;

void AfxSetResourceHandle(HINSTANCE hInstResource);
HINSTANCE AfxGetResourceHandle();

// Look-ups in the current module; null when it has no such resource.
LPCSTR AfxFindString(UINT nID);
const MENU_RESOURCE* AfxFindMenu(UINT nID);
HACCEL AfxFindAccelerators(UINT nID);
const DIALOG_RESOURCE* AfxFindDialog(UINT nID);
const ICON_RESOURCE* AfxFindIcon(UINT nID);
const HELP_TOPIC* AfxFindHelpTopic(DWORD dwContext);

// Writes the image of the icon nID that is nSize pixels square as a PNG
// file, for the desktop's menus: its own image of that size, or else its
// scalable image drawn at that size; FALSE when there is none or the write
// fails.
BOOL AfxWriteIconFile(UINT nID, int nSize, LPCSTR lpszPath);

// The n-th substring of a text of substrings separated by line feeds, as a
// document string holds them; FALSE when there is none.
class CString;
BOOL AfxExtractSubString(CString& rString, LPCSTR lpszFullString, int iSubString, char chSep = '\n');
