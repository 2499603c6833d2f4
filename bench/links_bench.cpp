// Times the user's links in the window with 20,000 stored links and 2,000 auto_link names: a content
// change with its user-link marks (the title typed, its links collected and marked, the box rendered),
// and one create command from the dialog's 決定 to the re-marked box, the link durable in ost.ini.
// Usage: links_bench [REPEATS [LINKS [NAMES]]] (ost.ini goes to a new folder under /tmp, whose disk
// decides the sync cost). Runs on the platform QT_QPA_PLATFORM names; offscreen if unset.
#include "app/linkdialog.h"
#include "app/maindialog.h"
#include "fakes.h"
#include "links/linkstore.h"
#include "platform/combobox.h"
#include "platform/lineedit.h"
#include "platform/richtextbox.h"
#include "store/cp932.h"
#include "tempfolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string kanji(std::mt19937 &random, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += static_cast<char>(0x89 + random() % 15);
        const int trail = 0x40 + static_cast<int>(random() % 0xBC);
        text += static_cast<char>(trail == 0x7F ? 0x80 : trail);
    }
    return text;
}

// The first run apart (fonts and glyph caches are filled then), then min / median / max of the others.
std::string summary(std::vector<double> times)
{
    const double first = times.front();
    times.erase(times.begin());
    if (times.empty())
        times.push_back(first);
    std::sort(times.begin(), times.end());
    char line[96];
    std::snprintf(line, sizeof line, "first %.1f, then %.1f / %.1f / %.1f", first, times.front(),
        times[times.size() / 2], times.back());
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    ostrel::platform::registerFontSubstitutions();
    qt.setFont(ostrel::platform::dialogFont());
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int linkCount = argc > 2 ? std::atoi(argv[2]) : 20'000;
    const int nameCount = argc > 3 ? std::atoi(argv[3]) : 2'000;
    std::mt19937 random(11);

    // 1,000 titles with a content of about 10 KB each; every title has its share of the links, on words
    // of its own content, and the contents carry auto_link names.
    ostrel::testing::TempFolder folder;
    std::set<std::string> names;
    while (static_cast<int>(names.size()) < nameCount)
        names.insert(kanji(random, 2 + random() % 4));
    const std::vector<std::string> nameList(names.begin(), names.end());
    for (const std::string &name : nameList)
        folder.write("auto_link/" + ostrel::cp932::toUtf8(name) + ".txt", "file");
    constexpr int Titles = 1000;
    const int linksPerTitle = std::max(1, linkCount / Titles);
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> sources(Titles);
    std::string ini = "[Link_Data]\r\ncount=" + std::to_string(linksPerTitle * Titles) + "\r\n";
    int record = 0;
    for (int t = 0; t < Titles; ++t) {
        titles.push_back("T" + std::to_string(10000 + t));
        std::string content = titles.back() + "\r\n";
        while (content.size() < 10'000) {
            content += kanji(random, 20);
            content += nameList[random() % nameList.size()];
            if (static_cast<int>(sources[t].size()) < linksPerTitle) {
                sources[t].push_back(kanji(random, 3));
                content += sources[t].back();
            }
            content += "\r\n";
        }
        folder.write("dic/c" + std::to_string(t / 100) + "/" + titles.back() + ".txt", content);
        for (const std::string &source : sources[t])
            ini += "List for Link_Data" + std::to_string(record++) + "=" + titles.back() + "\t" + source
                + "\t" + titles[(t + 1) % titles.size()] + "\r\n";
    }
    folder.write("ost.ini", ini);

    ostrel::settings::SettingsFile settings(folder.path() + "ost.ini");
    settings.setDeferredWrites(true);
    ostrel::store::DictionaryStore store;
    ostrel::links::LinkStore links;
    ostrel::testing::RecordingShell shell;
    ostrel::testing::RecordingClipboard clipboard;
    ostrel::testing::FakeKeyState keys;
    ostrel::app::MainDialog dialog({ store, settings, links, shell, clipboard, keys, folder.path(),
        folder.path() + "ostrel", {}, [](std::string_view) {} });
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return 1;
    auto *box = dialog.findChild<ostrel::platform::RichTextBox *>(QStringLiteral("contentBox"));
    auto *term = dialog.findChild<ostrel::platform::LineEdit *>(QStringLiteral("termEdit"));
    std::printf("%zu links stored, %zu auto_link names, %d titles of 10 KB, %d user links on each\n",
        links.linkList.size(), store.autoLinkTitleList.size(), Titles, linksPerTitle);

    std::vector<double> changes;
    std::vector<double> creates;
    std::vector<double> clears;
    for (int r = 0; r < repeats; ++r) {
        const std::string &title = titles[random() % titles.size()];
        // Clearing the term shows 該当単語なし while the title's candidate is still selected, with an empty
        // title: every stored link then counts as shown and is marked.
        const auto clearStart = Clock::now();
        term->setText932("");
        box->repaint();
        clears.push_back(ms(clearStart, Clock::now()));
        qt.processEvents();
        const auto start = Clock::now();
        term->setText932(title);
        box->repaint();
        changes.push_back(ms(start, Clock::now()));

        // A new link on a piece of the shown text, confirmed as soon as the dialog is up.
        const std::string text = box->text932();
        const std::size_t at = text.find("\r\n") + 2 + 2 * (random() % 10);
        box->setSelection932(at, at + 4);
        Clock::time_point confirmed;
        QTimer::singleShot(0, [&] {
            auto *link = qobject_cast<ostrel::app::LinkDialog *>(QApplication::activeModalWidget());
            if (!link) {
                std::fprintf(stderr, "no link dialog\n");
                std::exit(1);
            }
            auto *target = link->findChild<ostrel::platform::ComboBox *>(QStringLiteral("targetSelector"));
            target->setCurrentSelection(0);
            confirmed = Clock::now();
            link->findChild<QAbstractButton *>(QStringLiteral("okButton"))->click();
        });
        dialog.OnCreateLink();
        box->repaint();
        creates.push_back(ms(confirmed, Clock::now()));
    }
    std::printf("content change with its user-link marks (%d runs, min / median / max): %s ms\n", repeats,
        summary(changes).c_str());
    std::printf("create command, 決定 to the re-marked box: %s ms\n", summary(creates).c_str());
    std::printf("term cleared after a title with links (every link counts as shown): %s ms\n",
        summary(clears).c_str());
    std::printf("links now stored: %zu\n", links.linkList.size());

    // The floor of a durable command: the same bytes written to a new file in the same folder and synced.
    std::vector<double> floor;
    const std::string bytes = [&] {
        std::ifstream in(folder / "ost.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        const int fd = ::open((folder.path() + "reference").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())
            || ::fdatasync(fd) != 0)
            std::perror("reference write");
        ::close(fd);
        floor.push_back(ms(start, Clock::now()));
    }
    std::printf("reference: write(%zu bytes) + fdatasync of a new file there: %s ms\n", bytes.size(),
        summary(floor).c_str());
    return 0;
}
