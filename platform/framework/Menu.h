#pragma once

// CMenu: a menu bar or popup built from a menu resource.

#include "framework/String.h"

namespace afx {
class MenuPeer;
}

class CMenu {
public:
    explicit CMenu(afx::MenuPeer* pPeer)
        : m_pPeer(pPeer)
    {
    }

    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const; // 0 for a separator, -1 for a popup
    CString GetMenuString(int nPos) const;
    CMenu* GetSubMenu(int nPos) const;
    BOOL IsItemEnabled(int nPos) const;

    afx::MenuPeer* GetPeer() const { return m_pPeer; }

private:
    afx::MenuPeer* m_pPeer;
};
