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
//
// The widget lays out a whole line whenever it shows any of it, which for a
// pasted line of megabytes takes seconds a key. So a line longer than
// kFoldBytes is shown folded: cut into pieces of about that many bytes, a
// block each, as if it wrapped there. While a line is folded, the keys that
// edit go to the model, which then updates only the pieces they touch.
//
// Assistive technology reads the model, not the widget's blocks
// (PlainEditAccessible), and hears of each change once the widget shows it.

#include "framework/private/EditDisplay.h"
#include "text/EditBuffer.h"

#include <QPlainTextEdit>

#include <map>
#include <vector>

namespace afx {

class PlainEditAccessible;

class PlainEdit : public QPlainTextEdit, public EditDisplay, private EditBuffer::Listener {
    Q_OBJECT

public:
    // The widget shares the model with its edit control: it may go later
    // than the control.
    explicit PlainEdit(std::shared_ptr<EditBuffer> buffer, QWidget* parent = nullptr);
    ~PlainEdit() override;

    static constexpr size_t kFoldBytes = 4096;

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
    // The bytes one block of the widget shows.
    struct Piece {
        size_t line;
        size_t start;
        size_t end;
    };

    void OnTextChanged(const EditBuffer::Change& change) override;
    void ShowChange(const EditBuffer::Change& change);
    void OnSelectionChanged() override;
    void OnReadOnlyChanged() override;
    void OnContentsChange(int position, int removed, int added);
    void OnCursorMoved();
    void ShowWholeText();
    void ShowSelection();
    bool Fits(size_t bytes) const;

    // Folding.
    QString ShowLines(size_t first, size_t last);
    void UpdateFoldedLine(const EditBuffer::Change& change);
    std::vector<size_t> FoldBytes(size_t start, size_t end) const;
    QString ShowPieces(size_t start, const std::vector<size_t>& pieces) const;
    int BlockOfLine(size_t line) const;
    size_t BlocksOfLine(size_t line) const;
    Piece PieceOfBlock(int block) const;
    Piece PieceAt(size_t offset, int* pBlock) const;
    void ReplaceBlocks(int first, int last, const QString& text);
    bool EditThroughModel(QKeyEvent* event);

    std::shared_ptr<EditBuffer> m_pBuffer;
    EditBuffer& m_buffer;
    bool m_syncing = false;
    // The folded lines and the byte lengths of their pieces.
    std::map<size_t, std::vector<size_t>> m_folds;

    friend class PlainEditAccessible;
    PlainEditAccessible* m_accessible = nullptr;
};

} // namespace afx
