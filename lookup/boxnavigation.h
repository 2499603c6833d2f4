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

#include <functional>
#include <optional>
#include <string>

namespace ostrel::lookup {

enum class LineMarker { Paragraph, TopCategory, FirstLevel };

using LineReader = std::function<std::optional<std::string>(int line)>;

int stepDown(const LineReader &line, LineMarker marker, int top);
int stepUp(const LineReader &line, LineMarker marker, int top);

} // namespace ostrel::lookup
