/*
 * Joins two runs of notes into one, moving the later run's offsets, and reads the offset of a note
 * of any kind.
 */
#include "exchange/SessionNotes.h"

void SessionNotes::PutAfter(SessionNotes before, std::size_t shift)
{
    for (Note& note : m_notes) {
        std::visit([shift](auto& kind) { kind.nOffset += shift; }, note);
        before.m_notes.push_back(std::move(note));
    }
    m_notes = std::move(before.m_notes);
}

std::size_t SessionNotes::OffsetOf(const Note& note)
{
    return std::visit([](const auto& kind) { return kind.nOffset; }, note);
}
