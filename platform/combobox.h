#pragma once
// ComboBox: a combo box with the behaviour of a Windows combo box, for the category selector (selection
// only) and the selectors with an edit field (candidate limit, web-search kind, PubMed period, font size).
//
// Contract:
// - Texts in and out are CP932 bytes. Each item keeps the bytes it was added with and shows them converted
//   to UTF-16 (U+FFFD where CP932 defines none); itemText932() returns those bytes unchanged. The edit
//   field likewise gives back the bytes set by setText932() or by selecting an item, until the user edits it.
//   Without an edit field, text932() is the selected item's text (empty when none is selected) and
//   setText932() selects the first item findStringExact() finds, leaving the selection alone when none.
// - Indices are 0-based; -1 means "no item". Adding items never selects one and never changes the edit
//   field. With setSortItems(true) an item goes before the first item whose bytes sort after its own
//   (unsigned byte order), so equal items stay in the order they were added; the setting applies to the
//   items added after it.
// - findStringExact() matches the whole text, ASCII letters without case; the two bytes of a double-byte
//   character are compared exactly, so a second byte that looks like a letter is not folded.
// - selectionChanged() is emitted once for each item a user chooses (from the drop-down list, with the
//   arrow keys or the wheel), never for anything the program does, and never for typing in the edit field:
//   as in Windows, the edit field and the list selection are kept apart, and Return inserts nothing.
//   Typing in the edit field while the list is closed leaves no item selected (currentSelection() is -1)
//   until an item is chosen or selected again.
// - The wheel chooses an item only while the combo box has the keyboard focus, and never gives it the
//   focus; over a combo box without the focus the wheel event goes on to its parent.
// - killFocus() is emitted when the focus leaves the combo box (its edit field and drop-down list
//   included) for another widget of the program; dropping the list down is not leaving it, nor is the
//   activation of another program (the focus comes back to the combo box then).
// - The combo box adds no key handling of its own: Return and Escape behave as in QComboBox.
// - The behaviour holds whether the combo box is made editable before or after items are added.
// - widthForText() is the width at which the closed box shows a text whole in its font (the edit field's
//   text without scrolling, or the selected item's label), with the frame and arrow of its style.

#include <QComboBox>
#include <QPointer>
#include <QString>

#include <span>
#include <string>
#include <string_view>

namespace ostrel::platform {

class ComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent = nullptr);

    void setSortItems(bool sorted);
    void resetContent();
    int addString932(std::string_view text);
    // Adds many items at once, as addString932 one by one would, with one model update for all of them.
    void addStrings932(std::span<const std::string_view> texts);
    std::string itemText932(int index) const;
    int findStringExact(std::string_view text) const;
    int currentSelection() const;
    void setCurrentSelection(int index);
    std::string text932() const;
    void setText932(std::string_view text);
    void clearEditSelection();
    int widthForText(const QString &text) const;

Q_SIGNALS:
    void selectionChanged();
    void killFocus();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void adoptLineEdit();
    void onActivated(int index);
    void rememberEditText(std::string_view text932);
    int sortedPosition(std::string_view text) const;
    void noteFocusOut(const QFocusEvent *event);

    bool m_sorted = false;
    bool m_hasFocus = false;
    bool m_editedAway = false; // the user typed since the last selection: no item counts as selected
    // The line edit whose Qt defaults have been replaced; QComboBox makes a new one on setEditable(true).
    QPointer<QLineEdit> m_adoptedEdit;
    // The bytes last set into the edit field from code and the text they were shown as.
    std::string m_edit932;
    QString m_editShown;
};

} // namespace ostrel::platform
