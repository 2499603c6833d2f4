// The keyboard's way through the window: Backspace and typing reach the term box from the controls that
// take no typing, Down and Return go from the term box to the candidates and Up back, Ctrl+Home and
// Ctrl+End in the two text boxes, Ctrl+L and F6 to the term box; and the copy commands of the text
// boxes' popup menus.
#include "app/maindialog.h"

#include "ui_linkmenu.h"
#include "ui_maindialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>

#include <algorithm>

namespace ostrel::app {

namespace {

const char *const CopyText = "コピー";

// A key that types a character: text of printable characters (a space included), without Ctrl, Alt or
// Meta, which make it a command.
bool typesText(const QKeyEvent &key)
{
    const QString text = key.text();
    if (text.isEmpty() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

} // namespace

bool MainDialog::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto &key = *static_cast<QKeyEvent *>(event);
        // Backspace anywhere in the window brings the focus to the term box and disables "♪", also when
        // the focus is there already; the key itself still goes to the control it was meant for.
        if (key.key() == Qt::Key_Backspace) {
            if (!m_ui->termEdit->hasFocus())
                m_ui->termEdit->setFocus(Qt::OtherFocusReason);
            m_ui->autoLinkButton->setEnabled(false);
        } else if (routeKey(widget, key)) {
            return true;
        }
    }
    if (event->type() == QEvent::InputMethod
        && routeInputMethod(widget, *static_cast<QInputMethodEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// True when the key has been dealt with here and goes no further.
bool MainDialog::routeKey(QWidget *widget, const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const int code = key.key();
    // As a browser's address bar: the term typed so far is selected, the next key replaces it.
    if ((code == Qt::Key_L && modifiers == Qt::ControlModifier)
        || (code == Qt::Key_F6 && modifiers == Qt::NoModifier)) {
        m_ui->termEdit->setFocus(Qt::ShortcutFocusReason);
        m_ui->termEdit->selectAll();
        return true;
    }
    platform::ListBox &candidates = *m_ui->candidateList;
    if (widget == m_ui->termEdit && modifiers == Qt::NoModifier && candidates.count() > 0) {
        if (code == Qt::Key_Down) {
            chooseCandidate(0);
            candidates.setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (code == Qt::Key_Return || code == Qt::Key_Enter) {
            chooseCandidate(std::max(candidates.currentSelection(), 0));
            return true;
        }
    }
    if (widget == &candidates && code == Qt::Key_Up && modifiers == Qt::NoModifier
        && candidates.currentSelection() <= 0) {
        m_ui->termEdit->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if ((widget == m_ui->contentBox || widget == m_ui->indexBox) && modifiers == Qt::ControlModifier
        && (code == Qt::Key_Home || code == Qt::Key_End)) {
        goToBoxEnd(*static_cast<platform::RichTextBox *>(widget), code == Qt::Key_End);
        return true;
    }
    // Where typing has no use, what is typed is a term to look up: it goes to the term box as if typed
    // there, and so do the keys after it.
    if (typesText(key) && takesNoTyping(widget, key.text() == QStringLiteral(" "))) {
        m_ui->termEdit->setFocus(Qt::OtherFocusReason);
        QKeyEvent typed(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
            key.nativeModifiers(), key.text(), key.isAutoRepeat(), key.count());
        QApplication::sendEvent(m_ui->termEdit, &typed);
        return true;
    }
    return false;
}

// What an input method commits where typing has no use goes to the term box, as typed keys do.
bool MainDialog::routeInputMethod(QWidget *widget, const QInputMethodEvent &input)
{
    if (input.commitString().isEmpty() || !takesNoTyping(widget, false))
        return false;
    m_ui->termEdit->setFocus(Qt::OtherFocusReason);
    QInputMethodEvent typed(input.preeditString(), input.attributes());
    typed.setCommitString(input.commitString(), input.replacementStart(), input.replacementLength());
    QApplication::sendEvent(m_ui->termEdit, &typed);
    return true;
}

// The controls whose keys are no typing: the read-only boxes, the lists (whose search by the first
// letters would choose a candidate or a category), the buttons; a space keeps its meaning on the buttons
// and on the category selector, which it opens. The edit boxes, the term box and the editable combo boxes
// keep their keys.
bool MainDialog::takesNoTyping(const QWidget *widget, bool space) const
{
    if (widget == this)
        return QApplication::focusWidget() == nullptr;
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return !combo->isEditable() && !space;
    if (const auto *box = qobject_cast<const QTextEdit *>(widget))
        return box->isReadOnly();
    if (qobject_cast<const QAbstractItemView *>(widget))
        return true;
    if (qobject_cast<const QAbstractButton *>(widget))
        return !space;
    return false;
}

// As a click on the item: the content, the category and the history follow.
void MainDialog::chooseCandidate(int index)
{
    m_ui->candidateList->setCurrentSelection(index);
    OnCandidateSelect();
}

void MainDialog::goToBoxEnd(platform::RichTextBox &box, bool end)
{
    const std::size_t caret = end ? box.text932().size() : 0;
    box.setSelection932(caret, caret);
    if (end)
        box.scrollToEnd();
    else
        box.scrollToLine(0);
}

void MainDialog::setUpBoxMenus()
{
    // The content box's menu keeps its two link commands first. Select-all waits until the press that
    // opened the menu has been handled, as the link commands do: a right press on a link selects the link.
    // Copy takes the selection the user saw when the menu opened.
    connect(
        m_linkMenuUi->copyAction, &QAction::triggered, this, [this] { copySelection(*m_ui->contentBox); });
    connect(
        m_linkMenuUi->selectAllAction, &QAction::triggered, this,
        [this] { m_ui->contentBox->setSelection932(0, platform::RichTextBox::npos); }, Qt::QueuedConnection);
    connect(m_linkMenu, &QMenu::aboutToShow, this, [this] {
        const auto [start, end] = m_ui->contentBox->selection932();
        m_linkMenuUi->copyAction->setEnabled(start != end);
    });

    m_indexMenu = new QMenu(this);
    m_indexCopy = m_indexMenu->addAction(QString::fromUtf8(CopyText));
    connect(m_indexCopy, &QAction::triggered, this, [this] { copySelection(*m_ui->indexBox); });
    connect(m_indexMenu, &QMenu::aboutToShow, this, [this] {
        const auto [start, end] = m_ui->indexBox->selection932();
        m_indexCopy->setEnabled(start != end);
    });
    connect(m_ui->indexBox, &platform::RichTextBox::pressed, this, &MainDialog::OnIndexMessageFilter);
}

void MainDialog::OnIndexMessageFilter(Qt::MouseButton button, QPoint globalPosition)
{
    if (button != Qt::RightButton)
        return;
    activateWindow();
    m_indexMenu->exec(globalPosition);
}

void MainDialog::copySelection(const platform::RichTextBox &box)
{
    const std::string selected = box.selectedText932();
    if (!selected.empty())
        m_services.clipboard.setText932(selected);
}

} // namespace ostrel::app
