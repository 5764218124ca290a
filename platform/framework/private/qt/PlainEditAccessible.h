#pragma once

// An editable edit control's text for assistive technology: its byte model
// read as the log's is (BufferAccessibleText), one line as the model holds
// it however many blocks the widget folds it into, and edited through it.
//
// The widget's own notices of its text are held back: Qt counts their
// positions in the widget's blocks and sends whatever went in, a pasted
// megabyte included. Each change of the model is told instead, once the
// widget shows it, in the model's characters and with no more than
// kMaxTextBytes of text: the deletion in blanks, the insertion (or its last
// kMaxTextBytes, where the caret is), then the selection and the caret.

#include "framework/private/BufferAccessibleText.h"

#include <QAccessibleWidget>

#include <utility>

namespace afx {

class PlainEdit;

class PlainEditAccessible : public QAccessibleWidget,
                            public BufferAccessibleText,
                            public QAccessibleEditableTextInterface {
public:
    explicit PlainEditAccessible(PlainEdit* edit);
    ~PlainEditAccessible() override;

    // The factory installed with QAccessible::installFactory.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    void DetachEdit() { m_edit = nullptr; }
    // The model changed, and the widget shows it.
    void OnTextChanged(const EditBuffer::Change& change);
    void OnSelectionChanged();

    // QAccessibleInterface.
    bool isValid() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    using BufferAccessibleText::text;

    // QAccessibleTextInterface: where the characters are.
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

    // QAccessibleEditableTextInterface: edits as the user's own, refused
    // while the text is read-only and cut to its limit.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    EditBuffer* TextBuffer() const override;
    void TellSelection();

    PlainEdit* m_edit;
    // What the listeners were last told: the text's characters, the
    // selection and the caret.
    int m_toldCharacters = 0;
    std::pair<int, int> m_toldSelection { 0, 0 };
    int m_toldCaret = 0;
};

} // namespace afx
