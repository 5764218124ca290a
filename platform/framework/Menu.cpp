/*
 * Answers questions about a menu by position, reading the Qt actions of its peer afresh on each
 * call. The wrapper of a submenu is made when first asked for and kept by the parent's peer, which
 * frees it.
 */
#include "framework/Menu.h"

#include "framework/private/qt/Convert.h"
#include "framework/private/qt/FramePeers.h"

namespace afx {

// Deletes the submenu's peer before its CMenu, since the pointer is read from the CMenu, which
// doesn't free it. Nested submenus go the same way.
MenuPeer::~MenuPeer()
{
    for (auto& sub : m_subMenus) {
        delete sub.second->GetPeer();
        delete sub.second;
    }
}

// Repeated calls with one QMenu return the same CMenu, so callers must not delete it.
CMenu* MenuPeer::subMenu(QMenu* menu)
{
    for (auto& sub : m_subMenus) {
        if (sub.first == menu)
            return sub.second;
    }
    m_subMenus.emplace_back(menu, new CMenu(new MenuPeer(menu)));
    return m_subMenus.back().second;
}

} // namespace afx

namespace {

// Separators take up positions too.
QAction* actionAt(const afx::MenuPeer* peer, int nPos)
{
    QList<QAction*> actions = peer->actions();
    return nPos >= 0 && nPos < actions.size() ? actions[nPos] : nullptr;
}

} // namespace

UINT CMenu::GetMenuItemCount() const
{
    return static_cast<UINT>(m_pPeer->actions().size());
}

// A position out of range also gives 0.
UINT CMenu::GetMenuItemID(int nPos) const
{
    QAction* action = actionAt(m_pPeer, nPos);
    if (!action || action->isSeparator())
        return 0;
    if (action->menu())
        return static_cast<UINT>(-1);
    return action->data().toUInt();
}

CString CMenu::GetMenuString(int nPos) const
{
    QAction* action = actionAt(m_pPeer, nPos);
    return action ? afx::fromQString(action->text()) : CString();
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    QAction* action = actionAt(m_pPeer, nPos);
    return action && action->menu() ? m_pPeer->subMenu(action->menu()) : nullptr;
}

BOOL CMenu::IsItemEnabled(int nPos) const
{
    QAction* action = actionAt(m_pPeer, nPos);
    return action && action->isEnabled();
}
