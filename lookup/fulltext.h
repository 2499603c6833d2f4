#pragma once
// Full-text search: the titles whose contents hold a term, the hits of the term inside one content, and
// the "↓" / "↑" steps from hit to hit with the hit label they show.
//
// Contract:
// - Terms, contents and labels are CP932 bytes. Every search here is case-sensitive and always uses the
//   whole term, however long. The title listing is a plain byte search, blind to double-byte character
//   boundaries; the hits inside a content are found as the content box finds text, only where the match
//   starts and ends on a character boundary (so "S" is no hit inside 心, 0x90 0x53).
// - listFullTextTitles returns views into the store, valid for the store's lifetime, in titleToContent
//   order (titles in byte order, equal titles in load order); a title appears once per matching entry. An
//   empty term is contained in every content, so it lists every entry's title.
// - findHits finds non-overlapping occurrences from the start of the text and gives the start and end
//   byte offsets of each, in text order; an empty term finds none.
//   findHitLines gives the display line of each of them: the lines come from the caller (only the window
//   knows its word wrap) and are counted from 0.
// - A step names the hit it stands at, the one its label counts from (down) or ends with (up), as an index
//   into the hits; the steps that name no hit ("最後まで検索しました", "文章の先頭です", none at all) give
//   NoHit.
// - nextHit and previousHit take the hits of the current term and content, found afresh before each step,
//   as their number and the line of each, and the box's first visible line. They update the flags and
//   return the label to show and the number of lines to scroll by (negative scrolls up; scrolling "to the
//   first line" is -topLine). The lines must never decrease from one hit to the next. A step asks for the
//   lines of the hits it needs only, each at most once: its search starts at `near` (a hint, the index of
//   a hit at or close to the top line, such as firstHitFrom() of the top line's start) and widens its
//   steps by doubling until it passes the hit it goes to, then it asks for the others on that hit's line.
//   `near` changes which lines are asked for, never the result. With `near` at the top line a step asks
//   for a handful of lines beyond the one it scrolls to, however many hits there are; from hit 0, for
//   those of up to twice as many hits as lie before the one it goes to. The overloads taking every hit's
//   line are the same steps.
// - The overloads that take a Folding (folding.h) add to these and never change them: with no option on
//   they are the searches above exactly. With options on, listFullTextTitles lists the entries whose
//   contents hold the term byte for byte first, in titleToContent order, then those whose folded contents
//   hold the folded term from one character boundary to another, in the same order; findHits (and
//   findHitLines) give the hits of both kinds in text order, a hit that begins inside the one before it left
//   out. Contents are folded as they are scanned, only around the places where a character that can fold to
//   one of the term's characters lies, so no folded copy of them is made.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::store {
class DictionaryStore;
}

namespace ostrel::lookup {

class Folding;

std::vector<std::string_view> listFullTextTitles(const store::DictionaryStore &store, std::string_view term);
std::vector<std::string_view> listFullTextTitles(
    const store::DictionaryStore &store, std::string_view term, const Folding &folding);

// Start and end byte offsets of a hit in a content.
using HitRange = std::pair<std::size_t, std::size_t>;

// Each non-overlapping occurrence of `term` in `text`, in text order; with options on, the folded ones too.
std::vector<HitRange> findHits(std::string_view text, std::string_view term);
std::vector<HitRange> findHits(std::string_view text, std::string_view term, const Folding &folding);
// The line of each hit, from the caller's line of a byte offset.
std::vector<int> hitLinesOf(
    std::span<const HitRange> hits, const std::function<int(std::size_t)> &lineOfOffset);
// Line of each non-overlapping occurrence of `term` in `text`, in text order (so never decreasing).
std::vector<int> findHitLines(
    std::string_view text, std::string_view term, const std::function<int(std::size_t)> &lineOfOffset);
std::vector<int> findHitLines(std::string_view text, std::string_view term,
    const std::function<int(std::size_t)> &lineOfOffset, const Folding &folding);

// The state the two step buttons share with the full-text search and the candidate choice.
struct HitStepFlags
{
    bool fullTextListed = false; // until a full-text search has run, the steps do nothing
    bool contentPadPending = false; // the chosen content has not had ContentPad appended yet
    bool firstHitPending = false; // hits on line 0 have not been reported yet
    bool hitEndReached = false; // the last "↓" ran past the last hit
};

constexpr std::size_t NoHit = static_cast<std::size_t>(-1);

struct HitStep
{
    std::string label; // the new text of the hit label; empty when the steps are not active yet
    int scroll = 0; // lines to scroll the content box by
    std::size_t current = NoHit; // index of the hit the step stands at
};

// Ten line breaks appended to a chosen content once, so that its last lines can be scrolled to the top.
constexpr std::string_view ContentPad = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// The hit label's texts: 全文検索結果： (then the hit numbers), 最後まで検索しました, 文章の先頭です.
constexpr std::string_view HitLabelPrefix = "\x91\x53\x95\xB6\x8C\x9F\x8D\xF5\x8C\x8B\x89\xCA\x81\x46";
constexpr std::string_view HitEndLabel
    = "\x8D\xC5\x8C\xE3\x82\xDC\x82\xC5\x8C\x9F\x8D\xF5\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
constexpr std::string_view HitStartLabel = "\x95\xB6\x8F\xCD\x82\xCC\x90\xE6\x93\xAA\x82\xC5\x82\xB7";

// A candidate was chosen: its content is to be padded, and hits on its first line reported first.
void restartHitSteps(HitStepFlags &flags);

// True once per candidate choice: the caller appends ContentPad to the content box before "↓" finds hits.
// It is asked before fullTextListed is looked at, so padding happens even while the steps are inactive.
bool takeContentPad(HitStepFlags &flags);

// The display line of the hit of that index (counted from 0), for the hits a step asks about.
using HitLineOf = std::function<int(std::size_t hit)>;

// The index of the first hit that starts at or after byte `offset` (hits.size() when none does).
std::size_t firstHitFrom(std::span<const HitRange> hits, std::size_t offset);

HitStep nextHit(
    HitStepFlags &flags, std::size_t count, const HitLineOf &lineOfHit, int topLine, std::size_t near = 0);
HitStep previousHit(
    HitStepFlags &flags, std::size_t count, const HitLineOf &lineOfHit, int topLine, std::size_t near = 0);
HitStep nextHit(HitStepFlags &flags, std::span<const int> hitLines, int topLine);
HitStep previousHit(HitStepFlags &flags, std::span<const int> hitLines, int topLine);

} // namespace ostrel::lookup
