#include "platform/combobox.h"

#include "platform/accessibility.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMetaMethod>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>
#include <QtMath>

#include "platform/lineedit.h"
#include "platform/widgettext.h"
#include "store/cp932.h"

namespace ostrel::platform {

namespace {

// The item data role that holds an item's CP932 bytes.
constexpr int BytesRole = Qt::UserRole;

// True when `widget` is `ancestor` or lies inside it, across window boundaries (the drop-down list is a
// window of its own whose parent is the combo box).
bool isWithin(const QWidget *widget, const QWidget *ancestor)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget == ancestor)
            return true;
    }
    return false;
}

} // namespace

ComboBox::ComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // A screen reader names the box after its label, not after the value it happens to hold.
    installAccessibleInterfaces();
    setInsertPolicy(QComboBox::NoInsert);
    // activated() is Qt's "the user chose an item": the drop-down list, the arrow keys, the wheel. Qt also
    // raises it when the edit field's text matches an item on Return or focus loss; adoptLineEdit() cuts
    // that path off.
    connect(this, &QComboBox::activated, this, &ComboBox::onActivated);
    // QComboBox's own policy, Qt::WheelFocus, lets a wheel turned over the box take the focus (and with it
    // the selection, wheelEvent()); the focus comes from a click or the Tab key only.
    setFocusPolicy(Qt::StrongFocus);
}

void ComboBox::setSortItems(bool sorted)
{
    m_sorted = sorted;
}

void ComboBox::resetContent()
{
    adoptLineEdit();
    clear(); // empties the edit field too, as CB_RESETCONTENT does
    m_editedAway = false;
    rememberEditText({});
}

int ComboBox::addString932(std::string_view text)
{
    adoptLineEdit();
    const int selectedBefore = currentIndex();
    const QString editBefore = lineEdit() ? lineEdit()->text() : QString();
    const int position = m_sorted ? sortedPosition(text) : count();
    insertItem(position, toQString(text), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // Qt selects the first item put into an empty combo box and shows it in the edit field; a Windows
    // combo box leaves both alone until the program or the user selects.
    if (selectedBefore < 0 && currentIndex() >= 0)
        setCurrentIndex(-1);
    if (lineEdit() && lineEdit()->text() != editBefore)
        lineEdit()->setText(editBefore);
    return position;
}

void ComboBox::addStrings932(std::span<const std::string_view> texts)
{
    // A sorted box places each item on its own; an unsorted one takes the whole list in one insertion, so
    // a list of many thousands of names does not pay a model update per name.
    auto *items = qobject_cast<QStandardItemModel *>(model());
    if (m_sorted || !items) {
        for (const std::string_view text : texts)
            addString932(text);
        return;
    }
    adoptLineEdit();
    const int selectedBefore = currentIndex();
    const QString editBefore = lineEdit() ? lineEdit()->text() : QString();
    QList<QStandardItem *> column;
    column.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string_view text : texts) {
        auto *item = new QStandardItem(toQString(text));
        item->setData(QByteArray(text.data(), static_cast<qsizetype>(text.size())), BytesRole);
        column.push_back(item);
    }
    items->invisibleRootItem()->appendRows(column);
    if (selectedBefore < 0 && currentIndex() >= 0)
        setCurrentIndex(-1);
    if (lineEdit() && lineEdit()->text() != editBefore)
        lineEdit()->setText(editBefore);
}

std::string ComboBox::itemText932(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const QVariant bytes = itemData(index, BytesRole);
    if (!bytes.isValid()) // an item added through QComboBox itself
        return fromQString(itemText(index));
    const QByteArray data = bytes.toByteArray();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

int ComboBox::findStringExact(std::string_view text) const
{
    for (int i = 0; i < count(); ++i) {
        if (cp932::equalIgnoringAsciiCase(itemText932(i), text))
            return i;
    }
    return -1;
}

int ComboBox::currentSelection() const
{
    return m_editedAway ? -1 : currentIndex();
}

void ComboBox::setCurrentSelection(int index)
{
    adoptLineEdit();
    if (index < 0 || index >= count())
        index = -1;
    setCurrentIndex(index); // also writes the item's text (or nothing) into the edit field
    m_editedAway = false;
    rememberEditText(itemText932(index));
}

std::string ComboBox::text932() const
{
    if (!lineEdit())
        return itemText932(currentIndex());
    const QString shown = lineEdit()->text();
    if (shown == m_editShown)
        return m_edit932;
    if (currentIndex() >= 0 && shown == itemText(currentIndex()))
        return itemText932(currentIndex());
    return fromQString(shown);
}

void ComboBox::setText932(std::string_view text)
{
    adoptLineEdit();
    if (!lineEdit()) {
        if (const int index = findStringExact(text); index >= 0)
            setCurrentSelection(index);
        return;
    }
    lineEdit()->setText(toQString(text));
    rememberEditText(text);
}

void ComboBox::clearEditSelection()
{
    if (lineEdit())
        lineEdit()->deselect();
}

int ComboBox::widthForText(const QString &text) const
{
    // The style takes its frame and arrow from the box's width and gives the rest to the field.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int around = option.rect.width() - field.width();
    if (lineEdit())
        return around + textFieldWidth(lineEdit()->font(), text);
    // A closed box without an edit field draws the label a pixel in from either side of the field.
    return around + qCeil(QFontMetricsF(font()).horizontalAdvance(text)) + 2;
}

void ComboBox::rememberEditText(std::string_view text932)
{
    m_edit932.assign(text932);
    m_editShown = lineEdit() ? lineEdit()->text() : QString();
}

void ComboBox::onActivated(int index)
{
    m_editedAway = false;
    if (lineEdit())
        rememberEditText(itemText932(index));
    Q_EMIT selectionChanged();
}

int ComboBox::sortedPosition(std::string_view text) const
{
    // Upper bound: after every item that does not sort after `text`.
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (text < std::string_view(itemText932(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// QComboBox gives every new edit field (setEditable(true) makes one) an inline completer and lets the
// field's editingFinished() select a matching item. A Windows combo box neither completes what is typed nor
// ties its edit field to the list, so both are undone here, once per edit field. There is no hook at the
// moment the field is made, so this runs from every event the combo box gets (the field cannot be used
// before the combo box is shown or focused) and from the functions above.
void ComboBox::adoptLineEdit()
{
    QLineEdit *edit = lineEdit();
    if (!edit || edit == m_adoptedEdit)
        return;
    m_adoptedEdit = edit;
    if (edit->completer())
        setCompleter(nullptr); // Qt disposes of the one it made
    QObject::disconnect(edit, QMetaMethod::fromSignal(&QLineEdit::editingFinished), this, QMetaMethod());
    setInsertPolicy(QComboBox::NoInsert);
    edit->installEventFilter(this);
    // Typing with the list closed leaves no item selected, as in Windows, where the list box of a combo
    // box loses its selection when the edit field changes. Qt keeps its current index (clearing it would
    // also empty the field and its undo history), so the selection is only reported as none.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        if (!view()->isVisible())
            m_editedAway = true;
    });
}

bool ComboBox::event(QEvent *event)
{
    adoptLineEdit();
    // A screen reader lands in the edit field, which answers to the combo box's name. The layout names
    // the combo box only after making it editable, so the name is passed on when the box is shown.
    if (event->type() == QEvent::Show && lineEdit() && lineEdit()->accessibleName().isEmpty())
        lineEdit()->setAccessibleName(accessibleName());
    if (event->type() == QEvent::FocusIn)
        m_hasFocus = true;
    const bool handled = QComboBox::event(event);
    if (event->type() == QEvent::FocusOut)
        noteFocusOut(static_cast<QFocusEvent *>(event));
    return handled;
}

// A wheel turned over a combo box the user is not working in (the focus in the term box, the pointer
// passing over the category selector) is not a choice: as a native combo box does, it changes the
// selection only while the box has the focus, and otherwise goes on to the parent, so that whatever
// scrolls around the box still scrolls.
void ComboBox::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

// The edit field normally passes the focus to the combo box (its focus proxy); watching it as well keeps
// the notification right if it ever takes the focus itself.
bool ComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit()) {
        if (event->type() == QEvent::FocusIn)
            m_hasFocus = true;
        else if (event->type() == QEvent::FocusOut)
            noteFocusOut(static_cast<QFocusEvent *>(event));
    }
    return QComboBox::eventFilter(watched, event);
}

void ComboBox::noteFocusOut(const QFocusEvent *event)
{
    // The drop-down list takes the focus while it is open, as a popup and then in its own view; that
    // list is part of the combo box, so the user has not left it. When no widget of the program takes the
    // focus (another program is activated, or the window is being torn down) nothing is reported either:
    // the focus comes back here, and a window in its destructor must not run handlers.
    if (event->reason() == Qt::PopupFocusReason || !m_hasFocus)
        return;
    const QWidget *next = QApplication::focusWidget();
    if (!next || isWithin(next, this))
        return;
    m_hasFocus = false;
    Q_EMIT killFocus();
}

} // namespace ostrel::platform
