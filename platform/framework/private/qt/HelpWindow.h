#pragma once

// The help window: a top-level window that shows the HTML topics of the
// resource module, keyed by help context. Links between topics name their
// context as href="context:0x20066" (decimal works too); a context without
// a topic shows a page that says so.

#include "framework/Types.h"

#include <QTextBrowser>
#include <QWidget>

namespace afx {

class HelpWindow : public QWidget {
public:
    // The help window, made on first use; existing() does not make one.
    static HelpWindow* instance();
    static HelpWindow* existing();

    // Shows the topic of the context and brings the window up.
    void showContext(DWORD dwContext);
    // The context of the topic shown.
    DWORD context() const { return m_context; }
    QTextBrowser* browser() const { return m_browser; }

protected:
    // Esc closes the help, as it closes a dialog.
    void keyPressEvent(QKeyEvent* event) override;
    // A window closed is placed anew when it opens again.
    void closeEvent(QCloseEvent* event) override;

private:
    HelpWindow();
    void placeBesideActiveWindow();

    QTextBrowser* m_browser;
    DWORD m_context = 0;
    bool m_bPlaced = false;
};

} // namespace afx
