// Times the content box's link marking: the window's loop, one cp932::find pass per name, against
// LinkNameSet's one pass, on Japanese-like CP932 contents of 10 KB, 100 KB and 1 MB with 100, 500 and 2,000
// names, and on the hard case of a run of one character with names that are runs of it.
// Usage: linkspans_bench [REPEATS]
#include "lookup/linkspans.h"
#include "store/cp932.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ostrel::lookup::LinkNameSet;
using ostrel::lookup::LinkSpan;
using Clock = std::chrono::steady_clock;

// The window's procedure: for each name in turn, find it from p at a character boundary, keep it when it
// also ends on one, go on after it.
std::vector<LinkSpan> literalMarks(std::string_view text, const std::vector<std::string> &names)
{
    namespace cp932 = ostrel::cp932;
    std::vector<LinkSpan> marks;
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string &name = names[n];
        std::size_t p = 0;
        for (std::size_t found; (found = cp932::find(text, name, p)) != cp932::npos;) {
            const std::size_t end = found + name.size();
            if (end < text.size() && !cp932::isBoundary(text, found, end)) {
                p = found + cp932::charLength(text, found);
                continue;
            }
            marks.push_back({ found, end, n });
            p = end;
        }
    }
    return marks;
}

struct Timing
{
    double minMs = 0;
    double medianMs = 0;
    std::size_t marks = 0;
};

template<typename Fn> Timing timeRuns(int repeats, Fn &&fn)
{
    std::vector<double> ms;
    Timing timing;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        timing.marks = fn().size();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    timing.minMs = ms.front();
    timing.medianMs = ms[ms.size() / 2];
    return timing;
}

class JapaneseText
{
public:
    explicit JapaneseText(unsigned seed)
        : m_random(seed)
    {
    }

    std::string hiragana() { return { '\x82', static_cast<char>(0x9F + m_random() % 83) }; }
    std::string katakana()
    {
        const int trail = 0x40 + m_random() % 86;
        return { '\x83', static_cast<char>(trail >= 0x7F ? trail + 1 : trail) };
    }
    // A first-level kanji: lead 0x88-0x98, trail 0x40-0xFC without 0x7F.
    std::string kanji()
    {
        const int trail = 0x40 + m_random() % 188;
        return { static_cast<char>(0x88 + m_random() % 17),
            static_cast<char>(trail >= 0x7F ? trail + 1 : trail) };
    }
    std::string termChar() { return m_random() % 4 == 0 ? katakana() : kanji(); }
    std::string proseChar()
    {
        const unsigned r = m_random() % 100;
        if (r < 55)
            return hiragana();
        if (r < 85)
            return kanji();
        if (r < 93)
            return katakana();
        if (r < 97)
            return std::string(1, static_cast<char>('0' + m_random() % 10));
        return r < 99 ? std::string("\x81\x42") : std::string("\r\n"); // 。 or a line break
    }
    unsigned next(unsigned bound) { return m_random() % bound; }

private:
    std::mt19937 m_random;
};

// Names of 2-8 characters; most start with one of a few hundred stems, as medical terms share leading
// characters (心筋…, 心房…, 肺…).
std::vector<std::string> makeNames(std::size_t count)
{
    JapaneseText gen(1);
    std::vector<std::string> stems(300);
    for (std::string &stem : stems) {
        for (unsigned i = 1 + gen.next(2); i > 0; --i)
            stem += gen.kanji();
    }
    std::set<std::string> seen;
    std::vector<std::string> names;
    while (names.size() < count) {
        const unsigned length = 2 + gen.next(7);
        std::string name;
        unsigned chars = 0;
        if (gen.next(10) < 7) {
            name = stems[gen.next(stems.size())];
            chars = name.size() / 2;
        }
        for (; chars < length; ++chars)
            name += gen.termChar();
        if (seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

// Prose with one of the names about every 25 bytes.
std::string makeContent(std::size_t bytes, const std::vector<std::string> &names, unsigned seed)
{
    JapaneseText gen(seed);
    std::string text;
    while (text.size() < bytes) {
        if (gen.next(14) == 0)
            text += names[gen.next(names.size())];
        else
            text += gen.proseChar();
    }
    return text;
}

void compareRow(const char *what, std::string_view text, const std::vector<std::string> &names,
    int literalRepeats, int fastRepeats)
{
    const auto buildStart = Clock::now();
    const LinkNameSet set(names);
    const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count();
    const bool same = set.markLinkSpans(text) == literalMarks(text, names);
    const Timing literal = timeRuns(literalRepeats, [&] { return literalMarks(text, names); });
    const Timing fast = timeRuns(fastRepeats, [&] { return set.markLinkSpans(text); });
    std::printf("%-22s %6zu %9zu %9zu | %10.3f %10.3f | %8.3f %8.3f %7.2f | %7.1fx %s\n", what, names.size(),
        text.size(), fast.marks, literal.minMs, literal.medianMs, fast.minMs, fast.medianMs, buildMs,
        literal.medianMs / fast.medianMs, same ? "same" : "DIFFERENT");
}

} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<std::string> allNames = makeNames(2000);
    const std::size_t sizes[] = { 10 * 1024, 100 * 1024, 1024 * 1024 };
    std::vector<std::string> contents;
    for (const std::size_t size : sizes)
        contents.push_back(makeContent(size, allNames, 2));

    std::printf("%-22s %6s %9s %9s | %10s %10s | %8s %8s %7s | %8s\n", "content", "names", "bytes", "marks",
        "loop min", "loop med", "one min", "one med", "build", "loop/one");
    std::printf(
        "%-22s %6s %9s %9s | %10s %10s | %8s %8s %7s |\n", "", "", "", "", "ms", "ms", "ms", "ms", "ms");
    for (const std::size_t count : { 100, 500, 2000 }) {
        const std::vector<std::string> names(allNames.begin(), allNames.begin() + count);
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const bool large = contents[i].size() > 200 * 1024;
            compareRow("Japanese prose", contents[i], names, large ? std::max(1, repeats / 2) : repeats,
                4 * repeats);
        }
    }

    // 1 MB of one character with names that are runs of it of 1 to 300 characters.
    for (const std::string &unit : { std::string("a"), std::string("\x83\x41") }) {
        std::string text;
        while (text.size() < 1024 * 1024)
            text += unit;
        std::vector<std::string> names;
        for (std::string name = unit; names.size() < 300; name += unit)
            names.push_back(name);
        compareRow(unit.size() == 1 ? "run of 'a'" : "run of a kana", text, names, std::max(1, repeats / 2),
            repeats);
    }

    // Building the set alone: every content change builds one from the sources of the shown links, and
    // with no title every stored link counts as shown.
    for (const std::size_t count : { 2'000, 20'000, 100'000 }) {
        const std::vector<std::string> names = makeNames(count);
        // The set's name list stands in for a result, which timeRuns counts.
        const Timing build
            = timeRuns(repeats, [&] { return std::vector<char>(LinkNameSet(names).nameCount()); });
        std::printf("building the set of %zu names: min %.2f ms, median %.2f ms\n", count, build.minMs,
            build.medianMs);
    }
    return 0;
}
