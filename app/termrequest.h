#pragma once
// The term that `ostrel TEXT`, `ostrel --selection` or a request from a second start puts in the term box.
//
// Contract:
// - requestedTermUtf8 takes any UTF-8 text (a command-line argument, a selection of several lines) and
//   gives its first line that is not blank, without the white space around it (ASCII white space, the
//   no-break space and the ideographic space U+3000), cut after MaxRequestedTermBytes characters (each
//   becomes at least one CP932 byte, so the cut never shortens the term); bytes that are not UTF-8 are kept.
// - requestedTerm932 is the same line converted to CP932, cut to at most MaxRequestedTermBytes bytes
//   without splitting a double-byte character; characters CP932 lacks are converted as cp932::fromUtf8
//   converts them. Empty when the text holds nothing but white space.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::app {

// The longest term a request puts in the term box, in CP932 bytes.
constexpr std::size_t MaxRequestedTermBytes = 255;

std::string requestedTermUtf8(std::string_view utf8);
std::string requestedTerm932(std::string_view utf8);

} // namespace ostrel::app
