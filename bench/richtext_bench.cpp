// Times the rich-text box on the texts that made the window slow: many marked ranges, the first line
// query after a new text, a scroll right after it, and multi-megabyte contents. The box is shown at the
// content box's size with the display font, on the platform QT_QPA_PLATFORM names (offscreen if unset).
// Usage: richtext_bench [lines] [paragraph] [queries] [scroll] [huge]   (no argument: all of them)
#include "platform/richtextbox.h"
#include "platform/services.h"
#include "stallwatch.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using ostrel::platform::RichTextBox;
using Clock = std::chrono::steady_clock;
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double timeOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return ms(start, Clock::now());
}

// Dictionary-like CP932 text: ASCII words between double-byte words (心臓, あい, 漢字), so that the line
// breaker and the position table see both kinds of character.
std::string words(std::size_t bytes, unsigned seed)
{
    static const char *const pieces[] = { "heart ", "\x90\x53\x91\x9F", "valve ", "\x82\xA0\x82\xA2",
        "artery ", "\x8A\xBF\x8E\x9A", "1234 ", "(see) " };
    std::string text;
    for (unsigned i = seed; text.size() < bytes; ++i)
        text += pieces[(i * 7 + i / 3) % std::size(pieces)];
    text.resize(bytes);
    if (static_cast<unsigned char>(text.back()) >= 0x81) // do not end on a lead byte
        text.back() = ' ';
    return text;
}

std::string lines(int count, std::size_t lineBytes)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += words(lineBytes - 2, static_cast<unsigned>(i)) + "\r\n";
    return text;
}

// One range per line: a few bytes near the start of each.
Ranges rangePerLine(const std::string &text)
{
    Ranges ranges;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        const std::size_t lineEnd = end == std::string::npos ? text.size() : end;
        ranges.emplace_back(start + 2, std::min(start + 12, lineEnd));
        start = lineEnd + 2;
    }
    return ranges;
}

Ranges evenRanges(std::size_t textSize, int count)
{
    Ranges ranges;
    const std::size_t step = textSize / static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i)
        ranges.emplace_back(i * step, i * step + step / 2);
    return ranges;
}

void applyAll(RichTextBox &box, const Ranges &ranges)
{
    const RichTextBox::CharFormat link { .bold = true, .italic = false, .link = true, .color = Qt::black };
    for (const auto &[start, end] : ranges)
        box.applyFormat(start, end, link);
}

void inBatch(RichTextBox &box, const Ranges &ranges)
{
    const RichTextBox::FormatBatch batch(box);
    box.clearFormats();
    applyAll(box, ranges);
}

// Runs the work and paints the box, then watches the event loop while the rest of the text goes in (see
// stallwatch.h): the time until the box is painted, the longest stall after it, and when the whole text
// was in.
struct Responsiveness
{
    double painted;
    ostrel::bench::Stalls after;
};

Responsiveness responsiveness(RichTextBox &box, const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    box.repaint();
    const double painted = ms(start, Clock::now());
    const auto holdsAll = [&box] {
        return box.document()->characterCount() == box.toWidgetPosition(box.text932().size()) + 1;
    };
    return { painted, ostrel::bench::watchStalls(20000, holdsAll) };
}

void row(const char *what, double msValue, const std::string &note = {})
{
    std::printf("| %-62s | %10.1f | %-28s |\n", what, msValue, note.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    RichTextBox box;
    box.resize(560, 240);
    box.setDisplayFont(ostrel::platform::displayFont());
    box.show();
    if (!QTest::qWaitForWindowExposed(&box))
        std::fprintf(stderr, "box not exposed\n");
    qt.processEvents();

    // Each argument names a group of cases to run (lines, paragraph, queries, scroll, huge); none runs all.
    const std::vector<std::string> groups(argv + 1, argv + argc);
    const auto wanted = [&](const std::string &group) {
        return groups.empty() || std::find(groups.begin(), groups.end(), group) != groups.end();
    };

    std::printf("| %-62s | %10s | %-28s |\n", "case", "ms", "note");
    std::printf("|%s|%s|%s|\n", std::string(64, '-').c_str(), std::string(12, '-').c_str(),
        std::string(30, '-').c_str());

    if (wanted("lines")) {
        const std::string text = lines(4000, 28);
        const Ranges ranges = rangePerLine(text);
        box.setText932(text);
        qt.processEvents();
        row("4,000 ranges, 112 KB text of 4,000 lines, one by one", timeOf([&] { applyAll(box, ranges); }),
            std::to_string(text.size()) + " bytes");
        box.setText932(text + "x");
        qt.processEvents();
        row("  the same in one batch", timeOf([&] { inBatch(box, ranges); }));
        row("  clearFormats and the same marks again, in one batch", timeOf([&] { inBatch(box, ranges); }));
    }
    if (wanted("paragraph")) {
        const std::string text = words(104 * 1024, 0);
        const Ranges ranges = evenRanges(text.size(), 4000);
        box.setText932(text);
        qt.processEvents();
        row("4,000 ranges in one 104 KB paragraph, one by one", timeOf([&] { applyAll(box, ranges); }));
        box.setText932(text + "x");
        qt.processEvents();
        row("  the same in one batch", timeOf([&] { inBatch(box, ranges); }));
    }
    if (wanted("queries")) {
        const std::string text = lines(15000, 75);
        double set = timeOf([&] { box.setText932(text); });
        row("setText932, 1.1 MB of 15,000 lines", set, std::to_string(text.size()) + " bytes");
        int top = -1;
        const double topTime = timeOf([&] { top = box.firstVisibleLine(); });
        row("  then the first firstVisibleLine()", topTime, "line " + std::to_string(top));
        qt.processEvents();
        box.setText932(text + "x");
        int last = -1;
        const double lastTime = timeOf([&] { last = box.lineFromOffset(text.size()); });
        row("  a new text, then the first lineFromOffset(end)", lastTime, "line " + std::to_string(last));
    }
    if (wanted("scroll")) {
        const std::string text = lines(15000, 28);
        qt.processEvents();
        const double time = timeOf([&] {
            box.setText932(text);
            box.scrollToLine(14900);
        });
        row("setText932 of 420 KB (15,000 lines), then scrollToLine(14900)", time,
            "first visible " + std::to_string(box.firstVisibleLine()));
        qt.processEvents();
    }
    const auto huge = [&](const char *what, const std::string &text, int times) {
        box.setText932("");
        qt.processEvents();
        const auto [painted, after] = responsiveness(box, [&] {
            for (int i = 0; i < times; ++i)
                box.setText932(text);
        });
        char note[64];
        std::snprintf(note, sizeof note, "then stalls to %.0f ms, in %.0f", after.longest, after.doneAt);
        row(what, painted, note);
    };
    if (wanted("huge")) {
        const std::string oneLine = words(6400 * 1024, 0);
        huge("6.4 MB one-line text: until it is painted", oneLine, 1);
        huge("  the same text set twice in a row", oneLine, 2);
        huge("6.4 MB of 80-byte lines: until it is painted", lines(6400 * 1024 / 80, 80), 1);
    }
    return 0;
}
