// Times what a user does with a long content open in the main window, each action in a window of its own:
// the paragraph buttons, "⇒" with nothing selected, Ctrl+A, the menu's select-all, Ctrl+End, copying the
// whole text, a font size chosen and a link created (the re-marking after it). Each runs twice: a moment
// after the content opened, while the rest of its text still goes in, and once all of it is in. Printed:
// the action itself (with the paint after it) and the longest stall of the main thread in the 2 s after
// it, in ms, and whether the document holds the whole text right after the action.
// Usage: actions_bench TREE [ACTION] (TREE: a folder made by gen_bigcontent.sh; ACTION: one name from the
// table). Runs on the platform QT_QPA_PLATFORM names; offscreen if unset.
#include "app/linkdialog.h"
#include "benchwindow.h"
#include "boxfeeding.h"
#include "fakes.h"
#include "platform/combobox.h"
#include "platform/lineedit.h"
#include "platform/richtextbox.h"
#include "stallwatch.h"
#include "tempfolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Clock = std::chrono::steady_clock;
using ostrel::bench::Window;
using ostrel::testing::holdsAll;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Action
{
    const char *name;
    std::function<void(Window &)> run;
};

// A new link on a word near the top, confirmed as soon as the dialog is up: the box is marked again.
void createLink(Window &window)
{
    const std::string &text = window.box->text932();
    const std::size_t at = text.find("word");
    window.box->setSelection932(at, text.find(' ', at));
    QTimer::singleShot(0, [] {
        auto *link = qobject_cast<ostrel::app::LinkDialog *>(QApplication::activeModalWidget());
        if (!link) {
            std::fprintf(stderr, "no link dialog\n");
            std::exit(1);
        }
        link->findChild<ostrel::platform::ComboBox *>(QStringLiteral("targetSelector"))
            ->setCurrentSelection(0);
        link->findChild<QAbstractButton *>(QStringLiteral("okButton"))->click();
    });
    window.dialog.OnCreateLink();
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    ostrel::platform::registerFontSubstitutions();
    qt.setFont(ostrel::platform::dialogFont());
    if (argc < 2) {
        std::fprintf(stderr, "usage: actions_bench TREE [ACTION]\n");
        return 2;
    }
    const std::filesystem::path tree = argv[1];
    const std::string only = argc > 2 ? argv[2] : "";
    ostrel::testing::TempFolder folder;
    for (const auto &entry : std::filesystem::directory_iterator(tree / "auto_link"))
        folder.write("auto_link/" + entry.path().filename().string(), "");
    for (const auto &entry : std::filesystem::directory_iterator(tree / "dic"))
        folder.write("dic/" + entry.path().filename().string(), readFile(entry.path()));
    const std::string title = "bigcontent";

    const Action actions[] = {
        { "paragraph-down", [](Window &w) { w.click("nextParagraphButton"); } },
        { "paragraph-up",
            [](Window &w) {
                w.box->scrollToLine(300);
                w.click("previousParagraphButton");
            } },
        { "web-arrow", [](Window &w) { w.click("selectionToWebButton"); } },
        { "ctrl-a",
            [](Window &w) {
                w.box->setFocus();
                QTest::keyClick(w.box, Qt::Key_A, Qt::ControlModifier);
            } },
        { "menu-select-all",
            [](Window &w) { w.box->setSelection932(0, ostrel::platform::RichTextBox::npos); } },
        { "ctrl-end",
            [](Window &w) {
                w.box->setFocus();
                QTest::keyClick(w.box, Qt::Key_End, Qt::ControlModifier);
            } },
        { "copy-all",
            [](Window &w) {
                // The whole text selected first (not timed apart), then copied.
                w.box->setSelection932(0, ostrel::platform::RichTextBox::npos);
                w.box->setFocus();
                QTest::keyClick(w.box, Qt::Key_C, Qt::ControlModifier);
            } },
        { "font-size",
            [](Window &w) {
                auto *sizes
                    = w.dialog.findChild<ostrel::platform::ComboBox *>(QStringLiteral("fontSizeSelector"));
                sizes->setFocus();
                QTest::keyClick(sizes, Qt::Key_Down);
            } },
        { "create-link", createLink },
    };

    std::printf("%-16s %-9s %10s %12s %10s\n", "action", "when", "action ms", "stall after", "all in");
    for (const Action &action : actions) {
        if (!only.empty() && only != action.name)
            continue;
        for (const bool goingIn : { true, false }) {
            std::filesystem::remove(folder.path() + "ost.ini");
            Window window(folder, true);
            window.term->setText932(title);
            window.box->repaint();
            if (goingIn)
                ostrel::bench::watchStalls(100);
            else
                ostrel::bench::watchStalls(30000, [&] { return holdsAll(*window.box); });
            const auto start = Clock::now();
            action.run(window);
            window.box->repaint();
            const double took = ms(start, Clock::now());
            const bool all = holdsAll(*window.box);
            const double after = ostrel::bench::watchStalls(2000).longest;
            std::printf("%-16s %-9s %10.1f %12.1f %10s\n", action.name, goingIn ? "going in" : "all in", took,
                after, all ? "yes" : "no");
            std::fflush(stdout);
        }
    }
    return 0;
}
