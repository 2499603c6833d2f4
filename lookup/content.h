#pragma once
// The text the content box shows for a title.
//
// Contract:
// - Titles and texts are CP932 bytes; the title must equal a stored title byte for byte.
// - LookupContent gathers every content stored for the title, each distinct content once: the content
//   loaded first leads, then the others in byte order after it, then those before it. Fields and
//   contents each go on a line of their own (CR LF), and the markers the readers wrote for commas, tabs
//   and doubled quotes become those characters again. Leading double quotes and trailing double quotes,
//   CRs and LFs are removed. The replacements and trims are character-aware, so the bytes of a marker or
//   of an ASCII character inside a double-byte character are left alone.
// - A title with no stored content gives NoMatchText; an empty stored content gives an empty text.
// - The store is only read: one keyed lookup, then work on that title's contents alone.

#include <string>
#include <string_view>

namespace ostrel::store {
class DictionaryStore;
}

namespace ostrel::lookup {

constexpr std::string_view NoMatchText = "\x8A\x59\x93\x96\x92\x50\x8C\xEA\x82\xC8\x82\xB5"; // 該当単語なし

std::string LookupContent(const store::DictionaryStore &store, std::string_view title);

} // namespace ostrel::lookup
