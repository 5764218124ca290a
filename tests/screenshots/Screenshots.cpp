// Draws TarnLink's windows as a person sees them, for the README and for a
// look at the user interface: the main window after a short exchange, a menu,
// the connect dialog, the About box and the help window. Run it on a real
// display (under xvfb-run): Screenshots DIR writes DIR/*.png.

#include "support/LoopbackPeer.h"

#include "engine/SocketWnd.h"
#include "exchange/SendView.h"
#include "exchange/TarnlinkView.h"
#include "resources/Resource.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkApp.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

QString g_folder;

// The whole screen around a rectangle, as the display shows it (popups and
// dialogs are windows of their own).
void grab(const char* name, QRect area)
{
    AfxPumpUntil([] { return false; }, 300);
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    QString path = g_folder + "/" + name + ".png";
    if (shot.copy(area.intersected(shot.rect())).save(path))
        std::printf("wrote %s\n", path.toUtf8().constData());
    else
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
}

QRect frameArea(CWnd* pWnd)
{
    CRect rect;
    pWnd->GetWindowRect(&rect);
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // A profile of its own: the pictures never touch the user's.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    CTarnlinkApp app;
    int appArgc = 1;
    AfxWinInit(appArgc, argv);
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    AfxTestSetScreenSize(1024, 768);
    if (!app.InitInstance())
        return 1;
    auto* frame = static_cast<CMainFrame*>(AfxGetMainWnd());
    auto* input = static_cast<CSendView*>(frame->m_wndSplitter.GetPane(1, 0));
    AfxPumpUntil([&] { return frame->IsWindowVisible(); });

    // A short session with a mail server on this machine.
    LoopbackPeer peer;
    peer.accept();
    peer.send("220 mail.example ESMTP ready\r\n");
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(peer.port()).c_str());
        grab("connect-dialog", frameArea(frame));
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_MAKE);
    peer.waitUntil([&] { return peer.connected(); });
    AfxPumpUntil([] { return false; }, 200);
    input->SetFocus();
    AfxTestType("EHLO client.example", input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    peer.waitUntil([&] { return peer.receivedSize() > 0; });
    peer.send("250-mail.example\r\n250-SIZE 10240000\r\n250 HELP\r\n");
    AfxPumpUntil([] { return false; }, 200);
    input->SetFocus();
    AfxTestType("QUIT", input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    peer.send("221 Bye\r\n");
    peer.close();
    AfxPumpUntil([&] { return frame->m_pSocket == nullptr; });
    input->SetFocus();
    AfxTestType("HELO again", input);
    grab("main-window", frameArea(frame));

    AfxTestPressMenuBar(frame, 1);
    grab("menu-connection", frameArea(frame));
    AfxTestCloseMenus();

    AfxOnNextModal([&](CModalDriver& dialog) {
        grab("about-box", frameArea(frame));
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_COMMAND, ID_APP_ABOUT);

    frame->SendMessage(WM_COMMAND, ID_HELP_FINDER);
    AfxPumpUntil([] { return false; }, 300);
    if (QWidget* help = QApplication::activeWindow())
        grab("help-window", help->frameGeometry());

    frame->DestroyWindow();
    AfxPumpPending();
    return 0;
}
