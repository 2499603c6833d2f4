#include "platform/listbox.h"

#include <QByteArray>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/widgettext.h"

namespace ostrel::platform {

namespace {

// The item data role that holds an item's CP932 bytes.
constexpr int BytesRole = Qt::UserRole;

} // namespace

ListBox::ListBox(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    // Every item is one line in the list's font; telling the view so keeps a refill of thousands of
    // candidates from measuring each item.
    setUniformItemSizes(true);
}

void ListBox::resetContent()
{
    clear();
}

int ListBox::addString932(std::string_view text)
{
    auto *item = new QListWidgetItem(toQString(text));
    item->setData(BytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    addItem(item);
    return count() - 1;
}

void ListBox::deleteString(int index)
{
    if (index < 0 || index >= count())
        return;
    const bool wasSelected = currentSelection() == index;
    delete takeItem(index);
    // Qt moves the current item to a neighbour and may select it; a deleted selection leaves none.
    if (wasSelected)
        setCurrentSelection(-1);
}

std::string ListBox::text932(int index) const
{
    const QListWidgetItem *entry = item(index);
    if (!entry)
        return {};
    const QVariant bytes = entry->data(BytesRole);
    if (!bytes.isValid()) // an item added through QListWidget itself
        return fromQString(entry->text());
    const QByteArray data = bytes.toByteArray();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

int ListBox::currentSelection() const
{
    // The selected item, not Qt's current item: Qt makes an item current without selecting it (when the
    // list takes the focus, for one), and a Windows list box reports only the selection.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::setCurrentSelection(int index)
{
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    setCurrentRow(index);
    scrollToItem(item(index));
}

// A user can change the selection only through mouse and key events; comparing the selection before and
// after each of them tells user changes from the program's without guarding every programmatic call.
template<typename Handler> void ListBox::handleUserInput(Handler &&handler, bool chosen)
{
    const int before = currentSelection();
    handler();
    const int after = currentSelection();
    // Qt lets Ctrl+click or a click below the last item clear a single selection; a Windows list box keeps
    // its selection until the user picks another item.
    if (before >= 0 && after < 0) {
        setCurrentSelection(before);
        if (chosen)
            Q_EMIT selectionChanged();
        return;
    }
    if (after != before || (chosen && after >= 0))
        Q_EMIT selectionChanged();
}

void ListBox::mousePressEvent(QMouseEvent *event)
{
    // A click on an item chooses it even when it is already selected (by the user or by the program), as
    // a Windows list box reports every click: choosing a candidate twice shows it twice.
    const bool onItem = event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid();
    handleUserInput([&] { QListWidget::mousePressEvent(event); }, onItem);
}

void ListBox::mouseMoveEvent(QMouseEvent *event)
{
    handleUserInput([&] { QListWidget::mouseMoveEvent(event); });
}

void ListBox::mouseReleaseEvent(QMouseEvent *event)
{
    handleUserInput([&] { QListWidget::mouseReleaseEvent(event); });
}

void ListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    handleUserInput([&] { QListWidget::mouseDoubleClickEvent(event); });
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    handleUserInput([&] { QListWidget::keyPressEvent(event); });
}

} // namespace ostrel::platform
