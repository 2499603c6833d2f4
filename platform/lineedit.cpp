#include "platform/lineedit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QtMath>

#include <algorithm>

#include "platform/widgettext.h"

namespace ostrel::platform {

namespace {

// The position of the first CR or LF in `text`, or -1 when it holds none.
qsizetype lineBreakAt(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n')
            return i;
    }
    return -1;
}

} // namespace

int textFieldWidth(const QFont &font, const QString &text)
{
    // QLineEdit scrolls its text once the text, a pixel for the cursor and the overhang of the font's
    // glyphs (its negative bearings) are wider than the field less two pixels on either side, a margin of
    // QLineEdit's own that no style or property sets. The text's width is its layout's, rounded, which
    // may come out a pixel above the advance of its characters.
    constexpr int FieldMargin = 2;
    const QFontMetrics metrics(font);
    const int overhang = std::max(0, -metrics.minLeftBearing()) + std::max(0, -metrics.minRightBearing());
    return qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1 + 1 + overhang + 2 * FieldMargin;
}

LineEdit::LineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // textChanged covers every change a user can make (keys, input method, paste, undo); the changes made
    // by setText932 are announced by setText932 itself, so they are not counted twice.
    connect(this, &QLineEdit::textChanged, this, &LineEdit::onTextChanged);
}

std::string LineEdit::text932() const
{
    const QString shown = text();
    if (shown == m_shownText)
        return m_text932;
    return fromQString(shown);
}

void LineEdit::setText932(std::string_view text)
{
    m_text932.assign(text);
    m_shownText = toQString(text);
    {
        // Saved and restored rather than cleared, so that a handler may set this edit's text again from
        // inside updated() or changed().
        const bool wasSetting = m_settingFromCode;
        m_settingFromCode = true;
        setText(m_shownText);
        m_settingFromCode = wasSetting;
    }
    // QLineEdit leaves the cursor at the end, so a text wider than the box shows its end; a read-only box
    // is read from its start ("213280項目" must not read "13280項目").
    if (isReadOnly())
        setCursorPosition(0);
    // QLineEdit stays silent when the text is unchanged; the handlers expect to run anyway.
    Q_EMIT updated();
    Q_EMIT changed();
}

int LineEdit::widthForText(const QString &text) const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return textFieldWidth(font(), text) + margins.left() + margins.right() + width() - contents.width();
}

void LineEdit::onTextChanged()
{
    if (m_settingFromCode)
        return;
    Q_EMIT updated();
    Q_EMIT changed();
}

void LineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu takes the focus only while it is open; the edit keeps it as far as the user sees.
    // When no widget of the program takes the focus (another program is activated, or the window is
    // being torn down), the focus comes back here later, and a window in its destructor must not run
    // handlers; so only a move to another widget counts.
    if (event->reason() != Qt::PopupFocusReason && QApplication::focusWidget())
        Q_EMIT killFocus();
}

// QLineEdit pastes the whole clipboard and keeps its line breaks in the text, where they are invisible
// (shown as spaces): a line copied from an editor or a browser ends in one, and the term it holds then
// matches no title. Each way text comes in is therefore taken over here when, and only when, that text
// holds a line break; otherwise QLineEdit's own handling runs unchanged.

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        // Ctrl+Shift+Insert is the X11 key for pasting the mouse selection; the other paste keys take
        // the clipboard.
        const bool selection = event->key() == Qt::Key_Insert
            && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        if (pasteFirstLine(selection ? QClipboard::Selection : QClipboard::Clipboard)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void LineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The standard Paste item calls QLineEdit::paste(); it is found by that connection (its text is
    // translated) and pointed at the paste that stops at a line break. Qt versions make that connection
    // by name or by function pointer, so both are tried.
    const QMetaMethod nativePaste
        = QLineEdit::staticMetaObject.method(QLineEdit::staticMetaObject.indexOfSlot("paste()"));
    const QMetaMethod triggered = QMetaMethod::fromSignal(&QAction::triggered);
    for (QAction *action : menu->actions()) {
        if (QObject::disconnect(action, triggered, this, nativePaste)
            || QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::paste))
            connect(action, &QAction::triggered, this, &LineEdit::pasteFromClipboard);
    }
    menu->popup(event->globalPos());
}

void LineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // A middle click pastes the mouse selection where the selection exists (X11); QLineEdit inserts it
    // as it is, after dropping the selection of the edit.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard->supportsSelection()) {
        const QString text = clipboard->text(QClipboard::Selection);
        if (const qsizetype lineEnd = lineBreakAt(text); lineEnd >= 0) {
            deselect();
            if (lineEnd > 0)
                insert(text.left(lineEnd));
            event->accept();
            return;
        }
    }
    QLineEdit::mouseReleaseEvent(event);
}

void LineEdit::dropEvent(QDropEvent *event)
{
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    const qsizetype lineEnd = lineBreakAt(text);
    if (lineEnd < 0 || isReadOnly()) {
        QLineEdit::dropEvent(event);
        return;
    }
    if (lineEnd == 0) { // an empty first line: nothing to drop
        event->ignore();
        return;
    }
    // QLineEdit's own drop (placing the cursor under the mouse, selecting what was dropped) is given the
    // first line as the dropped text.
    QMimeData firstLine;
    firstLine.setText(text.left(lineEnd));
    QDropEvent drop(event->position(), event->possibleActions(), &firstLine, event->buttons(),
        event->modifiers(), event->type());
    drop.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&drop);
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
}

void LineEdit::pasteFromClipboard()
{
    if (!pasteFirstLine(QClipboard::Clipboard))
        paste();
}

// Pastes the text of the clipboard `mode` up to its first line break, as one undo step like QLineEdit's
// own paste. Returns false, pasting nothing, when the text holds no line break.
bool LineEdit::pasteFirstLine(QClipboard::Mode mode)
{
    const QString text = QGuiApplication::clipboard()->text(mode);
    const qsizetype lineEnd = lineBreakAt(text);
    if (lineEnd < 0)
        return false;
    // As with QLineEdit's paste, an empty first line with no selection to replace changes nothing.
    if (lineEnd == 0 && !hasSelectedText())
        return true;
    endUndoStep();
    insert(text.left(lineEnd));
    endUndoStep();
    return true;
}

// QLineEdit undoes a run of typing together with an insertion next to it unless the cursor moves in
// between (its own paste ends the step before and after itself, which it offers no public call for). A
// move away and back ends the step; a selection, which the insertion replaces, ends it already.
void LineEdit::endUndoStep()
{
    if (hasSelectedText() || text().isEmpty())
        return;
    const int position = cursorPosition();
    setCursorPosition(position > 0 ? position - 1 : position + 1);
    setCursorPosition(position);
}

} // namespace ostrel::platform
