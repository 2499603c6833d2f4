#pragma once
// The text the user has selected in another program: the primary selection where the window system has
// one (X11, and the Wayland compositors that offer it), else the clipboard.
//
// Contract:
// - Texts are UTF-8, as the other program gave them (several lines, untrimmed); empty when there is none.
// - On Wayland a program hears of the selection only while one of its windows has the keyboard focus:
//   ask once the window has been activated.
// - selectedText prefers the primary selection and falls back to the clipboard when the selection is
//   empty (or not offered at all).

#include <memory>
#include <string>

namespace ostrel::platform {

class SelectionSource
{
public:
    virtual ~SelectionSource() = default;
    virtual std::string primarySelection() const = 0; // empty where there is no primary selection
    virtual std::string clipboard() const = 0;
};
std::unique_ptr<SelectionSource> makeSystemSelection();

std::string selectedText(const SelectionSource &source);

} // namespace ostrel::platform
