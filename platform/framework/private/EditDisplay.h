#pragma once

// What an edit control asks of its display, whichever widget it is: the
// virtualised log view of a read-only control or the editor of an editable
// one.

#include "text/EditBuffer.h"

#include <memory>

namespace afx {

class EditDisplay {
public:
    // Brings the caret into view (the log view does it when it next catches
    // up with the model).
    virtual void ScrollCaret() = 0;
    // Wrapping at the display's width, or scrolling sideways.
    virtual void SetWrap(bool wrap) = 0;

protected:
    ~EditDisplay() = default;
};

} // namespace afx
