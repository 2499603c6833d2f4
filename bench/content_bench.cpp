// Times the content box of the main window: one content change (the text set, the marks of what the box
// takes in at once, the box rendered) for contents of 10 KB to 1 MB and 100 to 2,000 auto_link names, and
// the rest of the text going in between events; a 1 MB and a 6 MB content opened by typing its title,
// until it is painted, and the main thread's stalls while the rest goes in; a 1 MB content with 10,000
// full-text hits highlighted; and a content of one line of 10 to 40 million characters. Stalls are the
// gaps between the turns of the event loop (stallwatch.h).
// Usage: content_bench [REPEATS [NAMES [BYTES [BIG [LONG]]]]]: NAMES and BYTES pick one row (0: all), BIG 0
// skips the multi-megabyte contents and the highlights, LONG the longest one-line content in millions of
// characters (0 skips them; 40 by default). Runs on the platform QT_QPA_PLATFORM names; offscreen if unset.
#include "benchwindow.h"
#include "boxfeeding.h"
#include "fakes.h"
#include "platform/lineedit.h"
#include "platform/listbox.h"
#include "platform/richtextbox.h"
#include "stallwatch.h"
#include "store/cp932.h"
#include "tempfolder.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using ostrel::bench::Window;
using ostrel::testing::holdsAll;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Kanji common in medical terms, as CP932, so that names share leading characters as real terms do.
std::vector<std::string> kanjiPool()
{
    const char *utf8 = "心筋梗塞症候群不全狭血管炎性急慢腎肝肺脳神経内科外胃腸癌腫瘍高低圧糖尿病感染免疫";
    std::vector<std::string> pool;
    const std::string cp932 = ostrel::cp932::fromUtf8(utf8);
    for (std::size_t i = 0; i + 1 < cp932.size(); i += 2)
        pool.push_back(cp932.substr(i, 2));
    return pool;
}

std::vector<std::string> makeNames(std::size_t count, std::mt19937 &random)
{
    const auto pool = kanjiPool();
    std::vector<std::string> names;
    while (names.size() < count) {
        std::string name;
        const std::size_t length = 2 + random() % 5;
        for (std::size_t i = 0; i < length; ++i)
            name += pool[random() % pool.size()];
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// Prose of `bytes` bytes in lines of about 60 characters, with about `marks` of the names in it.
std::string makeContent(
    std::size_t bytes, std::size_t marks, const std::vector<std::string> &names, std::mt19937 &random)
{
    const auto pool = kanjiPool();
    const std::string hiragana = ostrel::cp932::fromUtf8("のはにをがでとるた");
    std::string text;
    const std::size_t every = marks == 0 ? bytes : std::max<std::size_t>(bytes / marks, 8);
    std::size_t sinceMark = 0;
    std::size_t lineBytes = 0;
    while (text.size() < bytes) {
        if (sinceMark >= every) {
            text += names[random() % names.size()];
            sinceMark = 0;
        }
        const std::string piece
            = random() % 3 ? hiragana.substr(2 * (random() % 9), 2) : pool[random() % pool.size()];
        text += piece;
        sinceMark += 2;
        lineBytes += 2;
        if (lineBytes >= 120) {
            text += "\r\n";
            lineBytes = 0;
        }
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    ostrel::platform::registerFontSubstitutions();
    qt.setFont(ostrel::platform::dialogFont());
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t onlyNames = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const std::size_t onlyBytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
    const bool big = argc > 4 ? std::atoi(argv[4]) != 0 : true;
    const long longest = argc > 5 ? std::atol(argv[5]) : 40;
    std::mt19937 random(7);

    std::printf("one content change (text set, marks, render), %d runs: min / median ms; then the rest in: "
                "longest stall, all in after (last run)\n",
        repeats);
    std::printf("%8s %10s %8s %14s %8s %8s\n", "names", "content", "marks", "change", "stall", "all in");
    for (const std::size_t nameCount : { std::size_t(100), std::size_t(500), std::size_t(2000) }) {
        if (onlyNames != 0 && nameCount != onlyNames)
            continue;
        ostrel::testing::TempFolder folder;
        const auto names = makeNames(nameCount, random);
        for (const std::string &name : names)
            folder.write("auto_link/" + ostrel::cp932::toUtf8(name) + ".txt", "file");
        folder.write("dic/a.csv", "a,b\r\n");
        Window window(folder);
        const struct
        {
            std::size_t bytes, marks;
        } contents[] = { { 10'000, 100 }, { 100'000, 4'000 }, { 1'000'000, 10'000 } };
        for (const auto &c : contents) {
            if (onlyBytes != 0 && c.bytes != onlyBytes)
                continue;
            const std::string text = makeContent(c.bytes, c.marks, names, random);
            std::vector<double> times;
            ostrel::bench::Stalls rest;
            for (int r = 0; r < repeats; ++r) {
                window.box->setText932("");
                qt.processEvents();
                const auto start = Clock::now();
                window.box->setText932(text);
                window.box->repaint();
                times.push_back(ms(start, Clock::now()));
                rest = ostrel::bench::watchStalls(20000, [&] { return holdsAll(*window.box); });
            }
            std::sort(times.begin(), times.end());
            std::printf("%8zu %9zuK %8zu %6.1f / %5.1f %8.1f %8.0f\n", nameCount, c.bytes / 1000, c.marks,
                times.front(), times[times.size() / 2], rest.longest, rest.doneAt);
        }
    }

    // A content opened by typing its title (the window sets it twice), as the bench trees have it: 1 MB
    // and 6 MB of lines of words with 2,000 auto_link names among them, and 6 MB on one line.
    struct Opened
    {
        const char *name;
        std::size_t bytes;
        bool oneLine;
    };
    const Opened opened[] = { { "1 MB, lines of 60 characters", 1'000'000, false },
        { "6 MB, lines of 60 characters", 6'000'000, false }, { "6 MB, one line", 6'000'000, true } };
    std::printf("\ncontent typed: handlers, painted (ms after the key); then the rest in: longest stall, "
                "stalls over 16 ms, busy until, all in after (ms after the paint)\n");
    for (const Opened &o : opened) {
        if (!big)
            break;
        ostrel::testing::TempFolder folder;
        const auto names = makeNames(2000, random);
        for (const std::string &name : names)
            folder.write("auto_link/" + ostrel::cp932::toUtf8(name) + ".txt", "file");
        std::string text = makeContent(o.bytes, o.bytes / 300, names, random);
        if (o.oneLine)
            text.erase(
                std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
                text.end());
        folder.write("dic/big.txt", "big\r\n" + text + "\r\n");
        Window window(folder);
        const auto start = Clock::now();
        window.term->setText932("big");
        const double handled = ms(start, Clock::now());
        window.box->repaint();
        const double painted = ms(start, Clock::now());
        const auto stalls = ostrel::bench::watchStalls(20000, [&] { return holdsAll(*window.box); });
        std::printf(
            "%-30s handlers %5.1f  painted %5.1f  stall %5.1f  over 16 ms %3d  busy until %5.0f  all in "
            "%5.0f\n",
            o.name, handled, painted, stalls.longest, stalls.over16, stalls.busyUntil, stalls.doneAt);
    }

    // The hits of a full-text search painted: a 1 MB content with 10,000 hits of the term, chosen from the
    // full-text candidates (the hits found and handed to the box, those in view painted), beside the same
    // content chosen with a term it holds once; the highlights alone set and painted; the first "↓" (which
    // finds the line of every hit, so lays the text out to the last one) and the stalls after it.
    if (big) {
        ostrel::testing::TempFolder folder;
        const std::string term = ostrel::cp932::fromUtf8("心筋梗塞");
        const std::string once = "ZQ";
        folder.write(
            "dic/big.txt", "big\r\n" + once + makeContent(1'000'000, 11'000, { term }, random) + "\r\n");
        Window window(folder);
        auto *search = window.dialog.findChild<QPushButton *>(QStringLiteral("fullTextSearchButton"));
        auto *next = window.dialog.findChild<QPushButton *>(QStringLiteral("nextHitButton"));
        auto *list = window.dialog.findChild<ostrel::platform::ListBox *>(QStringLiteral("candidateList"));
        const auto choose = [&](const std::string &searched) {
            window.term->setText932(searched);
            search->click();
            qt.processEvents();
            const auto start = Clock::now();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
            window.box->repaint();
            return ms(start, Clock::now());
        };
        std::vector<double> one, many, alone;
        std::size_t hits = 0;
        for (int r = 0; r < repeats; ++r) {
            one.push_back(choose(once));
            qt.processEvents();
            many.push_back(choose(term));
            hits = window.box->highlights932().size();
            auto ranges = window.box->highlights932();
            window.box->clearHighlights();
            window.box->repaint();
            const auto start = Clock::now();
            window.box->setHighlights932(std::move(ranges), 0);
            window.box->repaint();
            alone.push_back(ms(start, Clock::now()));
        }
        auto *previous = window.dialog.findChild<QPushButton *>(QStringLiteral("previousHitButton"));
        const auto timed = [&](QPushButton *button) {
            const auto from = Clock::now();
            button->click();
            window.box->repaint();
            return ms(from, Clock::now());
        };
        const double step = timed(next);
        const auto stalls = ostrel::bench::watchStalls(20000, [&] { return holdsAll(*window.box); });
        // The steps that follow, with the whole text in, from the top and from the middle of the text
        // (scrolled there first), and past the last hit and back.
        const double second = timed(next);
        const double up = timed(previous);
        window.box->scrollToLine(window.box->lineFromOffset(window.box->text932().size() / 2));
        qt.processEvents();
        const double middleDown = timed(next);
        const double middleUp = timed(previous);
        window.box->scrollToLine(window.box->lineCount());
        qt.processEvents();
        const double pastEnd = timed(next);
        const double backToLast = timed(previous);
        // A step on a text still going in: the content chosen again and stepped at once.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
        const bool arriving = !holdsAll(*window.box);
        const double firstAgain = timed(next);
        const double secondAgain = timed(next);
        std::sort(one.begin(), one.end());
        std::sort(many.begin(), many.end());
        std::sort(alone.begin(), alone.end());
        std::printf("\nfull-text hits highlighted, 1 MB content, %zu hits, %d runs: min / median ms\n", hits,
            repeats);
        std::printf(
            "chosen, 1 hit %5.1f / %5.1f   chosen, %zu hits %5.1f / %5.1f   highlights set and painted "
            "%5.2f / %5.2f\n",
            one.front(), one[one.size() / 2], hits, many.front(), many[many.size() / 2], alone.front(),
            alone[alone.size() / 2]);
        std::printf(
            "first down step, painted %.1f ms; then the longest stall %.1f ms\n", step, stalls.longest);
        std::printf(
            "steps, painted (ms): down %.1f, up %.1f; from the middle down %.1f, up %.1f; past the last "
            "hit %.1f, up to it %.1f; chosen again (%s) down %.1f, down %.1f\n",
            second, up, middleDown, middleUp, pastEnd, backToLast, arriving ? "text going in" : "all in",
            firstAgain, secondAgain);
    }

    // A content of one line of millions of characters, typed, until it shows, and the longest stall in the
    // 3 s after it, while the rest of the line goes in: double-byte prose with an auto_link name about
    // every 20 characters or every 20,000, and ASCII letters without a space.
    struct LongKind
    {
        const char *name;
        std::size_t charactersPerMark; // 0: ASCII letters
    };
    const LongKind kinds[] = { { "double-byte, a mark every 20", 20 },
        { "double-byte, a mark every 20,000", 20'000 }, { "ASCII", 0 } };
    for (const long millions : { 10L, 20L, 40L }) {
        if (millions > longest)
            break;
        for (const LongKind &kind : kinds) {
            ostrel::testing::TempFolder folder;
            const auto names = makeNames(100, random);
            for (const std::string &name : names)
                folder.write("auto_link/" + ostrel::cp932::toUtf8(name) + ".txt", "file");
            const std::size_t characters = static_cast<std::size_t>(millions) * 1'000'000;
            std::string text;
            if (kind.charactersPerMark == 0) {
                text.reserve(characters);
                for (std::size_t i = 0; i < characters; ++i)
                    text += static_cast<char>('a' + i % 26);
            } else {
                text = makeContent(2 * characters, characters / kind.charactersPerMark, names, random);
                text.erase(
                    std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
                    text.end());
            }
            folder.write("dic/long.txt", "long\r\n" + text + "\r\n");
            Window window(folder);
            const auto start = Clock::now();
            window.term->setText932("long");
            const double handled = ms(start, Clock::now());
            window.box->repaint();
            const double shown = ms(start, Clock::now());
            const double longestWait = ostrel::bench::watchStalls(3000).longest;
            std::printf("one line of %ld M characters (%s) typed: handlers %.0f ms, shown after %.0f ms, "
                        "longest stall in the next 3 s %.0f ms\n",
                millions, kind.name, handled, shown, longestWait);
        }
    }
    return 0;
}
