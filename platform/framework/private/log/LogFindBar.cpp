/*
 * Turns typing, clicks and keys into two signals and does no searching itself: findRequested
 * carries a direction, closeRequested carries nothing. The receiver has the text and the case box
 * to read, and SetStatus shows the outcome it hands back. FocusField and eventFilter share
 * m_selectOnFocus, which holds a wanted selection over until the field gets the focus.
 */
#include "framework/private/log/LogFindBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace afx {

LogFindBar::LogFindBar(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_next(new QPushButton(QStringLiteral("&Next"), this))
    , m_previous(new QPushButton(QStringLiteral("&Previous"), this))
    , m_matchCase(new QCheckBox(QStringLiteral("&Match case"), this))
    , m_status(new QLabel(this))
{
    // The desktop's font, not the one the log is read in.
    setFont(QApplication::font(this));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(QStringLiteral("F&ind:"), this);
    label->setBuddy(m_field);
    layout->addWidget(label);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_next);
    layout->addWidget(m_previous);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_status);
    m_field->setAccessibleName(QStringLiteral("Find"));
    m_field->installEventFilter(this);
    m_field->setToolTip(QStringLiteral("Escapes: \\r \\n \\t \\0 \\xHH \\\\"));
    // In a dialog an auto-default button would take the Enter pressed in the field, and
    // keyPressEvent's choice by Shift would be lost.
    m_next->setAutoDefault(false);
    m_previous->setAutoDefault(false);
    // Only Tab moves the focus to these, so a click on them leaves it in the field and typing can
    // go on.
    m_next->setFocusPolicy(Qt::TabFocus);
    m_previous->setFocusPolicy(Qt::TabFocus);
    m_matchCase->setFocusPolicy(Qt::TabFocus);
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(QStringLiteral("not found")) + 8);

    // textEdited comes from the user's typing and not from setText, so filling the field from code
    // starts no search.
    connect(m_field, &QLineEdit::textEdited, this, [this] { emit findRequested(0); });
    connect(m_next, &QPushButton::clicked, this, [this] { emit findRequested(1); });
    connect(m_previous, &QPushButton::clicked, this, [this] { emit findRequested(-1); });
    connect(m_matchCase, &QCheckBox::toggled, this, [this] { emit findRequested(0); });
}

QString LogFindBar::Status() const
{
    return m_status->text();
}

void LogFindBar::SetStatus(const QString& status)
{
    m_status->setText(status);
}

void LogFindBar::FocusField()
{
    // Not a reason for which the field selects its text itself, while it
    // takes the focus and before the focus is told.
    m_field->setFocus(Qt::OtherFocusReason);
    if (m_field->hasFocus()) {
        m_field->selectAll();
        return;
    }
    // The window is not active yet: the focus comes with its activation.
    m_selectOnFocus = true;
}

// The selection is queued, so it runs after the field has handled this event. Clearing the flag
// makes it happen once; later focus changes leave the selection alone.
bool LogFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::FocusIn && m_selectOnFocus) {
        m_selectOnFocus = false;
        QMetaObject::invokeMethod(m_field, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void LogFindBar::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        emit closeRequested();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        emit findRequested(shift ? -1 : 1);
        break;
    default:
        break;
    }
    // Keys with no use here are accepted too, which keeps them from going on to the parent widget.
    event->accept();
}

void LogFindBar::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

} // namespace afx
