#pragma once

// The layout of a log view's text: each line of the text is cut into blocks
// of at most kBlockBytes bytes (at a UTF-8 character boundary), each block laid
// out on its own with QTextLayout and wrapped at the layout's width, or not
// wrapped when the view scrolls sideways. All rows have the font's line
// height. Blocks are laid out on demand and kept in a cache that edits
// invalidate from the first changed line on.
//
// Blocks are dropped only in Trim and the Drop calls, which the view makes at
// the start of an operation, so that the rows an operation holds stay valid
// until it ends.

#include "framework/private/DisplayText.h"
#include "text/EditBuffer.h"

#include <QFont>
#include <QTextLayout>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace afx {

class LogLayout {
public:
    static constexpr size_t kBlockBytes = 8192;

    // A piece of one line, laid out.
    struct Block {
        size_t line = 0;
        size_t start = 0;
        size_t end = 0;
        DisplayRun run;
        QTextLayout layout;
        int rows = 1;
        // The kind of the block's line, or -1.
        int kind = -1;
        bool startsLine = true;
    };
    // One row of the display.
    struct Row {
        Block* block = nullptr;
        int row = 0;
        bool operator==(const Row& other) const { return block == other.block && row == other.row; }
    };

    explicit LogLayout(const EditBuffer& buffer);

    // The kind of the line that begins with these bytes (at most
    // kClassifiedBytes of them), or -1; asked of lines whose kind the text
    // does not know (EntryKinds).
    using Classifier = std::function<int(const char* bytes, size_t count)>;
    static constexpr size_t kClassifiedBytes = 256;

    bool IsWrapped() const { return m_wrap; }
    void SetWrap(bool wrap);
    // Control bytes and line breaks shown as marks (see DecodeWithControlMarks).
    bool ShowsControls() const { return m_controls; }
    void SetShowControls(bool show);
    void SetClassifier(Classifier classify);

    // Drops every block when the width or the font changed, or when the cache
    // has grown past its bound. Returns true when the width or font changed.
    bool Trim(int width, const QFont& font);
    // Drops every block.
    void Clear();
    // Drops the blocks of the line that holds offset and of every line after.
    void DropFrom(size_t offset);

    int RowHeight() const { return m_rowHeight; }
    size_t TextLength() const { return m_buffer.GetLength(); }
    // The widest row laid out since the last Clear, when not wrapping.
    int MaxRowWidth() const { return m_maxRowWidth; }

    size_t BlockStartAt(size_t offset) const;
    Block* BlockFrom(size_t start);
    Row RowAt(size_t offset);
    size_t RowStart(Row row) const;
    // The offset nearest to x on the row.
    size_t RowOffsetAt(Row row, qreal x) const;
    bool NextRow(Row& row);
    bool PrevRow(Row& row);
    bool Before(Row a, Row b) const;
    Row LastRow();

    // The caret's neighbours and the x of an offset on its row.
    size_t MoveByCharacter(size_t offset, int direction, bool byWord);
    qreal CaretX(size_t offset);
    // The word around offset, or the one character there when it is not part
    // of a word, as anchor and caret; an empty range at the end of a block.
    std::pair<size_t, size_t> WordAt(size_t offset);

private:
    size_t BlockBoundary(size_t lineStart, size_t index) const;

    const EditBuffer& m_buffer;
    bool m_wrap = true;
    bool m_controls = false;
    Classifier m_classify;
    std::map<size_t, std::unique_ptr<Block>> m_cache;
    int m_width = -1;
    QFont m_font;
    int m_rowHeight = 1;
    int m_maxRowWidth = 0;
};

} // namespace afx
