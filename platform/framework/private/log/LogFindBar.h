#pragma once

// The find bar under a log view: the text to find (escapes allowed, see
// FindText.h), Next and Previous, Match case, and what the last search found.
// Enter and F3 find the next match, Shift+Enter and Shift+F3 the previous one,
// Esc closes the bar. Every key that reaches the bar stays in it.

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace afx {

class LogFindBar : public QWidget {
    Q_OBJECT

public:
    explicit LogFindBar(QWidget* parent);

    QLineEdit* Field() const { return m_field; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* PreviousButton() const { return m_previous; }
    QCheckBox* MatchCaseBox() const { return m_matchCase; }
    QString Status() const;
    void SetStatus(const QString& status);
    // Gives the field the focus, then selects its text: in that order, so
    // that a screen reader hears of the focus before the selection.
    void FocusField();

signals:
    // A search from the current place: +1 forward, -1 back, 0 the text changed.
    void findRequested(int direction);
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QPushButton* m_next;
    QPushButton* m_previous;
    QCheckBox* m_matchCase;
    QLabel* m_status;
    // The field's text is selected once the field has the focus.
    bool m_selectOnFocus = false;
};

} // namespace afx
