#pragma once
// LineEdit: a single-line edit with the notifications of a Windows edit control, for the term box and the
// other edits of the main window.
//
// Contract:
// - Texts in and out are CP932 bytes; the widget shows them converted to UTF-16 (one unit per character,
//   U+FFFD where CP932 defines none). text932() gives back exactly the bytes last set by setText932() while
//   the user has not edited them, so bytes without a Unicode form survive a set-then-read.
// - setText932() runs updated() and then changed() before it returns, also when the text is unchanged; a
//   user's edit (typing, deleting, pasting, undo) emits updated() then changed() once per change.
// - A read-only edit shows the start of each text set by setText932() (the cursor goes to the start); an
//   editable one keeps QLineEdit's cursor at the end, where the user goes on typing.
// - Text that comes in as one piece (a paste by Ctrl+V, Shift+Insert or the context menu, a middle-click
//   paste of the selection, a drop) is taken up to its first line break (CR, LF or CR LF) and no
//   further, as a single-line edit holds one line; a paste stays an undo step of its own, as in
//   QLineEdit. Typing and setText932() are not trimmed.
// - killFocus() is emitted when the keyboard focus leaves the edit for another widget of the program (in
//   this window or another one, such as a message box). Opening a popup (a context menu) is not leaving
//   it, nor is the activation of another program: the focus comes back to the edit then.
// - The edit adds no key handling of its own beyond the paste keys: Return and Escape behave as in
//   QLineEdit.
// - widthForText() is the width at which the edit, with its frame and its style, shows a text whole in
//   its font, without scrolling it; textFieldWidth() the same for a frameless field (a combo box's).

#include <QClipboard>
#include <QLineEdit>
#include <QString>

#include <string>
#include <string_view>

namespace ostrel::platform {

// The inner width a frameless QLineEdit in `font` needs to show `text` without scrolling it.
int textFieldWidth(const QFont &font, const QString &text);

class LineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEdit(QWidget *parent = nullptr);

    std::string text932() const;
    void setText932(std::string_view text);
    int widthForText(const QString &text) const;

Q_SIGNALS:
    void updated();
    void changed();
    void killFocus();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void onTextChanged();
    void pasteFromClipboard();
    bool pasteFirstLine(QClipboard::Mode mode);
    void endUndoStep();

    // The bytes last set from code and the text they were shown as.
    std::string m_text932;
    QString m_shownText;
    bool m_settingFromCode = false;
};

} // namespace ostrel::platform
