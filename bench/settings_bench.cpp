// Times what the settings file costs the user on a file of 20,000 links: one link command (AddLinkRecord
// after the dialog's answer keys were written) from the call until the file is durable, with the window's
// deferred writes and with every write going through; and 300 writes of the typed term, deferred with
// one flush against written through one by one.
// Usage: settings_bench [FOLDER [LINKS [REPEATS]]] (FOLDER: where ost.ini goes, a new folder under /tmp
// by default, since the sync cost belongs to its disk)
#include "links/linkstore.h"
#include "settings/settingsfile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using ostrel::links::LinkStore;
using ostrel::settings::SettingsFile;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timing
{
    double minMs = 0;
    double medianMs = 0;
};

Timing summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return { ms.front(), ms[ms.size() / 2] };
}

// CP932 kanji of JIS level 1 and 2 (lead bytes 0x89-0x97), hiragana, and ASCII words.
class RecordMaker
{
public:
    std::string kanji(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += static_cast<char>(pick(0x89, 0x97));
            const int trail = pick(0x40, 0xFB);
            text += static_cast<char>(trail == 0x7F ? 0x80 : trail);
        }
        return text;
    }
    std::string hiragana(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += std::string { '\x82', static_cast<char>(pick(0x9F, 0xF1)) };
        return text;
    }
    std::string word(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>(pick('a', 'z'));
        return text;
    }

    // title, tab, source, tab, target: a content title, a web address or a file, 60 to 80 bytes in all.
    std::string record()
    {
        for (;;) {
            const auto title = kanji(pick(7, 11)) + (pick(0, 1) ? hiragana(pick(1, 3)) : "");
            const auto source = pick(0, 3) ? kanji(pick(2, 6)) : word(pick(4, 10));
            std::string target;
            switch (pick(0, 3)) {
            case 0:
                target = "http://www." + word(pick(5, 9)) + ".jp/" + word(pick(4, 12)) + ".html";
                break;
            case 1:
                target = "c-D+" + word(pick(6, 12)) + ".pdf";
                break;
            default:
                target = kanji(pick(8, 16));
            }
            auto made = title + "\t" + source + "\t" + target;
            if (made.size() >= 60 && made.size() <= 80)
                return made;
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    std::mt19937 m_random { 20240601 };
};

// The create dialog's OK, as the link command finds it: the record started from and the answer.
void answerCreateDialog(SettingsFile &settings, const std::string &record)
{
    const auto fields = ostrel::links::ParseLinkRecord(record);
    settings.WriteProfileString(
        "Get_Data", "Data_modify", std::string(fields.title) + "\t" + std::string(fields.source));
    settings.WriteProfileString("Link_Data", "Added_Data", record);
    settings.WriteProfileInt("Link_Data", "b_Added", 1);
    settings.WriteProfileInt("Get_Data", "Data_modified", 0);
}

struct CommandTimes
{
    Timing command; // AddLinkRecord alone
    Timing withAnswer; // the answer's writes and AddLinkRecord
};

CommandTimes timeLinkCommands(const std::string &path, bool deferred, RecordMaker &maker, int repeats)
{
    SettingsFile settings(path);
    LinkStore links;
    ostrel::links::LoadLinks(links, settings);
    settings.setDeferredWrites(deferred);
    std::vector<double> command, withAnswer;
    for (int i = 0; i < repeats; ++i) {
        const auto record = maker.record();
        const auto start = Clock::now();
        answerCreateDialog(settings, record);
        const auto called = Clock::now();
        if (!ostrel::links::AddLinkRecord(links, settings) || settings.hasPendingWrites()) {
            std::fprintf(stderr, "the link command was not stored\n");
            std::exit(1);
        }
        command.push_back(msSince(called));
        withAnswer.push_back(msSince(start));
    }
    return { summary(command), summary(withAnswer) };
}

// The term as typed, one character more at each keystroke, then deleted again.
double timeTermWrites(const std::string &path, bool deferred, RecordMaker &maker, int writes)
{
    SettingsFile settings(path);
    settings.setDeferredWrites(deferred);
    settings.GetProfileString("Get_Data", "Data_Title", "");
    const auto term = maker.kanji(15);
    const auto start = Clock::now();
    for (int i = 0; i < writes; ++i) {
        const int step = i % 30;
        const int characters = step < 15 ? step + 1 : 30 - step;
        settings.WriteProfileString("Get_Data", "Data_Title", term.substr(0, 2 * characters));
    }
    if (!settings.flush()) {
        std::fprintf(stderr, "the term was not stored\n");
        std::exit(1);
    }
    return msSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    std::string folder = argc > 1 ? argv[1] : "";
    const bool ownFolder = folder.empty();
    if (ownFolder) {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "ostrel-settings-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    const int linkCount = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 25;
    const auto path = folder + "/ost.ini";

    RecordMaker maker;
    LinkStore links;
    std::size_t recordBytes = 0;
    for (int i = 0; i < linkCount; ++i) {
        links.linkList.push_back(maker.record());
        recordBytes += links.linkList.back().size();
    }
    {
        SettingsFile settings(path);
        LinkStore loaded;
        ostrel::links::LoadLinks(loaded, settings);
        if (!ostrel::links::SaveLinks(links, settings)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%s: %d links of %.1f bytes on average, %.2f MB\n", path.c_str(), linkCount,
        double(recordBytes) / linkCount, double(std::filesystem::file_size(path)) / 1e6);

    for (const bool deferred : { true, false }) {
        const auto times = timeLinkCommands(path, deferred, maker, repeats);
        std::printf("link command, %s: AddLinkRecord to a durable file min %.1f ms, median %.1f ms; with "
                    "the answer's writes min %.1f ms, median %.1f ms (%d runs)\n",
            deferred ? "deferred writes" : "write-through", times.command.minMs, times.command.medianMs,
            times.withAnswer.minMs, times.withAnswer.medianMs, repeats);
    }

    constexpr int TermWrites = 300;
    const double deferredMs = timeTermWrites(path, true, maker, TermWrites);
    const double throughMs = timeTermWrites(path, false, maker, TermWrites);
    std::printf("%d Data_Title writes: deferred with one flush %.1f ms (%.3f ms a write); write-through "
                "%.1f ms (%.2f ms a write)\n",
        TermWrites, deferredMs, deferredMs / TermWrites, throughMs, throughMs / TermWrites);

    if (ownFolder)
        std::filesystem::remove_all(folder);
    return 0;
}
