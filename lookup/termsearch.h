#pragma once
// The incremental term search behind the term edit: the candidates for a typed text, the count box text,
// the exact-match test that makes a typed title a visit, and the candidate-limit selector's rule.
//
// Contract:
// - Titles, typed texts and the texts below are CP932 bytes. Order is byte order (unsigned, a prefix
//   first) and equality byte equality; there is no case folding. The prefix and partial searches are
//   plain byte searches, blind to double-byte characters, so a partial match may start on a second byte.
// - The typed text is used as given: nothing is trimmed or folded. An empty text lists nothing.
// - The searches over a span expect it sorted and free of duplicates, as the store's termList is after
//   sortAndUniqueTermList; the store overload makes it so first (free once the list is sorted).
// - Candidates are views of the searched titles (for the store overload, of the store's text, valid for
//   its lifetime), in ascending byte order.
// - A candidate limit is 100, 200 or NoCandidateLimit; the prefix search costs O(log n + k) for k listed,
//   the partial search one byte scan of every title (the store overload scans the store's packed copy of
//   termList, which lies in memory in title order, and lists the same candidates).
// - The overloads that take a Folding (folding.h) add to that search and never change it: with no option
//   on they are the byte search exactly. With options on, the byte search's candidates come first as it
//   lists them, then every other title whose folded form begins with the folded typed text (prefix) or
//   holds it starting and ending at character boundaries (partial), in byte order of the titles, up to
//   the limit in all. They answer from the folded keys the store builds in the background once
//   useFolding has asked for them (O(log n) and a pass over the titles whose folding changes them, for a
//   prefix; one more pass over the keys laid end to end, for a partial text), and fold every title on
//   the fly until the keys are ready or when the typed text is longer than PackedTitles::MaxSpaces.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::store {
class DictionaryStore;
}

namespace ostrel::lookup {

class Folding;

enum class SearchMode { Prefix, Partial };

constexpr int NoCandidateLimit = -1;
constexpr int DefaultCandidateLimit = 200;

// dicフォルダに辞書ファイルがないので入れてください。\r\n辞書はこのプログラムを再起動後に有効になります。
constexpr std::string_view NoDictionaryMessage
    = "dic\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xC9\x8E\xAB\x8F\x91\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA"
      "\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x93\xFC\x82\xEA\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42"
      "\r\n"
      "\x8E\xAB\x8F\x91\x82\xCD\x82\xB1\x82\xCC\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xF0\x8D\xC4"
      "\x8B\x4E\x93\xAE\x8C\xE3\x82\xC9\x97\x4C\x8C\xF8\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81\x42";

struct TermSearchResult
{
    std::vector<std::string_view> candidates;
    // The count box text, "%d項目"; empty when noDictionary is set, since the box then keeps its text.
    std::string countText;
    // A prefix search over an empty term list: show NoDictionaryMessage instead of a count.
    bool noDictionary = false;
};

// "%d項目" for the count box.
std::string countText(std::size_t count);

// The index of the first title not less than `key`, or none when every title is less.
std::optional<std::size_t> FindPrefixStart(
    std::span<const std::string_view> sortedTitles, std::string_view key);

TermSearchResult searchTerms(std::span<const std::string_view> sortedTitles, std::string_view typed,
    SearchMode mode, int candidateLimit);

// Sorts and de-duplicates the store's termList in place, then searches it; while the store still sorts
// its titles after a load, answers through searchTermsInLoadOrder instead of waiting.
TermSearchResult searchTerms(
    store::DictionaryStore &store, std::string_view typed, SearchMode mode, int candidateLimit);
// The same candidates from one pass over the titles in load order (DictionaryStore::entriesWithTitle):
// what a search of the sorted termList lists.
TermSearchResult searchTermsInLoadOrder(
    const store::DictionaryStore &store, std::string_view typed, SearchMode mode, int candidateLimit);

// True when the search listed the typed title alone, which makes the title a visit.
bool isExactSingleMatch(std::span<const std::string_view> candidates, std::string_view typed);

TermSearchResult searchTerms(store::DictionaryStore &store, std::string_view typed, SearchMode mode,
    int candidateLimit, const Folding &folding);
TermSearchResult searchTermsInLoadOrder(const store::DictionaryStore &store, std::string_view typed,
    SearchMode mode, int candidateLimit, const Folding &folding);
// The same with the folded forms compared: a single candidate that folds as the typed text folds (the
// typed text itself, or ヒダイ for ひだい) makes that candidate a visit.
bool isExactSingleMatch(
    std::span<const std::string_view> candidates, std::string_view typed, const Folding &folding);
// Has the store build the folded keys of its titles for `folding` on its background thread, after the
// title order (DictionaryStore::setTitleKeysBuilder); none when no option is on, which frees the keys.
void useFolding(store::DictionaryStore &store, std::shared_ptr<const Folding> folding);

// The limit that the selector's text names ("100", "200" or "無制限"); none for any other text, which
// leaves the limit as it was.
std::optional<int> candidateLimitFromText(std::string_view text);

} // namespace ostrel::lookup
