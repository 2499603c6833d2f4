/*
 * Turns a loaded program folder into one of three outputs: tab-separated escaped records, a
 * readable listing, or name-and-value lines. The three public commands each fill a local
 * DictionaryStore through loadFolder and stop with NoMemoryStatus if that returns false. The
 * readable listing and the statistics also pass a LoadReport, which records how the load went; the
 * raw dump passes null and shows the tables alone. Titles, keys and paths are mostly handled as
 * views into the store or the report, so both must stay alive and unchanged while they are
 * printed. The exit code comes from the state of the output stream at the end.
 */
#include "tools/inspect/dump.h"

#include "lookup/content.h"
#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/indexmap.h"
#include "store/loaddictionary.h"
#include "tools/inspect/escape.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ostrel::inspect {

namespace {

using store::DictionaryStore;

// Cuts the folder off by its length after a plain byte comparison. With "/a/" as the program
// folder, "/a/dic/x.txt" becomes "dic/x.txt"; a path outside the folder comes back whole. The
// result is a view into `path`, so it must not outlive that string.
std::string_view relative(const DictionaryStore &store, std::string_view path)
{
    return path.starts_with(store.programFolder) ? path.substr(store.programFolder.size()) : path;
}

// A path of the report, escaped as --raw escapes text: a name holding a line break or a tab stays on its
// line.
std::string shownPath(const DictionaryStore &store, std::string_view path)
{
    return escapeRaw(relative(store, path));
}

// Each heading is written only when its list has members, so a load without folder problems adds
// no lines to the listing.
void listFolderProblems(std::ostream &out, const DictionaryStore &store, const store::LoadReport &report)
{
    using Reason = store::LoadReport::SkippedFolder::Reason;
    if (!report.skippedFolders.empty()) {
        out << "\nFolders not walked:\n";
        for (const auto &skipped : report.skippedFolders) {
            out << "  " << shownPath(store, skipped.path);
            // There is no default case: a reason added to the enum needs its own case here, or the
            // path is written without an explanation and without a line end. walkedAs is read for
            // WalkedBefore alone.
            switch (skipped.reason) {
            case Reason::WalkedBefore:
                out << ": the same folder as " << shownPath(store, skipped.walkedAs) << ", walked there\n";
                break;
            case Reason::SystemFolder:
                out << ": a system folder (proc, sys, dev or the like)\n";
                break;
            case Reason::HoldsProgramFolder:
                out << ": the program folder or a folder holding it (such as /), which holds dic itself\n";
                break;
            }
        }
    }
    if (!report.unlistedFolders.empty()) {
        out << "\nFolders that could not be opened or listed in full (files in them are missing):\n";
        for (const std::string &path : report.unlistedFolders)
            out << "  " << shownPath(store, path) << '\n';
    }
}

// Four hex digits are a minimum, not a limit: 0x41 gives "U+0041" and 0x29E3D gives "U+29E3D".
// Even eight digits with the prefix and the terminator take 11 of the 16 bytes.
std::string codePoint(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// "U+29E3D (line 3)", or what a malformed sequence was.
std::string shownPlace(store::TextEncoding encoding, const cp932::ConversionNotes::Place &place)
{
    const std::string line = " (line " + std::to_string(place.line) + ")";
    // `character` has two meanings. It is a code point when the place is well formed; otherwise it
    // holds the offending byte or UTF-16 unit, which the branches below tell apart.
    if (!place.malformed)
        return codePoint(place.character) + line;
    char byte[8];
    // The mask keeps the value to two digits, so "0xE3" and its terminator fit the buffer. The
    // text is built here once because both the UTF-8 case and the odd-byte case use it.
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(place.character & 0xFF));
    if (encoding != store::TextEncoding::Utf16Le && encoding != store::TextEncoding::Utf16Be)
        return std::string("byte ") + byte + ", which begins no UTF-8 character" + line;
    // In UTF-16 the value alone decides. A unit such as 0xD83D lies in the surrogate range and is
    // shown as U+D83D; a single left-over byte is at most 0xFF and can't reach that range, so it
    // falls through to the last case.
    if (place.character >= 0xD800 && place.character <= 0xDFFF)
        return codePoint(place.character) + ", a lone surrogate" + line;
    return std::string("the odd last byte ") + byte + line;
}

// `places` holds just the first places of a kind while `count` is their full number. With 3 places
// and a count of 7, the line lists the three and ends in ", ..."; with a count of 3 it ends after
// the third.
void listPlaces(std::ostream &out, std::string_view what, store::TextEncoding encoding,
    const std::vector<cp932::ConversionNotes::Place> &places, std::size_t count)
{
    if (places.empty())
        return;
    out << "      " << what << ": ";
    for (std::size_t i = 0; i < places.size(); ++i)
        out << (i > 0 ? ", " : "") << shownPlace(encoding, places[i]);
    out << (count > places.size() ? ", ..." : "") << '\n';
}

// How each dictionary file was read: its encoding, and for a UTF-8 or UTF-16 file what became of the
// characters CP932 lacks, with the first places of each kind.
void listEncodings(std::ostream &out, const DictionaryStore &store, const store::LoadReport &report)
{
    // Keys and pointers refer into `report`, so no path is copied; the report must not change
    // while the map is in use.
    std::unordered_map<std::string_view, const store::LoadReport::UnicodeFile *> unicode;
    for (const auto &file : report.unicodeFiles)
        unicode.emplace(file.path, &file);
    // Sets keep the check for each file quick however long the lists are. Like the map, they hold
    // views of the report's own strings.
    const std::unordered_set<std::string_view> notRead(report.unreadable.begin(), report.unreadable.end());
    const std::unordered_set<std::string_view> systemFiles(
        report.systemFiles.begin(), report.systemFiles.end());
    out << "\nEncodings (characters CP932 lacks are mapped to ones it has, or else replaced by 〓):\n";
    const auto show = [&](const std::string &path, bool read) {
        out << "  " << shownPath(store, path) << ": ";
        // This test has to come before the search in `unicode`. A file that was not read is
        // missing from that map as well and would otherwise be listed as CP932.
        if (!read || notRead.contains(path) || systemFiles.contains(path)) {
            out << "not read\n";
            return;
        }
        const auto found = unicode.find(path);
        // The report names Unicode files only, so a file that was read and is not among them is
        // taken to be CP932.
        if (found == unicode.end()) {
            out << "CP932\n";
            return;
        }
        const store::TextConversion &text = found->second->text;
        out << store::encodingName(text.encoding) << ", " << text.notes.mapped << " mapped, "
            << text.notes.replaced << " replaced by 〓\n";
        listPlaces(out, "mapped", text.encoding, text.notes.firstMapped, text.notes.mapped);
        listPlaces(out, "replaced", text.encoding, text.notes.firstReplaced, text.notes.replaced);
    };
    for (const std::string &path : store.dicFileList)
        show(path, true);
    // A csv file in dic_ext is listed as "not read" whatever the report holds; the other files
    // there are judged by the report, as those in dic are.
    for (const std::string &path : store.dicExtFileList)
        show(path, !store::endsWithExtension(path, "csv"));
}

// `name` is written as it stands and must hold no tab or line break. The field is escaped, so a
// reader can split the output at line ends and tabs first and undo the escapes afterwards.
void record(std::ostream &out, std::string_view name, std::string_view a)
{
    out << name << '\t' << escapeRaw(a) << '\n';
}

// The two-field form: the title "a" with the content "x", CR, LF gives the name, a tab, "a", a tab
// and "x\r\n" spelled out in visible characters, all on one line.
void record(std::ostream &out, std::string_view name, std::string_view a, std::string_view b)
{
    out << name << '\t' << escapeRaw(a) << '\t' << escapeRaw(b) << '\n';
}

// Counts the places where the title changes, which works because the view keeps equal titles next
// to each other: a, a, b gives 2. It needs no set and leaves the store's term list in load order.
std::size_t distinctTitles(const DictionaryStore &store)
{
    std::size_t distinct = 0;
    std::string_view previous;
    // Without this flag an empty title at the front would equal the initial empty `previous` and
    // go uncounted.
    bool first = true;
    const auto byTitle = store.titleToContent();
    for (const std::uint32_t entry : byTitle.entries()) {
        const std::string_view title = byTitle.pair(entry).first;
        if (first || title != previous)
            ++distinct;
        previous = title;
        first = false;
    }
    return distinct;
}

} // namespace

// `report` may be null when the caller has no use for it. A false result means the store has
// nothing to print, so callers return at once.
bool loadFolder(DictionaryStore &store, const std::string &folder, store::LoadReport *report,
    std::ostream &err, const store::LoadOptions &options)
{
    // The result is empty on success; on failure it carries the sizes used in the message.
    const auto failure = store::LoadDictionary(store, folder, report, options);
    if (!failure)
        return true;
    err << "ostrel-inspect: not enough memory to load " << escapeRaw(folder)
        << ": its dictionary files (about " << store::aboutMegabytes(failure->dictionaryBytes)
        << " MB) need more than ";
    // The available amount is not known in every case, so the sentence has two endings. The test
    // is for presence, not size: a known amount of zero still takes the first one.
    if (failure->availableBytes)
        err << "the " << store::aboutMegabytes(*failure->availableBytes) << " MB available";
    else
        err << "could be allocated";
    err << "; nothing was loaded\n";
    return false;
}

int dumpRaw(
    const std::string &folder, std::ostream &out, std::ostream &err, const store::LoadOptions &options)
{
    DictionaryStore store;
    if (!loadFolder(store, folder, nullptr, err, options))
        return NoMemoryStatus;
    // The lists are printed as loaded, repeats included, so the output also shows the order in
    // which entries arrived.
    for (std::string_view title : store.termList())
        record(out, "termList", title);
    for (std::string_view title : store.textTitleList())
        record(out, "textTitleList", title);
    // A view's entries are numbers; pair() turns each into its two texts. The records therefore
    // follow the view's order, not the load order.
    const auto records = [&](const char *name, const store::MultimapView &view) {
        for (const std::uint32_t entry : view.entries())
            record(out, name, view.pair(entry).first, view.pair(entry).second);
    };
    records("titleToContent", store.titleToContent());
    records("categoryToTitles", store.categoryToTitles());
    records("titleToCategory", store.titleToCategory());
    for (const std::string &path : store.dicFileList)
        record(out, "dicFileList", relative(store, path));
    for (const std::string &path : store.dicExtFileList)
        record(out, "dicExtFileList", relative(store, path));
    for (const std::string &name : store.manualLinkFileList)
        record(out, "manualLinkFileList", name);
    for (const std::string &path : store.autoLinkPathList)
        record(out, "autoLinkPathList", relative(store, path));
    for (const std::string &name : store.autoLinkTitleList)
        record(out, "autoLinkTitleList", name);

    // The index is built from the category keys on the spot and is not part of the store.
    const store::IndexMap index = store::buildIndexText(store.categoryKeys());
    for (const std::string &leaf : index.indexLeafList)
        record(out, "indexLeafList", leaf);
    record(out, "indexText", index.text);
    // Both fields are numbers and need no escaping, so this line bypasses record().
    for (const store::IndexLink &link : index.links)
        out << "indexLink\t" << link.start << '\t' << link.end << '\n';
    // termList has been printed in load order above; sorting it now gives its distinct titles.
    store.sortAndUniqueTermList();
    // One record for each distinct title. If termList was printed as b, a, b, this loop gives a
    // and then b, each with the content that a lookup of that title finds.
    for (std::string_view title : store.termList())
        record(out, "lookup", title, lookup::LookupContent(store, title));
    return out ? 0 : 1;
}

int dumpReadable(
    const std::string &folder, std::ostream &out, std::ostream &err, const store::LoadOptions &options)
{
    DictionaryStore store;
    store::LoadReport report;
    if (!loadFolder(store, folder, &report, err, options))
        return NoMemoryStatus;

    out << "Program folder: " << escapeRaw(store.programFolder) << "\n\n";
    out << "Files in dic (" << store.dicFileList.size() << "):\n";
    for (const std::string &path : store.dicFileList)
        out << "  " << shownPath(store, path) << '\n';
    out << "Files in dic_ext (" << store.dicExtFileList.size() << "):\n";
    for (const std::string &path : store.dicExtFileList)
        out << "  " << shownPath(store, path) << '\n';
    listFolderProblems(out, store, report);
    if (!report.unreadable.empty()) {
        out << "\nCould not be opened (nothing read from them):\n";
        for (const std::string &path : report.unreadable)
            out << "  " << shownPath(store, path) << '\n';
    }
    if (!report.systemFiles.empty()) {
        out << "\nFiles not read:\n";
        for (const std::string &path : report.systemFiles)
            out << "  " << shownPath(store, path) << ": a system file (proc, sys or the like)\n";
    }
    listEncodings(out, store, report);
    if (!report.ignoredCommaLines.empty()) {
        out << "\nLines the comma reader ignored (no comma separates title and content):\n";
        // `ignored.file` is a position in dicFileList, not a path, so that list must keep the
        // order it had during loading.
        for (const auto &ignored : report.ignoredCommaLines)
            out << "  " << shownPath(store, store.dicFileList[ignored.file]) << ": line " << ignored.line
                << '\n';
    }

    out << "\nEntries (" << store.entries().size() << ", load order; \\r\\n is a line end of the text):\n";
    for (const store::Entry &entry : store.entries()) {
        out << "  [" << showText(store.categoryName(entry.category)) << "] " << showText(entry.title())
            << '\n'
            << "      " << showText(entry.content()) << '\n';
    }
    out << "\nText contents (" << store.textTitleList().size() << "):\n";
    for (std::string_view title : store.textTitleList())
        out << "  " << showText(title) << '\n';
    out << "\nCategories (" << store.categoryKeys().size() << "):\n";
    for (std::string_view key : store.categoryKeys())
        out << "  " << showText(key) << " (" << store.categoryToTitles().count(key) << " titles)\n";
    out << "\nauto_link (" << store.autoLinkPathList.size() << "):\n";
    // The two auto_link lists run in parallel: position i of one belongs to position i of the
    // other. Anything that sorts or removes from one must do the same to the other. The title is
    // decoded as CP932, while the path keeps its bytes.
    for (std::size_t i = 0; i < store.autoLinkPathList.size(); ++i)
        out << "  " << showText(store.autoLinkTitleList[i]) << "  <-  "
            << shownPath(store, store.autoLinkPathList[i]) << '\n';
    out << "\nmanual_link (" << store.manualLinkFileList.size() << "):\n";
    for (const std::string &name : store.manualLinkFileList)
        out << "  " << showText(name) << '\n';
    return out ? 0 : 1;
}

int stats(const std::string &folder, std::ostream &out, std::ostream &err, const store::LoadOptions &options)
{
    DictionaryStore store;
    store::LoadReport report;
    // A steady clock never runs backwards, so a change of the system time during the load can't
    // distort the result.
    const auto start = std::chrono::steady_clock::now();
    if (!loadFolder(store, folder, &report, err, options))
        return NoMemoryStatus;
    // The sorted views are part of what the program builds before its window shows.
    const std::size_t categories = store.categoryKeys().size();
    // The clock stops before any counting or printing. distinctTitles, which walks every title,
    // runs later and is not part of load_ms.
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);

    rusage usage {};
    // The peak covers the whole process up to this call, so the work done for the report below is
    // left out. Linux gives ru_maxrss in kilobytes, which the peak_rss_kb label relies on.
    getrusage(RUSAGE_SELF, &usage);
    // load_ms is rounded by adding one half before the cast cuts off the fraction: 12.6 becomes
    // 13.1 and prints 13, while 12.4 becomes 12.9 and prints 12.
    out << "comma_files: " << report.commaFiles << '\n'
        << "tab_files: " << report.tabFiles << '\n'
        << "table_files: " << report.tableFiles << '\n'
        << "unreadable_entries: " << report.unreadable.size() << '\n'
        << "system_files_skipped: " << report.systemFiles.size() << '\n'
        << "folders_skipped: " << report.skippedFolders.size() << '\n'
        << "folders_unlisted: " << report.unlistedFolders.size() << '\n'
        << "lines_ignored: " << report.ignoredCommaLines.size() << '\n'
        << "unicode_files: " << report.unicodeFiles.size() << '\n'
        << "characters_mapped: " << report.mappedCharacters() << '\n'
        << "characters_replaced: " << report.replacedCharacters() << '\n'
        << "entries: " << store.entries().size() << '\n'
        << "text_contents: " << store.textTitleList().size() << '\n'
        << "distinct_titles: " << distinctTitles(store) << '\n'
        << "categories: " << categories << '\n'
        << "bytes_read: " << report.bytesRead << '\n'
        << "stored_bytes: " << store.arenaBytes() << '\n'
        << "load_ms: " << static_cast<long long>(elapsed.count() + 0.5) << '\n'
        << "peak_rss_kb: " << usage.ru_maxrss << '\n';
    return out ? 0 : 1;
}

} // namespace ostrel::inspect
