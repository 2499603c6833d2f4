#pragma once
// What the window's controls tell a screen reader beyond Qt's own interfaces.
//
// Contract:
// - installAccessibleInterfaces() registers, once per process (later calls change nothing), the accessible
//   interface of ComboBox: its name is its accessible name, else the text of the label that names it as
//   its buddy, and its value the text it shows. (On Linux Qt names a combo box by its value, "11" or
//   "200", and leaves the label to a relation.) Its children, role, states and actions are those of Qt's
//   own combo box: the drop-down list, the edit field of an editable box, "show menu" and "press".
// - Call it before the first accessible interface of a combo box is made (the ComboBox constructor does).

namespace ostrel::platform {

void installAccessibleInterfaces();

} // namespace ostrel::platform
