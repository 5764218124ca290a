#pragma once

// Speaking a message through a screen reader: where Qt has announcement events
// (6.8 on), one of them; before that, the description of the widget that has
// the focus becomes the message, which a screen reader speaks when the focused
// object's description changes (a polite live region). The widget's own
// description comes back once the focus leaves it, which no one hears.

class QString;
class QWidget;

namespace afx {

// Speaks text when the focus is in within (or anywhere, when within is null)
// and an assistive technology listens.
void Announce(QWidget* within, const QString& text);

} // namespace afx
