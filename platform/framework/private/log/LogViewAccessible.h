#pragma once

// The log view's text for assistive technology, read from its byte model
// (BufferAccessibleText), and what changed in it told once a frame.
//
// Nothing it sends carries more than kMaxTextBytes of text either: an
// insertion larger than that is told as the insertion of its last ones.

#include "framework/private/BufferAccessibleText.h"

#include <QAccessibleWidget>
#include <QTimer>

#include <utility>

namespace afx {

class LogView;

class LogViewAccessible : public QAccessibleWidget, public BufferAccessibleText {
public:
    explicit LogViewAccessible(LogView* view);
    ~LogViewAccessible() override;

    // The factory installed with QAccessible::installFactory.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    void DetachView() { m_view = nullptr; }
    void OnTextChanged(const EditBuffer::Change& change);
    // What changed since the last frame, told once a frame: appendedFrom is
    // where appends began when the frame's edits only appended, else npos.
    void NotifyFrame(bool textChanged, size_t appendedFrom);

    // QAccessibleInterface.
    bool isValid() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    using BufferAccessibleText::text;

    // QAccessibleTextInterface: where the characters are.
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

private:
    EditBuffer* TextBuffer() const override;

    LogView* m_view;
    QTimer m_indexTimer;
    // What the listeners were last told: the text's characters (at most
    // those of kMaxTextBytes) and where the caret was.
    int m_toldCharacters = 0;
    int m_toldCaret = 0;
    std::pair<int, int> m_toldSelection { 0, 0 };
};

} // namespace afx
