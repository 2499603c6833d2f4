// Times the window on a generated dictionary: from the start of main to the window shown, a
// keystroke's whole handling (update, change, candidate list refilled, content shown, repainted), and the
// full-text search from the button press to the filled candidate list for a common and a rare term.
// Usage: window_bench FOLDER [TERM...]   (terms in UTF-8; runs on the platform QT_QPA_PLATFORM names,
// offscreen if unset)
#include "app/maindialog.h"
#include "fakes.h"
#include "platform/lineedit.h"
#include "platform/listbox.h"
#include "store/cp932.h"

#include <QPushButton>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <malloc.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char **argv)
{
    const auto start = Clock::now();
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench FOLDER\n");
        return 2;
    }
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20); // as ostrel's main
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    ostrel::platform::registerFontSubstitutions();
    qt.setFont(ostrel::platform::dialogFont());
    std::string folder = argv[1];
    if (folder.back() != '/')
        folder += '/';
    ostrel::settings::SettingsFile settings(folder + "ost.ini");
    ostrel::store::DictionaryStore store;
    ostrel::links::LinkStore links;
    ostrel::testing::RecordingShell shell;
    ostrel::testing::RecordingClipboard clipboard;
    ostrel::testing::FakeKeyState keys;
    ostrel::app::MainDialog dialog({ store, settings, links, shell, clipboard, keys, folder,
        folder + "ostrel", {}, [](std::string_view) {} });
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        std::fprintf(stderr, "window not exposed\n");
    qt.processEvents();
    std::printf("start of main to window shown: %.0f ms (%zu entries)\n", ms(start, Clock::now()),
        store.entries().size());

    auto *term = dialog.findChild<ostrel::platform::LineEdit *>(QStringLiteral("termEdit"));
    auto *list = dialog.findChild<ostrel::platform::ListBox *>(QStringLiteral("candidateList"));
    std::mt19937 random(3);
    std::vector<double> times;
    std::size_t full = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string_view title = store.termList()[random() % store.termList().size()];
        // Every other keystroke completes a whole title, whose content is shown with its marks; the others
        // type one double-byte character, which lists a long candidate list.
        const std::string typed(i % 2 ? title : title.substr(0, 2));
        const auto before = Clock::now();
        term->setText932(typed);
        list->repaint();
        qt.processEvents();
        times.push_back(ms(before, Clock::now()));
        full += list->count() == 200;
    }
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::printf("first keystroke (typed as the window shows): %.2f ms\n", first);
    std::printf("keystroke in the window (handlers + 200-item list + content with its marks + repaint): "
                "median %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms over %zu keystrokes (%zu with a full "
                "list of 200; %zu auto_link names)\n",
        times[times.size() / 2], times[times.size() * 95 / 100], times[times.size() * 99 / 100], times.back(),
        times.size(), full, store.autoLinkTitleList.size());

    auto *fullText = dialog.findChild<QPushButton *>(QStringLiteral("fullTextSearchButton"));
    std::vector<std::string> terms(argv + 2, argv + argc);
    if (terms.empty())
        terms = { "血栓", "褐色細胞腫", "zqxjv" };
    for (const std::string &utf8 : terms) {
        term->setText932(ostrel::cp932::fromUtf8(utf8));
        qt.processEvents();
        std::vector<double> searches;
        for (int r = 0; r < 7; ++r) {
            const auto before = Clock::now();
            fullText->click();
            list->repaint();
            qt.processEvents();
            searches.push_back(ms(before, Clock::now()));
        }
        std::sort(searches.begin(), searches.end());
        std::printf(
            "full-text search for %s, button to filled list: min %.1f ms, median %.1f ms (%d titles)\n",
            utf8.c_str(), searches.front(), searches[searches.size() / 2], list->count());
    }
    return 0;
}
