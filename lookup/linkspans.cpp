#include "lookup/linkspans.h"

#include <algorithm>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "store/cp932.h"

// The search is Aho-Corasick over CP932 characters rather than bytes. The text and every name are read
// from their first byte, so a name occurs at a character boundary of the text, ending on one, exactly
// when its characters occur among the text's characters: no match from a second byte can ever be found,
// and nothing has to be checked or thrown away afterwards.
//
// Each distinct name is a "term". A term ends at a position when it is a suffix of the automaton's state
// there, that is when it is the state's longest suffix term or a suffix of that one. Numbering the terms
// in preorder of the tree "longest proper suffix that is a term" makes the terms that end with a term t
// the range [t, subtreeEnd), so "t ends here" is one comparison.
//
// Walking every term that ends at a position would enumerate all overlapping matches: on a run of one
// character with names that are runs of it, every name ends at every position. Instead a term is in one
// of two conditions. Right after a mark it is due again exactly its length later, where the next mark
// may start at the end of the last one; it is checked there, once, and marked again or set waiting.
// Waiting terms sit in a segment tree over the term numbers, each term in the O(log n) nodes covering its
// range, so the waiting terms that end at a position are found on one leaf-to-root path, and every one
// found is marked: the work is one pass plus O(log n) where a term ends and per mark, however many names
// end at each position.

namespace ostrel::lookup {

namespace {

// A single byte is its own code and a double-byte character is lead * 256 + trail. A lead byte standing
// alone (only ever the last byte of a text or of a name) keeps its own value, which no whole character
// has, so a name ending in one matches only where the text ends in one.
std::uint16_t charCode(std::string_view s, std::size_t pos, std::size_t length)
{
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (length == 1)
        return lead;
    return static_cast<std::uint16_t>(lead << 8 | static_cast<unsigned char>(s[pos + 1]));
}

std::vector<std::string_view> views(std::span<const std::string> names)
{
    return { names.begin(), names.end() };
}

} // namespace

LinkNameSet::LinkNameSet(std::span<const std::string> names)
    : LinkNameSet(std::span<const std::string_view>(views(names)))
{
}

LinkNameSet::LinkNameSet(std::span<const std::string_view> names)
{
    const std::vector<std::int32_t> stateTerm = buildTrie(names);
    const std::vector<std::int32_t> order = linkFailures(stateTerm);
    numberTerms(stateTerm, order);
    coverTerms();
}

// The trie, with terms numbered as they are first seen. Returns, per state, the term that ends there.
std::vector<std::int32_t> LinkNameSet::buildTrie(std::span<const std::string_view> names)
{
    // The edges are found through a hash while the names go in, then sorted once into CSR order: a
    // search tree of the edges would cost a cache miss per level for every character of every name.
    boost::unordered_flat_map<std::uint64_t, std::int32_t> edges; // (state << 16 | code) -> child
    std::size_t bytes = 0;
    for (const std::string_view name : names)
        bytes += name.size();
    edges.reserve(bytes);
    std::vector<std::int32_t> stateTerm { -1 };
    m_nameTerm.reserve(names.size());
    for (const std::string_view name : names) {
        std::int32_t state = 0;
        std::size_t chars = 0;
        for (std::size_t pos = 0; pos < name.size(); ++chars) {
            const std::size_t length = cp932::charLength(name, pos);
            const auto key = std::uint64_t(state) << 16 | charCode(name, pos, length);
            const auto [it, added] = edges.try_emplace(key, static_cast<std::int32_t>(stateTerm.size()));
            if (added)
                stateTerm.push_back(-1);
            state = it->second;
            pos += length;
        }
        if (state != 0 && stateTerm[state] < 0) {
            stateTerm[state] = static_cast<std::int32_t>(m_terms.size());
            m_terms.push_back({ name.size(), chars, 0 });
            m_longestChars = std::max(m_longestChars, chars);
        }
        m_nameTerm.push_back(stateTerm[state]);
    }

    std::vector<std::pair<std::uint64_t, std::int32_t>> sorted(edges.begin(), edges.end());
    edges = {};
    std::sort(sorted.begin(), sorted.end());
    m_edgeStart.assign(stateTerm.size() + 1, 0);
    m_edgeCode.reserve(sorted.size());
    m_edgeChild.reserve(sorted.size());
    for (const auto &[key, child] : sorted) {
        ++m_edgeStart[(key >> 16) + 1];
        m_edgeCode.push_back(static_cast<std::uint16_t>(key));
        m_edgeChild.push_back(child);
    }
    for (std::size_t s = 1; s < m_edgeStart.size(); ++s)
        m_edgeStart[s] += m_edgeStart[s - 1];
    return stateTerm;
}

// Failure links, and each state's longest suffix term (still numbered as first seen), in breadth-first
// order, so that every shallower state is done before it is used. Returns that order.
std::vector<std::int32_t> LinkNameSet::linkFailures(const std::vector<std::int32_t> &stateTerm)
{
    // Most characters are read at the root or fall back to it, which has an edge for almost every
    // character that starts a name: one table lookup there instead of a search.
    m_rootNext.assign(std::size_t(1) << 16, 0);
    for (std::uint32_t e = m_edgeStart[0]; e < m_edgeStart[1]; ++e)
        m_rootNext[m_edgeCode[e]] = m_edgeChild[e];

    m_fail.assign(stateTerm.size(), 0);
    m_longestSuffixTerm.assign(stateTerm.size(), -1);
    std::vector<std::int32_t> order { 0 };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::int32_t state = order[i];
        for (std::uint32_t e = m_edgeStart[state]; e < m_edgeStart[state + 1]; ++e) {
            const std::int32_t to = m_edgeChild[e];
            m_fail[to] = state == 0 ? 0 : next(m_fail[state], m_edgeCode[e]);
            m_longestSuffixTerm[to] = stateTerm[to] >= 0 ? stateTerm[to] : m_longestSuffixTerm[m_fail[to]];
            order.push_back(to);
        }
    }
    return order;
}

// Renumbers the terms in preorder of their suffix tree, from subtree sizes: a parent is always shallower,
// so it comes earlier in `order`, and a child takes the first number free after its parent's.
void LinkNameSet::numberTerms(
    const std::vector<std::int32_t> &stateTerm, const std::vector<std::int32_t> &order)
{
    std::vector<std::int32_t> parent(m_terms.size(), -1);
    std::vector<std::uint32_t> size(m_terms.size(), 1);
    std::vector<std::int32_t> byDepth;
    for (const std::int32_t state : order) {
        if (stateTerm[state] >= 0) {
            parent[stateTerm[state]] = m_longestSuffixTerm[m_fail[state]];
            byDepth.push_back(stateTerm[state]);
        }
    }
    for (auto it = byDepth.rbegin(); it != byDepth.rend(); ++it) {
        if (parent[*it] >= 0)
            size[parent[*it]] += size[*it];
    }
    std::vector<std::int32_t> number(m_terms.size());
    std::vector<std::uint32_t> nextFree(m_terms.size());
    std::uint32_t nextRoot = 0;
    for (const std::int32_t t : byDepth) {
        std::uint32_t &slot = parent[t] < 0 ? nextRoot : nextFree[parent[t]];
        number[t] = static_cast<std::int32_t>(slot);
        slot += size[t];
        nextFree[t] = static_cast<std::uint32_t>(number[t]) + 1;
    }

    std::vector<Term> terms(m_terms.size());
    for (std::size_t t = 0; t < m_terms.size(); ++t)
        terms[number[t]]
            = { m_terms[t].bytes, m_terms[t].chars, static_cast<std::uint32_t>(number[t]) + size[t] };
    m_terms = std::move(terms);
    for (std::vector<std::int32_t> *byTerm : { &m_nameTerm, &m_longestSuffixTerm }) {
        for (std::int32_t &t : *byTerm) {
            if (t >= 0)
                t = number[t];
        }
    }
}

// Each term's range in a bottom-up segment tree over the term numbers, leaves at n .. 2n - 1.
void LinkNameSet::coverTerms()
{
    const auto n = static_cast<std::uint32_t>(m_terms.size());
    m_coverStart.push_back(0);
    for (std::uint32_t t = 0; t < n; ++t) {
        for (std::uint32_t l = t + n, r = m_terms[t].subtreeEnd + n; l < r; l >>= 1, r >>= 1) {
            if (l & 1)
                m_covers.push_back({ l++, t });
            if (r & 1)
                m_covers.push_back({ --r, t });
        }
        m_coverStart.push_back(static_cast<std::uint32_t>(m_covers.size()));
    }
}

std::int32_t LinkNameSet::child(std::int32_t state, std::uint16_t code) const
{
    const auto first = m_edgeCode.begin() + m_edgeStart[state];
    const auto last = m_edgeCode.begin() + m_edgeStart[state + 1];
    const auto it = std::lower_bound(first, last, code);
    return it != last && *it == code ? m_edgeChild[it - m_edgeCode.begin()] : -1;
}

std::int32_t LinkNameSet::next(std::int32_t state, std::uint16_t code) const
{
    for (; state != 0; state = m_fail[state]) {
        if (const std::int32_t to = child(state, code); to >= 0)
            return to;
    }
    return m_rootNext[code];
}

// The per-search part: the waiting lists of the segment tree's nodes, linked through the covers, and a
// ring of due lists, one per position up to the longest term's length ahead.
class LinkNameSet::SearchState
{
public:
    explicit SearchState(const LinkNameSet &set)
        : m_set(set)
        , m_head(2 * set.m_terms.size(), -1)
        , m_prev(set.m_covers.size(), -1)
        , m_next(set.m_covers.size(), -1)
        , m_dueHead(set.m_longestChars + 1, -1)
        , m_dueNext(set.m_terms.size(), -1)
    {
        for (std::uint32_t t = 0; t < set.m_terms.size(); ++t)
            wait(t);
    }

    void wait(std::uint32_t term)
    {
        for (auto c = m_set.m_coverStart[term]; c < m_set.m_coverStart[term + 1]; ++c) {
            std::int32_t &head = m_head[m_set.m_covers[c].node];
            m_next[c] = head;
            if (head >= 0)
                m_prev[head] = static_cast<std::int32_t>(c);
            m_prev[c] = -1;
            head = static_cast<std::int32_t>(c);
        }
    }

    void stopWaiting(std::uint32_t term)
    {
        for (auto c = m_set.m_coverStart[term]; c < m_set.m_coverStart[term + 1]; ++c) {
            if (m_prev[c] >= 0)
                m_next[m_prev[c]] = m_next[c];
            else
                m_head[m_set.m_covers[c].node] = m_next[c];
            if (m_next[c] >= 0)
                m_prev[m_next[c]] = m_prev[c];
        }
    }

    // The waiting terms whose range holds `term`.
    void collectWaiting(std::uint32_t term, std::vector<std::uint32_t> &found) const
    {
        for (std::size_t node = term + m_set.m_terms.size(); node > 0; node >>= 1) {
            for (std::int32_t c = m_head[node]; c >= 0; c = m_next[c])
                found.push_back(m_set.m_covers[c].term);
        }
    }

    // Due `ahead` characters after the current one.
    void schedule(std::uint32_t term, std::size_t ahead)
    {
        std::size_t slot = m_now + ahead;
        if (slot >= m_dueHead.size())
            slot -= m_dueHead.size();
        m_dueNext[term] = std::exchange(m_dueHead[slot], static_cast<std::int32_t>(term));
    }

    // Steps to the next character and returns the first term due there; the others follow through
    // nextDue, which is to be read before the term is scheduled again.
    std::int32_t advance()
    {
        if (++m_now == m_dueHead.size())
            m_now = 0;
        return std::exchange(m_dueHead[m_now], -1);
    }
    std::int32_t nextDue(std::int32_t term) const { return m_dueNext[term]; }

private:
    const LinkNameSet &m_set;
    std::vector<std::int32_t> m_head;
    std::vector<std::int32_t> m_prev;
    std::vector<std::int32_t> m_next;
    std::vector<std::int32_t> m_dueHead;
    std::vector<std::int32_t> m_dueNext;
    std::size_t m_now = 0; // the current character's slot in m_dueHead
};

std::vector<LinkSpan> LinkNameSet::markLinkSpans(std::string_view text) const
{
    if (m_terms.empty())
        return {};
    SearchState search(*this);
    std::vector<std::vector<std::size_t>> ends(m_terms.size()); // per term, where its marks end
    std::vector<std::uint32_t> found;
    const auto mark = [&](std::uint32_t term, std::size_t end) {
        ends[term].push_back(end);
        search.schedule(term, m_terms[term].chars);
    };
    std::int32_t state = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = cp932::charLength(text, pos);
        state = next(state, charCode(text, pos, length));
        pos += length;
        const std::int32_t longest = m_longestSuffixTerm[state];
        for (std::int32_t t = search.advance(); t >= 0;) {
            const auto term = static_cast<std::uint32_t>(t);
            t = search.nextDue(t);
            if (longest >= 0 && static_cast<std::uint32_t>(longest) >= term
                && static_cast<std::uint32_t>(longest) < m_terms[term].subtreeEnd)
                mark(term, pos);
            else
                search.wait(term);
        }
        if (longest < 0)
            continue;
        found.clear();
        search.collectWaiting(static_cast<std::uint32_t>(longest), found);
        for (const std::uint32_t term : found) {
            search.stopWaiting(term);
            mark(term, pos);
        }
    }

    return spansByName(ends);
}

std::vector<LinkSpan> LinkNameSet::spansByName(const std::vector<std::vector<std::size_t>> &ends) const
{
    std::size_t total = 0;
    for (const std::int32_t term : m_nameTerm)
        total += term < 0 ? 0 : ends[term].size();
    std::vector<LinkSpan> spans;
    spans.reserve(total);
    for (std::size_t name = 0; name < m_nameTerm.size(); ++name) {
        if (m_nameTerm[name] < 0)
            continue;
        const auto term = static_cast<std::size_t>(m_nameTerm[name]);
        for (const std::size_t end : ends[term])
            spans.push_back({ end - m_terms[term].bytes, end, name });
    }
    return spans;
}

std::vector<ByteRange> mergeLinkSpans(std::span<const LinkSpan> spans)
{
    std::vector<ByteRange> ranges;
    ranges.reserve(spans.size());
    for (const LinkSpan &span : spans) {
        if (span.begin < span.end)
            ranges.push_back({ span.begin, span.end });
    }
    std::sort(ranges.begin(), ranges.end(),
        [](const ByteRange &a, const ByteRange &b) { return a.begin < b.begin; });
    std::vector<ByteRange> merged;
    for (const ByteRange &range : ranges) {
        if (!merged.empty() && range.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

} // namespace ostrel::lookup
