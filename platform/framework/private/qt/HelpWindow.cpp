/*
 * Shows help topics as HTML in one shared window. A request for a context number becomes a URL of
 * the "context" scheme, and TopicBrowser answers that URL from the resource module, so requests
 * from code, links in a topic and the Back and Forward history load topics the same way. Each
 * change of source then runs one handler, which sets the stored context, the window title and the
 * accessible name. The window is kept through a guarded pointer, and a flag that closing resets
 * decides whether the next request places it again.
 */
#include "framework/private/qt/HelpWindow.h"

#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/WindowPlacement.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>
#include <optional>

namespace afx {
namespace {

constexpr char kScheme[] = "context";

// Writes the number in hexadecimal without padding: 131174 becomes context:0x20066, a form
// contextOf() reads back to the same number.
QUrl urlFor(DWORD dwContext)
{
    return QUrl(QStringLiteral("%1:0x%2").arg(QLatin1String(kScheme)).arg(dwContext, 0, 16));
}

// The context a link names, or nothing for another kind of link.
std::optional<DWORD> contextOf(const QUrl& url)
{
    if (url.scheme() != QLatin1String(kScheme))
        return std::nullopt;
    // With no slashes after the scheme, what follows the colon is the URL's path: "0x20066" for
    // context:0x20066.
    const QByteArray number = url.path().toLatin1();
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16, "16" is 16, and a leading zero means
    // octal, so "010" is 8.
    unsigned long value = std::strtoul(number.constData(), &end, 0);
    // Trailing characters make the link not a context. An empty number needs its own test, as
    // strtoul stops at once on the terminator and would give context 0.
    if (number.isEmpty() || *end != '\0')
        return std::nullopt;
    return static_cast<DWORD>(value);
}

QString helpTitle()
{
    return toQString(AfxGetAppName()) + QStringLiteral(" Help");
}

// A browser whose pages are the topics of the resource module.
class TopicBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl& name) override
    {
        // Other schemes, and requests for resources that are not HTML, such as images, stay with
        // the base class.
        std::optional<DWORD> context = contextOf(name);
        if (!context || type != QTextDocument::HtmlResource)
            return QTextBrowser::loadResource(type, name);
        if (const HELP_TOPIC* topic = AfxFindHelpTopic(*context))
            return toQString(topic->lpszHtml);
        // A page is returned even for an unknown context, so such a request still gets a URL, a
        // history entry and a link back to the contents.
        return QStringLiteral("<h2>No help for this item</h2>"
                              "<p>There is no help topic for this item (context 0x%1).</p>"
                              "<p><a href=\"context:0x%2\">Contents</a></p>")
            .arg(*context, 0, 16)
            .arg(AfxGetResourceHandle() ? AfxGetResourceHandle()->dwHelpContents : 0, 0, 16);
    }
};

// Becomes null by itself if the window is destroyed, so that instance() makes a new one rather
// than returning a dangling pointer.
QPointer<HelpWindow> g_window;

// The help window reads as a window of its own (a frame) to a screen reader.
QAccessibleInterface* HelpWindowAccessible(const QString&, QObject* object)
{
    // Qt offers the factory other objects too; null leaves them to the other factories.
    if (auto* window = qobject_cast<QWidget*>(object); window && window == g_window.data())
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

HelpWindow* HelpWindow::instance()
{
    // The static's initializer runs once, so the factory is installed a single time, before the
    // first window is made.
    static const bool installed = [] {
        QAccessible::installFactory(&HelpWindowAccessible);
        return true;
    }();
    (void)installed;
    if (!g_window)
        g_window = new HelpWindow;
    return g_window;
}

HelpWindow* HelpWindow::existing()
{
    return g_window;
}

HelpWindow::HelpWindow()
    : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(helpTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tools = new QToolBar(this);
    m_browser = new TopicBrowser(this);
    // Topic links open here, any other link in the desktop's browser.
    m_browser->setOpenLinks(false);
    // A caret that the keys move, for reading the topic line by line.
    m_browser->setTextInteractionFlags(m_browser->textInteractionFlags() | Qt::TextSelectableByKeyboard);
    // Focus given to the window goes to the browser, where the keys scroll and move the caret.
    setFocusProxy(m_browser);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // With setOpenLinks(false) the browser only reports a click, so this handler does the
    // navigation.
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (contextOf(url))
            m_browser->setSource(url, QTextDocument::HtmlResource);
        else
            QDesktopServices::openUrl(url);
    });
    QAction* contents = tools->addAction(QStringLiteral("Contents"));
    QAction* back = tools->addAction(QStringLiteral("Back"));
    QAction* forward = tools->addAction(QStringLiteral("Forward"));
    back->setEnabled(false);
    forward->setEnabled(false);
    // The contents context is read at each click, so it follows the resource module in use at that
    // moment.
    connect(contents, &QAction::triggered, this,
        [this] { showContext(AfxGetResourceHandle() ? AfxGetResourceHandle()->dwHelpContents : 0); });
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
        // A source that names no context keeps the last one, so the title still matches a known
        // topic.
        m_context = contextOf(url).value_or(m_context);
        const HELP_TOPIC* topic = AfxFindHelpTopic(m_context);
        // A topic named as the window itself (the contents) is named once.
        const QString title = topic ? toQString(topic->lpszTitle) : QString();
        setWindowTitle(
            title.isEmpty() || title == helpTitle() ? helpTitle() : helpTitle() + QStringLiteral(" - ") + title);
        // The topic's text is named by its title, and a screen reader hears
        // of each new topic by the change of name.
        m_browser->setAccessibleName(title.isEmpty() ? helpTitle() : title);
        m_browser->moveCursor(QTextCursor::Start);
    });
    layout->addWidget(tools);
    layout->addWidget(m_browser);
    resize(480, 560);
}

void HelpWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc with Shift, Ctrl or Alt is passed on; the keypad flag alone does not count as a
    // modifier.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpWindow::closeEvent(QCloseEvent* event)
{
    m_bPlaced = false;
    QWidget::closeEvent(event);
}

void HelpWindow::showContext(DWORD dwContext)
{
    // The topic already shown is loaded afresh. For a new one the type is stated, because
    // loadResource() builds topics only for HtmlResource.
    if (m_browser->source() == urlFor(dwContext))
        m_browser->reload();
    else
        m_browser->setSource(urlFor(dwContext), QTextDocument::HtmlResource);
    m_context = dwContext;
    // While the window stays open it keeps the place the user gave it; only the first request
    // after a close moves it.
    if (!m_bPlaced)
        placeBesideActiveWindow();
    show();
    raise();
    activateWindow();
    m_browser->setFocus(Qt::OtherFocusReason);
}

void HelpWindow::placeBesideActiveWindow()
{
    m_bPlaced = true;
    // Read before showContext() activates the help window, so this is the window the user came
    // from. If the help window itself is active, it is not placed beside itself.
    QWidget* active = QApplication::activeWindow();
    WindowPlacement::PlaceBeside(this, active != this ? active : nullptr);
}

} // namespace afx
