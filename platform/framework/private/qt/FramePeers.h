#pragma once

// The native peers of a frame, its menus, its status bar and its splitter.

#include "framework/private/qt/Peer.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>

#include <vector>

class CFrameWnd;
class CSplitterWnd;
class CStatusBar;
class CMenu;
struct MENU_RESOURCE;

namespace afx {

// A menu bar or a popup menu, and the CMenu objects that stand for them.
class MenuPeer {
public:
    explicit MenuPeer(QWidget* menu)
        : m_menu(menu)
    {
    }
    ~MenuPeer();

    QWidget* widget() const { return m_menu; }
    QList<QAction*> actions() const { return m_menu->actions(); }
    CMenu* subMenu(QMenu* menu);

private:
    QWidget* m_menu;
    std::vector<std::pair<QMenu*, CMenu*>> m_subMenus;
};

class FramePeer : public WndPeer<QMainWindow> {
public:
    FramePeer(CFrameWnd* pFrame, const MENU_RESOURCE* menu);
    ~FramePeer() override;

    QWidget* container() override { return m_clientArea; }
    QRect clientRect() override;
    CMenu* menu() const { return m_menu; }
    // Opens the first menu of the bar, as F10 does.
    void openMenuBar();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu(const MENU_RESOURCE* menu);
    void watchMenu(QMenu* menu);
    // Sets every item's check as the command route decides it, as opening
    // its menu does, so that a check item is one for a screen reader before
    // its menu was ever opened.
    void refreshChecks();

    QWidget* m_clientArea;
    CMenu* m_menu = nullptr;
    bool m_bMenusRefreshed = false;
};

class StatusBarPeer : public WndPeer<QWidget> {
public:
    StatusBarPeer(CStatusBar* pBar, QWidget* parent);

    void setPanes(const std::vector<QString>& texts);
    void setPaneText(int index, const QString& text, bool repaintNow);
    void fitPaneTo(int index, const QString& text);
    int paneWidth(int index) const;
    // The pane is wide enough for what it shows.
    bool paneShowsWhole(int index) const;
    int preferredHeight() override;

private:
    std::vector<QLabel*> m_labels;
};

class SplitterPeer : public WndPeer<QSplitter> {
public:
    SplitterPeer(CSplitterWnd* pSplitter, QWidget* parent);

    // The rows keep their given heights; the last row takes the rest.
    void setIdealHeights(std::vector<int> heights);
    const std::vector<int>& idealHeights() const { return m_ideal; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyIdealHeights();

    std::vector<int> m_ideal;
};

} // namespace afx
