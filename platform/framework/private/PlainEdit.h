#pragma once

// The display of an editable edit control: a QPlainTextEdit kept in step with
// the byte model. The model is the text; the widget shows it (one block a
// line, with the display rules of DisplayText) and hands what the user types
// or pastes back to it as bytes with CR LF line breaks.
//
// Each user edit arrives as a change of the widget's document; the part that
// really differs from the model's old text (a change can be reported wider
// than it is) becomes one edit of the model, so bytes the widget cannot show,
// such as a lone CR, survive edits next to them. Edits the program makes
// through the model replace only the lines they touch in the widget.

#include "framework/private/EditBuffer.h"
#include "framework/private/EditDisplay.h"

#include <QPlainTextEdit>

namespace afx {

class PlainEdit : public QPlainTextEdit, public EditDisplay, private EditBuffer::Listener {
    Q_OBJECT

public:
    // The widget shares the model with its edit control: it may go later
    // than the control.
    explicit PlainEdit(std::shared_ptr<EditBuffer> buffer, QWidget* parent = nullptr);
    ~PlainEdit() override;

    EditBuffer& Buffer() const { return m_buffer; }
    void SetWrap(bool wrap) override;
    void ScrollCaret() override { ensureCursorVisible(); }

    // The widget's positions and the model's byte offsets.
    size_t ByteAt(int position) const;
    int PositionOf(size_t offset) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void OnTextChanged(const EditBuffer::Change& change) override;
    void OnSelectionChanged() override;
    void OnReadOnlyChanged() override;
    void OnContentsChange(int position, int removed, int added);
    void OnCursorMoved();
    void ShowWholeText();
    void ShowSelection();
    bool Fits(size_t bytes) const;

    std::shared_ptr<EditBuffer> m_pBuffer;
    EditBuffer& m_buffer;
    bool m_syncing = false;
};

} // namespace afx
