#include "framework/private/qt/Announce.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace afx {
namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// The widget whose description carries a message, and its own description.
struct Speaker {
    QPointer<QWidget> widget;
    QString description;

    void Restore()
    {
        if (widget)
            widget->setAccessibleDescription(description);
        widget = nullptr;
    }
};

Speaker& TheSpeaker()
{
    static Speaker speaker;
    static const bool watching = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
            if (now != TheSpeaker().widget)
                TheSpeaker().Restore();
        });
        return true;
    }();
    Q_UNUSED(watching);
    return speaker;
}
#endif

} // namespace

void Announce(QWidget* within, const QString& text)
{
    if (!QAccessible::isActive() || text.isEmpty())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (within && focus != within && !within->isAncestorOf(focus)))
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(focus, text);
    QAccessible::updateAccessibility(&event);
#else
    Speaker& speaker = TheSpeaker();
    if (speaker.widget != focus) {
        speaker.Restore();
        speaker.widget = focus;
        speaker.description = focus->accessibleDescription();
    }
    if (focus->accessibleDescription() == text) {
        // The same message again is a change all the same.
        QAccessibleEvent event(focus, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    } else {
        focus->setAccessibleDescription(text);
    }
#endif
}

} // namespace afx
