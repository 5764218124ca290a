#pragma once

// A menu item as a screen reader reads it. The item's text holds its access
// key's '&' and, after a tab, the shortcut the menu shows on the right
// ("&New Log\tCtrl+N"): the item is named by the text alone ("New Log"), its
// key binding is the shortcut ("Ctrl+N"), or its access key when it has none,
// and an item that carries a check is a check box, checked or not.

#include <QAccessible>
#include <QPointer>

class QAction;
class QWidget;

namespace afx {

class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QWidget* owner, QAction* action);

    // The factory installed with QAccessible::installFactory: every action in
    // a menu or a menu bar.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QPointer<QWidget> m_owner;
    QPointer<QAction> m_action;
};

} // namespace afx
