#include "platform/listbox.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/widgettext.h"

#include <vector>

namespace ostrel::platform {

// The items as their CP932 bytes; the view asks for the shown text of the rows it draws only.
class ListBoxItems final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_texts.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
            return {};
        return toQString(m_texts[static_cast<std::size_t>(index.row())]);
    }

    const std::string &text(int row) const { return m_texts[static_cast<std::size_t>(row)]; }
    void clear()
    {
        beginResetModel();
        m_texts.clear();
        endResetModel();
    }
    void append(std::span<const std::string_view> texts)
    {
        if (texts.empty())
            return;
        // A list filled anew is one reset of the model: a screen reader's bridge announces every inserted
        // row (a category of a hundred thousand titles took minutes), a reset once.
        if (m_texts.empty()) {
            beginResetModel();
            m_texts.assign(texts.begin(), texts.end());
            endResetModel();
            return;
        }
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(texts.size()) - 1);
        m_texts.insert(m_texts.end(), texts.begin(), texts.end());
        endInsertRows();
    }
    void remove(int row)
    {
        beginRemoveRows({}, row, row);
        m_texts.erase(m_texts.begin() + row);
        endRemoveRows();
    }

private:
    std::vector<std::string> m_texts;
};

ListBox::ListBox(QWidget *parent)
    : QListView(parent)
    , m_items(new ListBoxItems(this))
{
    setModel(m_items);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every item is one line in the list's font; telling the view so keeps a refill of thousands of
    // candidates from measuring each item.
    setUniformItemSizes(true);
}

void ListBox::resetContent()
{
    m_items->clear();
}

int ListBox::addString932(std::string_view text)
{
    m_items->append(std::span(&text, 1));
    return count() - 1;
}

void ListBox::addStrings932(std::span<const std::string_view> texts)
{
    m_items->append(texts);
}

void ListBox::deleteString(int index)
{
    if (index < 0 || index >= count())
        return;
    const bool wasSelected = currentSelection() == index;
    m_items->remove(index);
    // Qt moves the current item to a neighbour and may select it; a deleted selection leaves none.
    if (wasSelected)
        setCurrentSelection(-1);
}

int ListBox::count() const
{
    return m_items->rowCount();
}

std::string ListBox::text932(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_items->text(index);
}

QRect ListBox::itemRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return visualRect(m_items->index(index));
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
        setCurrentIndex({});
        return;
    }
    const QModelIndex row = m_items->index(index);
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    scrollTo(row);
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
    handleUserInput([&] { QListView::mousePressEvent(event); }, onItem);
}

void ListBox::mouseMoveEvent(QMouseEvent *event)
{
    handleUserInput([&] { QListView::mouseMoveEvent(event); });
}

void ListBox::mouseReleaseEvent(QMouseEvent *event)
{
    handleUserInput([&] { QListView::mouseReleaseEvent(event); });
}

void ListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    handleUserInput([&] { QListView::mouseDoubleClickEvent(event); });
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    handleUserInput([&] { QListView::keyPressEvent(event); });
}

} // namespace ostrel::platform
