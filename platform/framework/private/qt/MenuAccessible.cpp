/*
 * Presents a QAction in a menu or menu bar as an accessible object of its own. Create() pairs the
 * action with the menu or bar that holds it; that owner is the accessible parent and supplies
 * geometry and the active item, while a submenu is the only child. Name and key binding are cut
 * from the action's text at its first tab. Both objects are held by guarded pointers, since a
 * screen reader may keep the interface after either is gone, and the methods test them before use.
 */
#include "framework/private/qt/MenuAccessible.h"

#include "framework/private/qt/Modal.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

namespace afx {
namespace {

// The item's text without its shortcut, and the shortcut.
QString Label(const QAction* action)
{
    const QString text = action->text();
    // Without a tab indexOf() gives -1, and left() with a negative length returns the whole text.
    return text.left(text.indexOf(QLatin1Char('\t')));
}

QString Shortcut(const QAction* action)
{
    const QString text = action->text();
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : text.mid(tab + 1).trimmed();
}

// The access key as a key a screen reader can name, "Alt+N".
QString AccessKey(const QAction* action)
{
    const QString label = Label(action);
    // A doubled '&' is a literal ampersand, so the search steps over both characters. In "Save &&
    // &Close" the pair at 5 is skipped and the '&' at 8 gives "Alt+C". A lone '&' at the very end
    // names no key.
    for (qsizetype i = label.indexOf(QLatin1Char('&')); i >= 0 && i + 1 < label.size();
         i = label.indexOf(QLatin1Char('&'), i + 2)) {
        if (label[i + 1] != QLatin1Char('&'))
            return QStringLiteral("Alt+") + label[i + 1].toUpper();
    }
    return QString();
}

} // namespace

MenuItemAccessible::MenuItemAccessible(QWidget* owner, QAction* action)
    : m_owner(owner)
    , m_action(action)
{
}

QAccessibleInterface* MenuItemAccessible::Create(const QString&, QObject* object)
{
    auto* action = qobject_cast<QAction*>(object);
    if (!action)
        return nullptr;
    // An action can be shown in several places, a tool bar among them; the first menu or menu bar
    // found becomes the owner. An action in neither gets null, which leaves it to Qt's other
    // factories.
    for (QObject* associated : action->associatedObjects()) {
        if (qobject_cast<QMenu*>(associated) || qobject_cast<QMenuBar*>(associated))
            return new MenuItemAccessible(static_cast<QWidget*>(associated), action);
    }
    return nullptr;
}

bool MenuItemAccessible::isValid() const
{
    return m_owner && m_action;
}

QObject* MenuItemAccessible::object() const
{
    return m_action;
}

QWindow* MenuItemAccessible::window() const
{
    // The native window belongs to the top-level widget, so the handle is asked of that one; it is
    // null until the window has been created.
    return m_owner ? m_owner->window()->windowHandle() : nullptr;
}

QAccessibleInterface* MenuItemAccessible::parent() const
{
    return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
}

QAccessibleInterface* MenuItemAccessible::child(int index) const
{
    // Index 0 is the submenu and no other index exists, in agreement with childCount() and
    // indexOfChild().
    return index == 0 && m_action && m_action->menu() ? QAccessible::queryAccessibleInterface(m_action->menu())
                                                      : nullptr;
}

int MenuItemAccessible::childCount() const
{
    return m_action && m_action->menu() ? 1 : 0;
}

int MenuItemAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Compared by the object behind the interface, not by the interface's own address.
    return child && m_action && child->object() == m_action->menu() ? 0 : -1;
}

QAccessibleInterface* MenuItemAccessible::childAt(int x, int y) const
{
    // Null for an item without a submenu. Both the point and the submenu's rectangle are in screen
    // coordinates.
    QAccessibleInterface* menu = child(0);
    return menu && menu->rect().contains(x, y) ? menu : nullptr;
}

QString MenuItemAccessible::text(QAccessible::Text type) const
{
    if (!m_action)
        return QString();
    switch (type) {
    case QAccessible::Name:
        // The label is cut at the tab first, then freed of its '&' marks: "Save && &Close" is
        // named "Save & Close".
        return WithoutMnemonics(Label(m_action));
    case QAccessible::Accelerator: {
        const QString shortcut = Shortcut(m_action);
        return shortcut.isEmpty() ? AccessKey(m_action) : shortcut;
    }
    default:
        return QString();
    }
}

// The text belongs to the action, so a client's attempt to change it is ignored.
void MenuItemAccessible::setText(QAccessible::Text, const QString&)
{
}

QRect MenuItemAccessible::rect() const
{
    if (!isValid())
        return QRect();
    QRect rect;
    if (auto* bar = qobject_cast<QMenuBar*>(m_owner.data()))
        rect = bar->actionGeometry(m_action);
    else if (auto* menu = qobject_cast<QMenu*>(m_owner.data()))
        rect = menu->actionGeometry(m_action);
    // actionGeometry() is relative to the owner, while accessibility wants screen coordinates.
    return rect.translated(m_owner->mapToGlobal(QPoint(0, 0)));
}

QAccessible::Role MenuItemAccessible::role() const
{
    if (!m_action)
        return QAccessible::MenuItem;
    if (m_action->isSeparator())
        return QAccessible::Separator;
    // Qt has no role of a check item in a menu, and tells no screen reader
    // that a menu item is checkable: a check box is what says "not checked".
    return m_action->isCheckable() ? QAccessible::CheckBox : QAccessible::MenuItem;
}

QAccessible::State MenuItemAccessible::state() const
{
    QAccessible::State state;
    // If the owner or the action is gone, the default state is returned with no flag set.
    if (!isValid())
        return state;
    // Items of a closed menu count as invisible even when the action itself is visible.
    if (!m_owner->isVisible() || !m_action->isVisible())
        state.invisible = true;
    QAction* active = nullptr;
    if (auto* bar = qobject_cast<QMenuBar*>(m_owner.data()))
        active = bar->activeAction();
    else if (auto* menu = qobject_cast<QMenu*>(m_owner.data()))
        active = menu->activeAction();
    // Focus here means the item highlighted in its owner, not keyboard focus of a widget.
    state.focused = active == m_action;
    state.focusable = !m_action->isSeparator();
    // A separator reads as disabled whatever its action says, and it cannot take the focus either.
    state.disabled = m_action->isSeparator() || !m_action->isEnabled();
    state.checkable = m_action->isCheckable();
    state.checked = m_action->isChecked();
    state.hasPopup = m_action->menu() != nullptr;
    return state;
}

void* MenuItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Null tells the caller that the item offers no other interface, such as text or value.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList MenuItemAccessible::actionNames() const
{
    if (!m_action || m_action->isSeparator())
        return {};
    // One action per item: opening for an item with a submenu, pressing for the others. doAction()
    // knows these same two names.
    return { m_action->menu() ? showMenuAction() : pressAction() };
}

void MenuItemAccessible::doAction(const QString& actionName)
{
    // A disabled item ignores the request, as it would a click.
    if (!isValid() || !m_action->isEnabled())
        return;
    if (actionName == pressAction()) {
        m_action->trigger();
    } else if (actionName == showMenuAction()) {
        // The submenu is reached by making its item the active one in the bar or menu, not by
        // triggering the action.
        if (auto* bar = qobject_cast<QMenuBar*>(m_owner.data()))
            bar->setActiveAction(m_action);
        else if (auto* menu = qobject_cast<QMenu*>(m_owner.data()))
            menu->setActiveAction(m_action);
    }
}

QStringList MenuItemAccessible::keyBindingsForAction(const QString& actionName) const
{
    // Keys are given only for the action the item really offers, so a separator, which has none,
    // reports no keys.
    if (!m_action || !actionNames().contains(actionName))
        return {};
    const QString key = text(QAccessible::Accelerator);
    return key.isEmpty() ? QStringList() : QStringList { key };
}

} // namespace afx
