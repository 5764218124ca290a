#pragma once

// The process's QApplication. Every key press meets the framework here before
// any widget sees it: it is offered to PreTranslateMessage from the focused
// window up to its top-level window (where a frame translates its
// accelerators), as a message loop does before dispatch.

#include <QApplication>

#include <functional>
#include <vector>

namespace afx {

class Application : public QApplication {
public:
    // Makes the process's application, with the event loop chosen for it.
    static Application* create(int& argc, char** argv);
    // Makes an event loop alone, for a start that shows no window: it loads
    // no platform and needs no display.
    static QCoreApplication* createWithoutDisplay(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // An input hook sees every event before its receiver; returning true
    // consumes it. Hooks are removed with the handle that adding returned.
    using InputHook = std::function<bool(QObject*, QEvent*)>;
    int addInputHook(InputHook hook);
    void removeInputHook(int handle);

    static Application* instance();

private:
    Application(int& argc, char** argv);
    bool preTranslateKey(QObject* receiver, QEvent* event);

    std::vector<std::pair<int, InputHook>> m_hooks;
    int m_nextHook = 1;
};

// The modifier keys of the key message being handled now.
Qt::KeyboardModifiers currentKeyModifiers();

} // namespace afx
