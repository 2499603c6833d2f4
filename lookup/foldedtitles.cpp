/*
 * Folds the packed titles range by range on several threads, joins the keys that differ from their
 * titles, then sorts those keys and notes how much neighbours share. The ranges write straight
 * into the shared bit set, but collect their keys in parts of their own, which are read only after
 * the threads are joined. A stop request makes the build return null, so a caller never gets a
 * partial key set. The single-title folding at the end carries the previous code along, as a
 * repeat mark takes its value from it.
 */
#include "lookup/foldedtitles.h"

#include <algorithm>
#include <boost/sort/sort.hpp>
#include <system_error>
#include <thread>

namespace ostrel::lookup::detail {

namespace {

std::size_t sharedBytes(std::string_view a, std::string_view b)
{
    // Capped at 255 because the callers store the count in one byte; a full count means at least
    // that many.
    const std::size_t most = std::min<std::size_t>({ a.size(), b.size(), 255 });
    std::size_t k = 0;
    while (k < most && a[k] == b[k])
        ++k;
    return k;
}

// Ranges of the titles, one a thread, each a multiple of 64 titles so that each writes its own words of
// the changed bits.
std::size_t rangeStart(std::size_t n, std::size_t ranges, std::size_t r)
{
    // The first `words % ranges` ranges take one word more. With n = 200 and 3 ranges there are 4
    // words, so the starts are 0, 128 and 192, and r = 3 gives 256, cut to 200.
    const std::size_t words = (n + 63) / 64;
    return std::min(n, (words / ranges * r + std::min(r, words % ranges)) * 64);
}

} // namespace

std::unique_ptr<store::TitleKeys> buildFoldedTitles(
    const store::SortedTitles &sorted, const std::shared_ptr<const Folding> &folding, std::stop_token stop)
{
    const std::size_t n = sorted.titles.size();
    if (sorted.packedStarts.size() != n + 1)
        return nullptr; // no packed titles (4 GiB of them): the searches fold on the fly
    auto keys = std::make_unique<FoldedTitles>();
    keys->folding = folding;
    keys->titles = n;
    keys->changed.assign((n + 63) / 64, 0);

    // Each range folds its titles, read in memory order from the packed text, and keeps the keys that
    // differ from their titles, with their ranks and sizes; the ranges are then joined in order.
    struct Range
    {
        std::string text;
        std::vector<std::uint32_t> ranks;
        std::vector<std::uint32_t> sizes;
        std::vector<std::uint8_t> same;
    };
    constexpr std::size_t SplitFrom = 65536;
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into one
    // range.
    const std::size_t ranges
        = n < SplitFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<Range> parts(ranges);
    const auto foldRange = [&](std::size_t r) {
        const std::size_t from = rangeStart(n, ranges, r), to = rangeStart(n, ranges, r + 1);
        Range &part = parts[r];
        std::string key;
        for (std::size_t i = from; i < to; ++i) {
            // A range left early looks like a finished one, so the stop check after the joins must
            // discard the whole result.
            if ((i & 4095) == 0 && stop.stop_requested())
                return;
            const std::string_view title = sorted.packedText.substr(
                sorted.packedStarts[i], sorted.packedStarts[i + 1] - sorted.packedStarts[i]);
            key.clear();
            appendFolded(key, title, *folding);
            if (key == title)
                continue;
            keys->changed[i >> 6] |= std::uint64_t(1) << (i & 63);
            part.text += key;
            part.ranks.push_back(static_cast<std::uint32_t>(i));
            part.sizes.push_back(static_cast<std::uint32_t>(key.size()));
            part.same.push_back(static_cast<std::uint8_t>(sharedBytes(key, title)));
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t r = 1; r < ranges; ++r) {
        try {
            workers.emplace_back(foldRange, r);
        } catch (const std::system_error &) {
            foldRange(r); // no thread: this one folds the range too
        }
    }
    // The calling thread takes range 0 itself, so one range starts no thread.
    foldRange(0);
    for (std::thread &worker : workers)
        worker.join();
    if (stop.stop_requested())
        return nullptr;

    std::size_t total = 0, changed = 0;
    for (const Range &part : parts) {
        total += part.text.size();
        changed += part.ranks.size();
    }
    // The last entry of keyStarts equals this total and has to fit in 32 bits.
    if (total >= 0xFFFFFFFFu)
        return nullptr;
    keys->keyText.reserve(total);
    keys->ranks.reserve(changed);
    keys->keyStarts.reserve(changed + 1);
    keys->keyStarts.push_back(0);
    std::vector<std::uint8_t> same;
    same.reserve(changed);
    // Joining in range order keeps `ranks` ascending, and `same` in step with it.
    for (Range &part : parts) {
        keys->keyText += part.text;
        keys->ranks.insert(keys->ranks.end(), part.ranks.begin(), part.ranks.end());
        for (const std::uint32_t size : part.sizes)
            keys->keyStarts.push_back(keys->keyStarts.back() + size);
        same.insert(same.end(), part.same.begin(), part.same.end());
        part = Range();
    }

    // The changed keys by key: their first eight bytes, read big-endian, settle most comparisons without
    // reading the key text.
    struct Item
    {
        std::uint64_t head;
        std::uint32_t index;
    };
    std::vector<Item> items(changed);
    for (std::uint32_t j = 0; j < changed; ++j) {
        const std::string_view key = keys->key(j);
        std::uint64_t head = 0;
        // Short keys are padded with zeros: "AB" gives 0x4142000000000000. The unsigned cast keeps
        // lead bytes above ASCII, as the string comparison does.
        for (std::size_t b = 0; b < 8; ++b)
            head = head << 8 | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0);
        items[j] = { head, j };
    }
    const auto less = [&keys](const Item &a, const Item &b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (const int c = keys->key(a.index).compare(keys->key(b.index)); c != 0)
            return c < 0;
        // Equal keys fall back to title order, so the result doesn't depend on which sort ran,
        // neither of which is stable.
        return a.index < b.index;
    };
    if (ranges > 1)
        boost::sort::block_indirect_sort(
            items.begin(), items.end(), less, static_cast<std::uint32_t>(ranges));
    else
        std::sort(items.begin(), items.end(), less);
    if (stop.stop_requested())
        return nullptr;
    keys->byKey.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::uint32_t j = items[k].index;
        const std::size_t shared
            = k + 1 < items.size() ? sharedBytes(keys->key(j), keys->key(items[k + 1].index)) : 0;
        // `same` is indexed by the title's place j, not by the sorted place k.
        keys->byKey.push_back({ j, same[j], static_cast<std::uint8_t>(shared) });
    }
    return keys;
}

// The size check comes before a step, so `out` can end past `enough`: at 3 bytes with `enough` 4,
// a double-byte code makes it 5. Bytes already in `out` count too.
void appendFolded(std::string &out, std::string_view text, const Folding &folding, std::size_t enough)
{
    FoldCode previous = 0;
    for (std::size_t pos = 0; pos < text.size() && out.size() < enough;) {
        const Folding::Step step = folding.step(text, pos, previous);
        detail::appendCode(out, step.code);
        previous = step.code;
        pos += step.length;
    }
}

} // namespace ostrel::lookup::detail
