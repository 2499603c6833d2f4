#pragma once
// The link names the content box marks in a shown text: every name of a list found in one pass over the
// text, with the marks the window's per-name loop gives.
//
// Contract:
// - Names and texts are CP932 bytes; positions are byte offsets into the text. A name matches where its
//   bytes occur case-sensitively, starting on a character boundary and ending on one (or at the end of
//   the text), so a name never matches from the second byte of a double-byte character, and a name whose
//   last byte is a lead byte matches only at the very end of the text, where that byte stands alone.
// - For each name the marks are those of the loop "find the name from p; mark [found, found + size);
//   p = found + size", so the marks of one name never overlap, while marks of different names may overlap
//   or touch. markLinkSpans returns all marks of the first name left to right, then those of the second,
//   and so on in list order. An empty name marks nothing; a name listed twice marks its ranges twice.
// - A LinkNameSet copies what it needs from the names; they need not outlive it. Names of any length are
//   searched whole. For n distinct names, the search is one pass over the text plus O(log n) at each
//   position where a name ends and for each mark; its memory is linear in the names and in the marks.
// - mergeLinkSpans gives the union of the marks' ranges as sorted, disjoint ranges, merging ranges that
//   overlap or touch; empty ranges are left out.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::lookup {

struct ByteRange
{
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(const ByteRange &, const ByteRange &) = default;
};

struct LinkSpan
{
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t name = 0; // index of the name in the list the set was built from

    friend bool operator==(const LinkSpan &, const LinkSpan &) = default;
};

class LinkNameSet
{
public:
    explicit LinkNameSet(std::span<const std::string_view> names);
    explicit LinkNameSet(std::span<const std::string> names);

    std::size_t nameCount() const { return m_nameTerm.size(); }

    std::vector<LinkSpan> markLinkSpans(std::string_view text) const;

private:
    // A distinct non-empty name, numbered in the order described in linkspans.cpp.
    struct Term
    {
        std::size_t bytes = 0;
        std::size_t chars = 0;
        std::uint32_t subtreeEnd
            = 0; // this term and the longer ones ending with it: [its number, subtreeEnd)
    };

    struct Cover
    {
        std::uint32_t node = 0;
        std::uint32_t term = 0;
    };

    class SearchState;

    std::vector<std::int32_t> buildTrie(std::span<const std::string_view> names);
    std::vector<std::int32_t> linkFailures(const std::vector<std::int32_t> &stateTerm);
    void numberTerms(const std::vector<std::int32_t> &stateTerm, const std::vector<std::int32_t> &order);
    void coverTerms();

    // The marks in name order, from the end positions of each term's marks in text order.
    std::vector<LinkSpan> spansByName(const std::vector<std::vector<std::size_t>> &ends) const;

    std::int32_t child(std::int32_t state, std::uint16_t code) const;
    std::int32_t next(std::int32_t state, std::uint16_t code) const;

    // The trie of the names' characters; state 0 is the root.
    std::vector<std::uint32_t> m_edgeStart; // per state, its edges in m_edgeCode / m_edgeChild
    std::vector<std::uint16_t> m_edgeCode;
    std::vector<std::int32_t> m_edgeChild;
    std::vector<std::int32_t> m_fail;
    std::vector<std::int32_t> m_rootNext; // per character code, the root's child, or the root
    std::vector<std::int32_t> m_longestSuffixTerm; // per state, the longest term it ends in, or -1

    std::vector<Term> m_terms;
    std::vector<std::int32_t> m_nameTerm; // per name, its term, or -1 for an empty name
    // The segment-tree nodes that cover each term's range; term t's are m_covers[m_coverStart[t]] up to
    // m_covers[m_coverStart[t + 1]].
    std::vector<std::uint32_t> m_coverStart;
    std::vector<Cover> m_covers;
    std::size_t m_longestChars = 0;
};

std::vector<ByteRange> mergeLinkSpans(std::span<const LinkSpan> spans);

} // namespace ostrel::lookup
