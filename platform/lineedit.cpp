#include "platform/lineedit.h"

#include <QApplication>
#include <QFocusEvent>

#include "platform/widgettext.h"

namespace ostrel::platform {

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
    // QLineEdit stays silent when the text is unchanged; the handlers expect to run anyway.
    Q_EMIT updated();
    Q_EMIT changed();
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

} // namespace ostrel::platform
