#pragma once

// The controls of a dialog built from a template: a window of class "EDIT",
// "BUTTON", "LISTBOX", "COMBOBOX" or "STATIC" with its template id, whose
// peer is a Qt widget of the matching kind. Buttons report clicks to their
// parent as WM_COMMAND with BN_CLICKED and their own handle, as the window
// system's controls do; a list box of style LBS_NOTIFY reports the user's
// change of its selection as LBN_SELCHANGE. An edit box of style ES_PASSWORD
// shows its text as dots; one of style ES_MULTILINE holds lines, and
// scrolls. A combo box is a drop-down list (CBS_DROPDOWNLIST); the template
// gives its closed height, its list taking the room it needs.

#include "framework/Wnd.h"

class QWidget;

namespace afx {

class DialogControl : public CWnd {
public:
    enum class Kind { Edit, PushButton, CheckBox, ListBox, ComboBox, Static };

    Kind kind() const { return m_kind; }
    // A push button of style BS_DEFPUSHBUTTON.
    bool isDefaultButton() const;
    // Whether the focus can move to it by Tab, arrows or a click.
    bool takesFocus() const;
    QWidget* widget() const;

    // A static labels buddy, and its mnemonic moves the focus there.
    void setBuddy(DialogControl* buddy);
    // Whether a static labels a control.
    bool labelsControl() const;

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    NativePeer* CreateNativePeer(const CREATESTRUCT& cs) override;

private:
    Kind m_kind = Kind::Static;
};

} // namespace afx
