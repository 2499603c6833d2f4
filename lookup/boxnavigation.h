#pragma once
// The arrow buttons beside the content box and the Index box: which display line a step brings to the top.
//
// Contract:
// - Lines are the box's display lines after word wrap, counted from 0, read through `line(i)`: the CP932
//   text of line i without its line break, or nullopt when the box has no line i. A blank line is an
//   empty line.
// - Markers: LineMarker::Paragraph is a non-blank line that follows a blank line (so the first paragraph
//   never is one, and several blank lines in a row separate like one); LineMarker::TopCategory a line
//   beginning with "▼"; LineMarker::FirstLevel a line beginning with four spaces and "├─" (the levels below
//   it have "│" and three spaces in between, so they do not match).
// - stepDown gives the lines to scroll by to bring the first marker below `top` (the first visible line)
//   to the top, 0 when there is none; stepUp the (negative) lines to bring the last marker above `top` to
//   the top, or -top, to the first line, when there is none. The marker on the top line itself is never
//   chosen. Lines are read only as far as the answer needs: from `top` down, or from `top` up.
// - nextParagraphMarker finds the same paragraph marker in the text itself, for a box whose lines are
//   costly to read far ahead: a blank display line is an empty paragraph (a wrapped line is never
//   empty), so a marker line is the first line of a non-empty paragraph that follows an empty one. It
//   gives the byte offset of the first such paragraph start after `from` (a character boundary, such as
//   the start of the top line), or npos when there is none. Line breaks are "\r\n", a lone "\r" and a
//   lone "\n"; a lead byte takes the byte after it, whatever it is.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::lookup {

enum class LineMarker { Paragraph, TopCategory, FirstLevel };

using LineReader = std::function<std::optional<std::string>(int line)>;

int stepDown(const LineReader &line, LineMarker marker, int top);
int stepUp(const LineReader &line, LineMarker marker, int top);
std::size_t nextParagraphMarker(std::string_view text, std::size_t from);

} // namespace ostrel::lookup
