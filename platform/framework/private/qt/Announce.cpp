#include "framework/private/qt/Announce.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPointer>
#include <QWidget>

namespace afx {
namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// NOTE: Qt 6.4's bridge to AT-SPI tells a change of description with a
// reference to the object where AT-SPI, and the screen readers that speak
// such a change (Orca 43), take the new description itself, so that nothing
// is spoken. The change is told again, on the bridge's own connection to the
// accessibility bus, as AT-SPI has it.
void TellDescription(QWidget* widget, const QString& description)
{
    QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!bus.isConnected() || !accessible)
        return;
    const QString path
        = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(accessible));
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
    QDBusArgument application;
    application.beginStructure();
    application << bus.baseService() << QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"));
    application.endStructure();
    signal << QStringLiteral("accessible-description") << 0 << 0 << QVariant::fromValue(QDBusVariant(description))
           << QVariant::fromValue(application);
    bus.send(signal);
}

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
    TellDescription(focus, text);
#endif
}

} // namespace afx
