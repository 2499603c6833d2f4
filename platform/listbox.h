#pragma once
// ListBox: a single-selection list with the behaviour of a Windows list box, for the candidate list and the
// web-search list.
//
// Contract:
// - Item texts in and out are CP932 bytes. Each item keeps the bytes it was added with and shows them
//   converted to UTF-16 (U+FFFD where CP932 defines none); text932() returns those bytes unchanged. Only
//   the rows on screen are converted, when they are drawn, so a list of a hundred thousand titles fills
//   as fast as their bytes are copied.
// - Items stay in the order they were added; the list never sorts them.
// - Indices are 0-based; -1 means "no item". text932() of an index out of range is empty;
//   deleteString() and setCurrentSelection() ignore / clear for an index out of range.
// - selectionChanged() is emitted only for a user's selection (mouse or keyboard): once for each change of
//   the selected item, and once for every left press on an item that is already selected (a user choosing
//   the same item again). Nothing the program does (adding, deleting, resetting, selecting) emits it,
//   whether through these functions or the view's own. Once an item is selected, the user can move the
//   selection but not clear it (only the program can, with setCurrentSelection(-1)).

#include <QListView>
#include <QRect>

#include <span>
#include <string>
#include <string_view>

namespace ostrel::platform {

class ListBoxItems;

class ListBox : public QListView
{
    Q_OBJECT
public:
    explicit ListBox(QWidget *parent = nullptr);

    void resetContent();
    int addString932(std::string_view text);
    // Appends many items at once, as addString932 one by one would, with one model update for them all
    // (a reset of the model when the list was empty, so that assistive technology hears of one change).
    void addStrings932(std::span<const std::string_view> texts);
    void deleteString(int index);
    int count() const;
    std::string text932(int index) const;
    // Where item `index` is drawn, in the viewport's coordinates (empty when out of range).
    QRect itemRect(int index) const;
    int currentSelection() const;
    void setCurrentSelection(int index);

Q_SIGNALS:
    void selectionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    template<typename Handler> void handleUserInput(Handler &&handler, bool chosen = false);

    ListBoxItems *m_items;
};

} // namespace ostrel::platform
