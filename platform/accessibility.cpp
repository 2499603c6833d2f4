/*
 * Gives Qt an accessible interface for ComboBox that draws on the live widget at every query and
 * keeps no state of its own. installAccessibleInterfaces() registers makeInterface() as a factory;
 * Qt calls it when an interface is wanted, and the AccessibleComboBox it returns answers for name,
 * value, children, state and actions.
 */
#include "platform/accessibility.h"

#include "platform/combobox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>

namespace ostrel::platform {

namespace {

class AccessibleComboBox final : public QAccessibleWidget
{
public:
    explicit AccessibleComboBox(QComboBox *box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            if (!box()->accessibleName().isEmpty())
                return box()->accessibleName();
            if (const QLabel *label = buddyLabel())
                return label->text();
            // With neither a name nor a label, the switch is left and the base class answers.
            break;
        case QAccessible::Value:
            return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        default:
            break;
        }
        return QAccessibleWidget::text(kind);
    }

    // The drop-down list first, then the edit field of an editable box, as in Qt's own combo box.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    // The indices must agree with child() and childCount(): the list is 0, the edit field 1, and 1
    // exists only while the box is editable.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface *focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view()->isVisible();
        state.editable = box()->isEditable();
        return state;
    }

    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return QAccessibleWidget::doAction(action);
        // Both action names toggle the list, so pressing a box whose list is open closes it.
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

private:
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }

    const QLabel *buddyLabel() const
    {
        // The search starts at the window because a label is usually a sibling of the box, not its
        // child; the first label found with this buddy wins.
        const QWidget *window = box()->window();
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            if (label->buddy() == box())
                return label;
        }
        return nullptr;
    }
};

QAccessibleInterface *makeInterface(const QString &className, QObject *object)
{
    // Qt tries the class name of the object and then those of its base classes, so a subclass of
    // ComboBox gets this interface too. Null for other classes leaves them to Qt's own interfaces.
    if (className == QLatin1String(ComboBox::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new AccessibleComboBox(static_cast<ComboBox *>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // A static local is initialised once, even with several threads calling, so the factory is not
    // installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

} // namespace ostrel::platform
