#include "lookup/fulltext.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "lookup/bytesearch.h"
#include "lookup/fulltextscan.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

namespace {

using detail::findBytes;
using detail::npos;

// "全文検索結果：" followed by the hit numbers first … last joined by " and ", then "/count".
std::string hitLabel(std::size_t first, std::size_t last, std::size_t count)
{
    std::string label(HitLabelPrefix);
    for (std::size_t k = first; k <= last; ++k) {
        if (k != first)
            label += " and ";
        label += std::to_string(k);
    }
    label += '/';
    label += std::to_string(count);
    return label;
}

// The lines of the hits, asked for one hit at a time and each asked once: a line the box has not laid out
// yet costs the layout of the text up to it.
class LazyLines
{
public:
    LazyLines(std::size_t count, const HitLineOf &lineOfHit)
        : m_count(count)
        , m_lineOfHit(lineOfHit)
    {
    }
    std::size_t count() const { return m_count; }
    int operator()(std::size_t hit)
    {
        const auto [it, added] = m_asked.try_emplace(hit, 0);
        if (added)
            it->second = m_lineOfHit(hit);
        return it->second;
    }

private:
    std::size_t m_count;
    const HitLineOf &m_lineOfHit;
    std::map<std::size_t, int> m_asked;
};

// Hit numbers count from 1: hit k lies on line(k - 1). Hits on one line are neighbours, because the lines
// follow text order.
std::size_t lastOnLine(LazyLines &line, std::size_t k)
{
    while (k < line.count() && line(k) == line(k - 1))
        ++k;
    return k;
}

std::size_t firstOnLine(LazyLines &line, std::size_t k)
{
    while (k > 1 && line(k - 2) == line(k - 1))
        --k;
    return k;
}

// The first hit for which `before` is false, `before` being true for the hits up to some point and false
// after it (the lines never decrease). The search starts at `near` and widens its steps away from it, so
// it asks for the lines around `near` and around the answer, a few dozen however many hits there are.
template<class Before> std::size_t firstNotBefore(std::size_t count, std::size_t near, Before before)
{
    if (count == 0)
        return 0;
    near = std::min(near, count - 1);
    // The answer lies in [low, high]: every hit before low is before, high is count or not before.
    std::size_t low = 0;
    std::size_t high = count;
    if (before(near)) {
        low = near + 1;
        for (std::size_t step = 1; low < high; step *= 2) {
            const std::size_t probe = std::min(low + step - 1, high - 1);
            if (!before(probe)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        high = near;
        for (std::size_t step = 1; low < high; step *= 2) {
            const std::size_t probe = high - std::min(step, high - low);
            if (before(probe)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (before(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

namespace detail {

void sampleByteCounts(const store::EntryTable &entries, std::size_t (&counts)[256])
{
    std::fill(std::begin(counts), std::end(counts), 0);
    const std::size_t step = std::max<std::size_t>(1, entries.size() / 256);
    for (std::size_t i = 0; i < entries.size(); i += step)
        for (const char c : entries[i].content().substr(0, 512))
            ++counts[static_cast<unsigned char>(c)];
}

void scanEntryBlocks(
    const store::DictionaryStore &store, const std::function<void(std::size_t begin, std::size_t end)> &scan)
{
    // An entry costs its bytes and a fixed amount for the visit itself, which dominates where the
    // contents are short (a word list of a million entries). The threads take blocks of entries in turn,
    // so a thread that meets long contents takes fewer blocks, and no pass over the entries is needed to
    // share the work out.
    const std::size_t entries = store.entries().size();
    constexpr std::size_t VisitCost = 64;
    const std::size_t work = store.arenaBytes() + entries * VisitCost;
    constexpr std::size_t WorkPerThread = std::size_t(8) << 20;
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), work / WorkPerThread), 1, 8);
    constexpr std::size_t Block = 4096;
    std::atomic<std::size_t> nextBlock = 0;
    const auto scanBlocks = [&] {
        for (std::size_t begin = nextBlock.fetch_add(Block); begin < entries;
             begin = nextBlock.fetch_add(Block))
            scan(begin, std::min(entries, begin + Block));
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(scanBlocks);
        } catch (const std::system_error &) {
            break; // fewer threads: the blocks are scanned by those there are
        }
    }
    scanBlocks();
    for (std::thread &worker : workers)
        worker.join();
}

std::vector<std::pair<std::size_t, std::size_t>> exactHits(std::string_view text, std::string_view term)
{
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    if (term.empty())
        return hits;
    // `from` is always a character boundary. A byte match counts only where it starts and ends on one:
    // the box shows characters, and "S" is no hit inside 心 (0x90 0x53).
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t found = findBytes(text.substr(from), term);
        if (found == npos)
            break;
        const std::size_t at = from + found;
        if (!cp932::isBoundary(text, from, at)) {
            from = at + 1; // `at` is the second byte of a character, so the next byte starts one
            continue;
        }
        const std::size_t end = at + term.size();
        if (end < text.size() && !cp932::isBoundary(text, at, end)) {
            from = at + cp932::charLength(text, at);
            continue;
        }
        hits.emplace_back(at, end);
        from = end;
    }
    return hits;
}

} // namespace detail

std::vector<std::string_view> listFullTextTitles(const store::DictionaryStore &store, std::string_view term)
{
    // The contents are scanned in load order, which is the order they lie in the store's memory, so the
    // scan streams; walking them in title order would jump across the whole arena for every entry. Large
    // stores are shared out over up to eight threads.
    const auto &entries = store.entries();
    std::size_t counts[256];
    detail::sampleByteCounts(entries, counts);
    const detail::RareByteSearch search(term, counts);
    std::vector<unsigned char> matched(entries.size());
    detail::scanEntryBlocks(store, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            matched[i] = search.find(entries[i].content()) != npos;
    });

    std::vector<std::string_view> titles;
    const auto byTitle = store.titleToContent();
    for (const std::uint32_t entry : byTitle.entries()) {
        if (matched[entry])
            titles.push_back(byTitle.pair(entry).first);
    }
    return titles;
}

std::vector<HitRange> findHits(std::string_view text, std::string_view term)
{
    return detail::exactHits(text, term);
}

std::vector<int> hitLinesOf(
    std::span<const HitRange> hits, const std::function<int(std::size_t)> &lineOfOffset)
{
    std::vector<int> lines;
    lines.reserve(hits.size());
    for (const auto &[start, end] : hits)
        lines.push_back(lineOfOffset(start));
    return lines;
}

std::vector<int> findHitLines(
    std::string_view text, std::string_view term, const std::function<int(std::size_t)> &lineOfOffset)
{
    return hitLinesOf(findHits(text, term), lineOfOffset);
}

void restartHitSteps(HitStepFlags &flags)
{
    flags.contentPadPending = true;
    flags.firstHitPending = true;
}

bool takeContentPad(HitStepFlags &flags)
{
    return std::exchange(flags.contentPadPending, false);
}

std::size_t firstHitFrom(std::span<const HitRange> hits, std::size_t offset)
{
    return std::partition_point(hits.begin(), hits.end(), [offset](const HitRange &hit) {
        return hit.first < offset;
    }) - hits.begin();
}

HitStep nextHit(
    HitStepFlags &flags, std::size_t count, const HitLineOf &lineOfHit, int topLine, std::size_t near)
{
    if (!flags.fullTextListed)
        return {};
    LazyLines line(count, lineOfHit);
    // Hits on the first line are already in view when a content has just been chosen, so the first "↓"
    // reports them instead of skipping past them.
    if (count > 0 && flags.firstHitPending && line(0) == 0) {
        flags.firstHitPending = false;
        return { hitLabel(1, lastOnLine(line, 1), count), 0, 0 };
    }
    // The hit on the top line is the one being shown, so only lines strictly below it count.
    const std::size_t below
        = firstNotBefore(count, near, [&](std::size_t hit) { return line(hit) <= topLine; });
    if (below == count) {
        flags.hitEndReached = true;
        return { std::string(HitEndLabel), 0 };
    }
    const std::size_t k = below + 1;
    return { hitLabel(k, lastOnLine(line, k), count), line(below) - topLine, below };
}

HitStep previousHit(
    HitStepFlags &flags, std::size_t count, const HitLineOf &lineOfHit, int topLine, std::size_t near)
{
    if (!flags.fullTextListed)
        return {};
    LazyLines line(count, lineOfHit);
    // Past the end the label no longer names a hit; "↑" first shows the last hit again, wherever the box
    // stands, so that "↓" and "↑" retrace each other.
    if (flags.hitEndReached) {
        flags.hitEndReached = false;
        if (count == 0)
            return { hitLabel(0, 0, 0), -topLine };
        return { hitLabel(firstOnLine(line, count), count, count), line(count - 1) - topLine, count - 1 };
    }
    const std::size_t above
        = firstNotBefore(count, near, [&](std::size_t hit) { return line(hit) < topLine; });
    if (above == 0) {
        // Back at the start: the next "↓" reports the first-line hits again.
        flags.firstHitPending = true;
        return { std::string(HitStartLabel), -topLine };
    }
    const std::size_t k = above;
    return { hitLabel(firstOnLine(line, k), k, count), line(k - 1) - topLine, k - 1 };
}

HitStep nextHit(HitStepFlags &flags, std::span<const int> hitLines, int topLine)
{
    return nextHit(
        flags, hitLines.size(), [hitLines](std::size_t hit) { return hitLines[hit]; }, topLine);
}

HitStep previousHit(HitStepFlags &flags, std::span<const int> hitLines, int topLine)
{
    return previousHit(
        flags, hitLines.size(), [hitLines](std::size_t hit) { return hitLines[hit]; }, topLine);
}

} // namespace ostrel::lookup
