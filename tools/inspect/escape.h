#pragma once
// Output forms of ostrel-inspect.
//
// escapeRaw writes a field of the --raw format: every byte as it is except "\" as "\\", TAB as "\t", CR as
// "\r", LF as "\n", and any other byte below 0x20 or equal to 0x7F as "\x" and two lower-case hex digits.
// showText turns CP932 store text into one readable UTF-8 line in the same way (the escapes keep a
// content's line ends visible without breaking the listing).

#include <string>
#include <string_view>

namespace ostrel::inspect {

std::string escapeRaw(std::string_view bytes);
std::string showText(std::string_view cp932);

} // namespace ostrel::inspect
