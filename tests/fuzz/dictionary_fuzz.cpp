// Builds a small program folder from the input, loads it as the program does at start-up and makes every
// lookup the window makes over it, each checked against a plain model of what it must give: the folder
// walk and the keys, the three readers in their pass order, the Index text, the term searches, the
// content box text, the full-text listing and hit lines with the hit steps, and the web queries.
//
// Input: chunks separated by NUL bytes.
// - A chunk that starts with '?' is a text to look up (typed text, full-text term and web-search item).
// - Any other chunk is a folder entry: its first line is the path, the rest the file's bytes. The names of
//   the path are separated by '/'; a first name dic, dic_ext, auto_link or manual_link picks that folder,
//   anything else puts the path under dic; one of these names alone is the folder itself (so dic can be a
//   file). A tab in the path line makes a symbolic link to the text after the tab (kept inside the program
//   folder) instead of a file, or a FIFO when that text is "|".
// Trees with symbolic links are only checked for the store's own invariants, since where a link leads
// is the walk's business; every other tree is compared with the model in full.

#include "fuzzcheck.h"
#include "lookup/content.h"
#include "lookup/fulltext.h"
#include "lookup/termsearch.h"
#include "lookup/titlelisting.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "store/encoding.h"
#include "store/folderscan.h"
#include "store/indexmap.h"
#include "store/loaddictionary.h"
#include "store/readers.h"
#include "websearch/termencoding.h"
#include "websearch/webquery.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ostrel;
using fuzz::require;

// Chunks past this many are left unread, which bounds both the entries put on disk and the texts
// looked up in one run.
constexpr std::size_t MaxChunks = 24;
constexpr std::size_t MaxDepth = 4; // names below the top folder, the file's own included
// Counted in bytes. A longer name is cut to this, and the text of a symbolic link to twice this.
constexpr std::size_t MaxName = 48;
// The limit that stops checkLookups from adding more texts of the dictionary's own; one further
// place is left for the empty query.
constexpr std::size_t MaxQueries = 24;
// Spelled as CP932 bytes because category keys are store text. It is the key folderKeyOf gives to
// a file lying directly in dic.
constexpr std::string_view NoCategory = "\x95\xAA\x97\xDE\x82\xC8\x82\xB5"; // 分類なし
constexpr std::array<std::string_view, 4> TopFolders = { "dic", "dic_ext", "auto_link", "manual_link" };

// One folder serves the whole process: it is made at the first call and emptied at the start of
// each input. The callers append names straight to path(), so they rely on it ending in '/'.
const fuzz::ScratchFolder &scratch()
{
    static const fuzz::ScratchFolder folder;
    return folder;
}

// The model of what the input put on disk.
struct Folder
{
    // A std::map does not move its values when others are added. addEntry's pointer into the tree
    // and the byte pointers of ExpectedFile depend on that.
    std::map<std::string, Folder> folders;
    std::map<std::string, std::string> files; // name -> bytes
    std::set<std::string> others; // FIFOs and symbolic links

    bool holds(const std::string &name) const
    {
        return folders.count(name) || files.count(name) || others.count(name);
    }
    // addEntry keeps a name in one of the three containers only, so the merged list has no
    // duplicates. It has to be sorted again because the three parts are each sorted on their own,
    // while the walk is expected to mix folders and files in byte order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto &[name, folder] : folders)
            all.push_back(name);
        for (const auto &[name, bytes] : files)
            all.push_back(name);
        all.insert(all.end(), others.begin(), others.end());
        std::sort(all.begin(), all.end());
        return all;
    }
};

struct Tree
{
    Folder root;
    // Set for symbolic links only. A tree that has FIFOs but no links is still compared with the
    // model in full.
    bool hasLinks = false;
};

// Turns raw bytes into a name that can be created: "." and ".." already exist in every folder and
// an empty name cannot be made, so they become "_.", "_.." and "_". The callers have split at '/'
// already, so no slash can arrive here.
std::string safeName(std::string_view raw)
{
    // The cut counts bytes and may fall inside a multibyte character; the result is simply another
    // name that the conversion to store text has to cope with.
    std::string name(raw.substr(0, MaxName));
    if (name.empty() || name == "." || name == "..")
        name.insert(0, "_"); // "_." and "_.." end in "." and so test that the listing leaves them out
    return name;
}

// Empty names are dropped, so "a//b/" gives "a" and "b". When no slash is left, the minimum with
// the size makes the rest the last name, and start then becomes size + 1, which ends the loop.
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> names;
    for (std::size_t start = 0; start <= path.size();) {
        const auto slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

// A link target that climbs at most to the program folder, never out of it.
std::string safeLinkTarget(std::string_view raw, std::size_t depth)
{
    // depth is the number of folders between the program folder and the link, and it follows each
    // step of the target. For a link in dic, depth is 1: "../../x" takes one step up, drops the
    // second ".." at depth 0 and gives "../x".
    std::string target;
    for (const std::string_view name : splitPath(raw.substr(0, 2 * MaxName))) {
        if (name == ".")
            continue;
        if (name == "..") {
            if (depth == 0)
                continue;
            --depth;
            target += "../";
            continue;
        }
        ++depth;
        target += safeName(name) + '/';
    }
    // Reached for an empty text, for "." and for ".." at depth 0. An empty link target would make
    // symlink fail, so the link points to its own folder instead.
    if (target.empty())
        return ".";
    target.pop_back();
    return target;
}

// O_TRUNC makes a second chunk with the same path replace the first one's bytes, just as the
// assignment in addEntry replaces them in the model. A short write goes on with the rest, and a
// write that returns 0 fails the check instead of looping for ever.
void writeFile(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(fd >= 0, "a file of the tree can be written");
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        require(n > 0, "a file of the tree can be written");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

// Adds one folder entry; an entry that clashes with what is there already (a file where a folder is
// needed, say) is left out.
void addEntry(Tree &tree, std::string_view pathLine, std::string_view bytes)
{
    // Only the first tab divides the line, so further tabs belong to the link text. That text has
    // to be taken before pathLine is cut, since the cut drops it.
    std::string_view linkText;
    const bool special = pathLine.find('\t') != std::string_view::npos;
    if (special) {
        linkText = pathLine.substr(pathLine.find('\t') + 1);
        pathLine = pathLine.substr(0, pathLine.find('\t'));
    }
    std::vector<std::string_view> parts = splitPath(pathLine);
    std::vector<std::string> names;
    if (!parts.empty()
        && std::find(TopFolders.begin(), TopFolders.end(), parts.front()) != TopFolders.end()) {
        // A top folder named alone is the entry itself: dic as a file, a FIFO or a link.
        names.emplace_back(parts.front());
        parts.erase(parts.begin());
    } else {
        // The path "a/b" becomes dic/a/b and an empty path becomes dic/_. So names is never empty,
        // which the split into chain and leaf below relies on.
        names.emplace_back("dic");
        if (parts.empty())
            parts.push_back("_");
    }
    // Deeper names are dropped, not refused: dic/a/b/c/d/e is made as dic/a/b/c/d, with d as the
    // entry itself.
    for (std::size_t i = 0; i < parts.size() && i < MaxDepth; ++i)
        names.push_back(safeName(parts[i]));

    std::string path = scratch().path();
    Folder *folder = &tree.root;
    // The folders above the entry. Their number is also the depth from which safeLinkTarget counts
    // how far a link may climb.
    const std::vector<std::string> chain(names.begin(), names.end() - 1);
    for (const std::string &name : chain) {
        // Giving up half way leaves disk and model in agreement, because each folder made so far
        // was recorded in the tree as soon as it was made.
        if (folder->files.count(name) || folder->others.count(name))
            return;
        path += name + '/';
        if (!folder->folders.count(name))
            require(::mkdir(path.c_str(), 0755) == 0, "a folder of the tree can be made");
        folder = &folder->folders[name];
    }
    const std::string &leaf = names.back();
    path += leaf;
    // An existing file is no clash for a second file, which overwrites it. It is one for a FIFO or
    // a link, tested further down, because mkfifo and symlink fail when the name is taken.
    if (folder->folders.count(leaf) || folder->others.count(leaf))
        return;
    if (!special) {
        writeFile(path, bytes);
        folder->files[leaf] = std::string(bytes);
        return;
    }
    if (folder->files.count(leaf))
        return;
    // Nobody writes to this FIFO, so a load that opened it with a plain blocking open would hang.
    // The model expects it to be listed, but without bytes.
    if (linkText == "|") {
        require(::mkfifo(path.c_str(), 0644) == 0, "a FIFO can be made");
    } else {
        require(::symlink(safeLinkTarget(linkText, chain.size()).c_str(), path.c_str()) == 0,
            "a symbolic link can be made");
        tree.hasLinks = true;
    }
    folder->others.insert(leaf);
}

// bytes points into the Tree, so the tree has to outlive these lists and must not change while
// they are in use.
struct ExpectedFile
{
    std::string path;
    std::vector<std::string> folders; // below dic
    std::string name;
    const std::string *bytes; // null for what cannot be read (a folder, a FIFO)
};

// A folder's entries appear at the place of the folder's name: the file a, the folder b holding x,
// and the file c give a, b/x, c. A folder that is empty adds nothing, and one whose name ends in
// '.' is skipped with all that is below it. chain is shared by the recursion, so each push needs
// its pop; every listed file takes a copy.
void listDic(const Folder &folder, const std::string &path, std::vector<std::string> &chain,
    std::vector<ExpectedFile> &out)
{
    for (const std::string &name : folder.names()) {
        if (name.back() == '.')
            continue;
        if (const auto sub = folder.folders.find(name); sub != folder.folders.end()) {
            chain.push_back(name);
            listDic(sub->second, path + name + '/', chain, out);
            chain.pop_back();
            continue;
        }
        const auto file = folder.files.find(name);
        out.push_back({ path + name, chain, name, file == folder.files.end() ? nullptr : &file->second });
    }
}

// The entries of one of the plain folders, not recursive; a folder entry is listed but has no bytes.
std::vector<ExpectedFile> listFlat(const Tree &tree, const std::string &top)
{
    // The list stays empty when the top folder does not exist, and also when that name is a file
    // or a FIFO, because only real folders are looked up here.
    std::vector<ExpectedFile> out;
    const auto found = tree.root.folders.find(top);
    if (found == tree.root.folders.end())
        return out;
    const Folder &folder = found->second;
    for (const std::string &name : folder.names()) {
        if (name.back() == '.')
            continue;
        const auto file = folder.files.find(name);
        out.push_back({ scratch().path() + top + '/' + name, {}, name,
            file == folder.files.end() ? nullptr : &file->second });
    }
    return out;
}

// Just the two given spellings count, so "Txt" matches neither "txt" nor "TXT". No dot is asked
// for: "atxt" and even "txt" itself match.
bool endsWithExtension(std::string_view name, std::string_view lower, std::string_view upper)
{
    return name.size() >= 3 && (name.ends_with(lower) || name.ends_with(upper));
}

// The folders a and b give "a--b". Each name is converted by itself before joining, so a name that
// is not UTF-8 keeps its bytes even when its neighbour is converted.
std::string folderKeyOf(const std::vector<std::string> &folders)
{
    if (folders.empty())
        return std::string(NoCategory);
    std::string key;
    for (const std::string &name : folders) {
        if (!key.empty())
            key += "--";
        key += cp932::nameToStoreText(name);
    }
    return key;
}

std::vector<std::string> pathsOf(const std::vector<ExpectedFile> &files)
{
    std::vector<std::string> paths;
    for (const ExpectedFile &file : files)
        paths.push_back(file.path);
    return paths;
}

// The store's tables agree with its entries, whatever the files held.
void checkStoreShape(const store::DictionaryStore &store)
{
    const auto &entries = store.entries();
    const std::size_t n = entries.size();
    // The sizes alone would not show that each entry appears once; the strict order checked in the
    // lambda below rules out the same index turning up twice.
    require(store.termList().size() == n && store.titleToContent().size() == n
            && store.categoryToTitles().size() == n && store.titleToCategory().size() == n,
        "every entry is in the term list and the three multimaps once");
    require(store.textTitleList().size() <= n, "text titles are titles of entries");
    require(store.autoLinkPathList.size() == store.autoLinkTitleList.size(), "auto_link lists pair up");
    // This holds only until the first term search, which sorts the list and removes duplicates. So
    // this function has to run before checkLookups.
    for (std::size_t i = 0; i < n; ++i)
        require(store.termList()[i] == entries[i].title(), "the term list is in load order after the load");

    // Walks one view and compares each pair with the entry it stands for. what is the message
    // shown for a failure, so the failing view can be told from the others.
    const auto ordered = [&](store::MultimapView view, auto key, auto value, const char *what) {
        std::string_view previousKey;
        std::uint32_t previousIndex = 0;
        bool first = true;
        for (const std::uint32_t index : view.entries()) {
            const store::KeyValue pair = view.pair(index);
            require(
                index < n && pair.first == key(entries[index]) && pair.second == value(entries[index]), what);
            // Strictly increasing by key, then by index. Equal keys must therefore stand in load
            // order, and an index that came twice would fail, since its key would be the same both
            // times.
            require(first || previousKey < pair.first || (previousKey == pair.first && previousIndex < index),
                what);
            previousKey = pair.first;
            previousIndex = index;
            first = false;
        }
    };
    const auto title = [](const store::Entry &e) { return e.title(); };
    const auto content = [](const store::Entry &e) { return e.content(); };
    const auto category = [&](const store::Entry &e) { return store.categoryName(e.category); };
    ordered(store.titleToContent(), title, content, "titleToContent is by title, equal titles in load order");
    ordered(store.categoryToTitles(), category, title, "categoryToTitles is by key, titles in load order");
    ordered(store.titleToCategory(), title, category, "titleToCategory is by title, in load order");

    // A std::set of views sorts by bytes and drops repeats, which is the form categoryKeys must
    // have. The views point into the store, which does not change during this check.
    std::set<std::string_view> keys;
    for (const store::Entry &e : entries)
        keys.insert(store.categoryName(e.category));
    require(std::equal(keys.begin(), keys.end(), store.categoryKeys().begin(), store.categoryKeys().end()),
        "categoryKeys are the distinct keys in byte order");
}

// Every store text of a name goes back to one name on disk, and no name makes a key split differently
// from its folders: then a category's path is the folder it came from.
bool namesAreUnambiguous(const Tree &tree)
{
    // Maps each store text to the first disk name that gave it. The same name in two folders is no
    // clash, but two different names with one text are, such as the UTF-8 and the CP932 spelling
    // of a name.
    std::map<std::string, std::string> onDisk;
    bool plain = true;
    const auto note = [&](const std::string &name) {
        const std::string text = cp932::nameToStoreText(name);
        // The last character has to be found by walking from the start, since the second byte of a
        // character can have the value of a lead byte.
        std::size_t last = 0;
        for (std::size_t at = 0; at < text.size(); at += cp932::charLength(text, at))
            last = at;
        // Keys join names with "--", so a '-' in a name blurs the split: "a-" and "b" give
        // "a---b". A lone lead byte at the end of a name could be taken together with the byte
        // that follows it in the key.
        if (text.find('-') != std::string::npos
            || (!text.empty() && cp932::isLeadByte(static_cast<unsigned char>(text[last]))
                && cp932::charLength(text, last) == 1))
            plain = false;
        const auto [at, added] = onDisk.try_emplace(text, name);
        if (!added && at->second != name)
            plain = false;
    };
    // A lambda cannot name itself, so it is handed in as self. The return type has to be written
    // out because the recursive call comes before it could be deduced.
    const auto walk = [&](const auto &self, const Folder &folder) -> void {
        for (const std::string &name : folder.names())
            note(name);
        for (const auto &[name, sub] : folder.folders)
            self(self, sub);
    };
    // auto_link is left out because its names become titles of links and no category path is
    // checked for them.
    for (const std::string top : { "dic", "dic_ext", "manual_link" }) {
        if (const auto found = tree.root.folders.find(top); found != tree.root.folders.end())
            walk(walk, found->second);
    }
    return plain;
}

void checkAgainstModel(const store::DictionaryStore &store, const store::LoadReport &report, const Tree &tree)
{
    const std::string &root = scratch().path();
    std::vector<ExpectedFile> dic;
    // When dic is a file or a FIFO it is not among the folders, and the load is then expected to
    // list nothing for it.
    if (const auto found = tree.root.folders.find("dic"); found != tree.root.folders.end()) {
        std::vector<std::string> chain;
        listDic(found->second, root + "dic/", chain, dic);
    }
    const std::vector<ExpectedFile> dicExt = listFlat(tree, "dic_ext");
    require(store.dicFileList == pathsOf(dic), "the dic walk lists every file, depth first in byte order");
    require(store.dicExtFileList == pathsOf(dicExt), "dic_ext lists its entries in byte order");

    std::vector<std::string> autoTitles;
    const std::vector<ExpectedFile> autoLink = listFlat(tree, "auto_link");
    for (const ExpectedFile &file : autoLink) {
        std::string title = cp932::nameToStoreText(file.name);
        // Cuts at the last dot only: "a.b.lnk" gives "a.b", ".x" gives an empty title, and a name
        // without a dot stays whole.
        if (const auto dot = cp932::reverseFind(title, '.'); dot != cp932::npos)
            title.resize(dot);
        autoTitles.push_back(title);
    }
    require(store.autoLinkPathList == pathsOf(autoLink), "auto_link paths");
    require(store.autoLinkTitleList == autoTitles, "auto_link titles are the names without extension");
    std::vector<std::string> manual;
    for (const ExpectedFile &file : listFlat(tree, "manual_link"))
        manual.push_back(cp932::nameToStoreText(file.name));
    require(store.manualLinkFileList == manual, "manual_link names as store text");

    // The readers over the same bytes in the load's pass order, with the keys made from the model, and
    // what the report must say of those passes.
    store::DictionaryStore model;
    // Indexed by reader: 0 for the comma reader, 1 for the tab reader and 2 for the table reader,
    // the numbers handed to pass below.
    std::size_t filesRead[3] = {};
    std::uint64_t bytesRead = 0;
    std::vector<std::string> unreadable;
    std::vector<std::pair<std::size_t, std::size_t>> ignored;
    // Runs one reader over one list and keeps the expected report. The three calls must stay in
    // the load's order, since the entries, the unreadable paths and the ignored lines are all
    // compared in sequence.
    const auto pass = [&](const std::vector<ExpectedFile> &files, std::string_view lower,
                          std::string_view upper, std::size_t reader, auto read) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const ExpectedFile &file = files[i];
            if (endsWithExtension(file.name, lower, upper))
                continue;
            if (!file.bytes) {
                // The dic list goes through two passes, so without this search an entry could be
                // named twice. The order is that of the first meeting.
                if (std::find(unreadable.begin(), unreadable.end(), file.path) == unreadable.end())
                    unreadable.push_back(file.path);
                continue;
            }
            // A UTF-8 or UTF-16 file is read as its CP932 conversion.
            std::string text = *file.bytes;
            store::toStoreText(text);
            read(i, file, text);
            ++filesRead[reader];
            // Counted after the conversion, so a file in UTF-8 or UTF-16 counts with the size of
            // its CP932 text and not with its size on disk.
            bytesRead += text.size();
        }
    };
    pass(dic, "txt", "TXT", 0, [&](std::size_t index, const ExpectedFile &file, const std::string &text) {
        std::vector<std::size_t> lines;
        store::readCommaText(model, text, cp932::nameToStoreText(file.name), &lines);
        // index is the file's place in the whole dic list, skipped entries included, and the
        // report's file number is compared with it.
        for (const std::size_t line : lines)
            ignored.emplace_back(index, line);
    });
    pass(dic, "csv", "CSV", 1, [&](std::size_t, const ExpectedFile &file, const std::string &text) {
        store::readTabText(model, text, folderKeyOf(file.folders), cp932::nameToStoreText(file.name));
    });
    // The space in front is what marks a dic_ext key and sets it apart from folder keys;
    // categoryPath is asked with the same form below.
    pass(dicExt, "csv", "CSV", 2, [&](std::size_t, const ExpectedFile &file, const std::string &text) {
        store::readTableText(model, text, " " + cp932::nameToStoreText(file.name));
    });
    require(report.commaFiles == filesRead[0] && report.tabFiles == filesRead[1]
            && report.tableFiles == filesRead[2] && report.bytesRead == bytesRead,
        "the report counts the files each reader read and their bytes");
    require(report.unreadable == unreadable, "the report names each entry that cannot be read, once");
    // The sizes are compared first because std::equal with one end iterator reads as many items
    // from the second range as the first has.
    require(report.ignoredCommaLines.size() == ignored.size()
            && std::equal(ignored.begin(), ignored.end(), report.ignoredCommaLines.begin(),
                [](const auto &want, const store::LoadReport::IgnoredLine &got) {
                    return got.file == want.first && got.line == want.second;
                }),
        "the report names the lines the comma reader ignored");

    const auto &got = store.entries();
    const auto &want = model.entries();
    require(got.size() == want.size(), "the load stores what the readers store from the same files");
    // Categories are compared by name, so nothing is asked of the numbers the two stores gave
    // them.
    for (std::size_t i = 0; i < got.size(); ++i)
        require(got[i].title() == want[i].title() && got[i].content() == want[i].content()
                && store.categoryName(got[i].category) == model.categoryName(want[i].category),
            "the load stores what the readers store from the same files, in pass order");
    require(store.textTitleList() == model.textTitleList(), "the same text titles");

    // Only the path checks below are left out for such a tree. When two names share a text, or a
    // key can be split in more than one way, no single path is the right answer.
    if (!namesAreUnambiguous(tree))
        return;
    for (const ExpectedFile &file : dic) {
        const std::string key = folderKeyOf(file.folders);
        // A folder key that begins with a space reads as a dic_ext key, and 分類なし as dic itself.
        if (file.folders.empty() || key == NoCategory || key.front() == ' ')
            continue;
        // Built from the names on disk, while the key was built from their store text, so the
        // check covers the way back from converted names. There is no slash at the end.
        std::string folder = root + "dic";
        for (const std::string &name : file.folders)
            folder += '/' + name;
        require(store::categoryPath(store, key) == folder, "a folder key opens its folder");
    }
    for (const ExpectedFile &file : dicExt) {
        const std::string text = cp932::nameToStoreText(file.name);
        if (cp932::WhiteSpace.find(text.front()) != std::string_view::npos)
            continue; // the button drops white space at the start of the name
        require(store::categoryPath(store, " " + text) == root + "dic_ext/" + file.name,
            "a dic_ext key opens its entry");
    }
    // Unlike the folder and dic_ext paths above, this one ends in '/'.
    require(store::categoryPath(store, "") == root + "dic/", "no category opens dic");
}

// Takes the Index text apart by its links and checks each against its key. Two checks lean on each
// other: the link must cover the key's last level, and the marker before it must fit the number of
// levels.
void checkIndexText(const store::DictionaryStore &store)
{
    const auto &keys = store.categoryKeys();
    const store::IndexMap map = store::buildIndexText(keys);
    require(map.links.size() == keys.size() && map.indexLeafList.size() == keys.size(), "one link per key");
    require(map.text.empty() == keys.empty() && (keys.empty() || map.text.ends_with("\r\n")),
        "every line of the Index text ends in CR LF");
    std::size_t previousEnd = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto levels = store::splitIndexKey(keys[i]);
        const store::IndexLink link = map.links[i];
        require(map.indexLeafList[i] == levels.back(), "a key's leaf is its last level");
        // The 2 leaves room for the CR LF after the name. Links must not overlap or go back, but
        // gaps are allowed, so lines that no key links to may stand between them.
        require(link.start <= link.end && link.end + 2 <= map.text.size() && link.start >= previousEnd,
            "links lie in the text in key order");
        require(map.text.substr(link.start, link.end - link.start) == levels.back()
                && map.text.compare(link.end, 2, "\r\n") == 0,
            "a link covers its leaf's name on its line");
        const std::string_view marker = levels.size() == 1 ? store::IndexTopMarker : store::IndexBranchMarker;
        // The first half of the test keeps the unsigned subtraction from wrapping when a link lies
        // nearer to the start of the text than a marker is long.
        require(link.start >= marker.size()
                && map.text.compare(link.start - marker.size(), marker.size(), marker) == 0,
            "the linked line is drawn at its key's level");
        previousEnd = link.end;
    }
}

// Hits as the content box finds them: greedy from the start, whole characters only.
std::vector<int> modelHitOffsets(std::string_view text, std::string_view term)
{
    // One element more than the text has bytes, so that the end of a match at the very end of the
    // text can be looked up too.
    std::vector<bool> boundary(text.size() + 1, false);
    for (std::size_t at = 0; at < text.size(); at += cp932::charLength(text, at))
        boundary[at] = true;
    boundary[text.size()] = true;
    std::vector<int> hits;
    if (term.empty())
        return hits;
    for (std::size_t at = 0; at < text.size();) {
        // A match must also end at a boundary; otherwise a lone lead byte as the term would hit
        // the first half of a two-byte character. starts_with comes first and so keeps the index
        // within the vector. Matches do not overlap: "aa" in "aaaa" gives 0 and 2.
        if (text.substr(at).starts_with(term) && boundary[at + term.size()]) {
            hits.push_back(static_cast<int>(at));
            at += term.size();
        } else {
            at += cp932::charLength(text, at);
        }
    }
    return hits;
}

void checkHitSteps(std::string_view text, std::string_view term, std::string_view script)
{
    std::vector<int> lineStart { 0 };
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] == '\n')
            lineStart.push_back(static_cast<int>(at + 1));
    const auto lineOf = [&](std::size_t offset) {
        return static_cast<int>(std::upper_bound(lineStart.begin(), lineStart.end(), static_cast<int>(offset))
                   - lineStart.begin())
            - 1;
    };
    const std::vector<int> hits = lookup::findHitLines(text, term, lineOf);
    require(std::is_sorted(hits.begin(), hits.end()), "hit lines never decrease");

    // The state after a full-text listing, in which each step has to show a label.
    lookup::HitStepFlags flags;
    flags.fullTextListed = true;
    lookup::restartHitSteps(flags);
    int top = 0;
    // The low bit of each byte of the script picks the direction: odd steps down, even steps up.
    // An empty script makes no steps at all.
    for (const char c : script.substr(0, 12)) {
        const bool down = c & 1;
        const lookup::HitStep step
            = down ? lookup::nextHit(flags, hits, top) : lookup::previousHit(flags, hits, top);
        require(!step.label.empty(), "a step shows a label once the steps are active");
        if (step.label == lookup::HitEndLabel)
            require(step.scroll == 0, "past the last hit the box stays");
        top += step.scroll;
        require(top == 0 || std::binary_search(hits.begin(), hits.end(), top),
            "a step stops on a hit line or on the first line");
    }
}

// Covers one unit of the basic plane, in one, two or three bytes: 0x3042 becomes E3 81 82.
// Surrogates are not treated apart, so it suits only units that came from CP932 text, which never
// gives any.
std::string utf8Of(char16_t unit)
{
    std::string out;
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
    return out;
}

// Fixed ASCII ranges, so neither the locale nor bytes from 0x80 up can change the answer, as they
// could with std::isalnum.
bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What the search service reads from a query part: "+" is a space, "%XX" a byte. The part may hold only
// the characters its form leaves unescaped and well-formed escapes of the form's hex case.
std::string decodeQuery(std::string_view encoded, websearch::QueryForm form)
{
    const std::string_view plain = form == websearch::QueryForm::Utf8 ? "'()*+,-./" : "+";
    const std::string_view hex = form == websearch::QueryForm::Utf8 ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string bytes;
    for (std::size_t at = 0; at < encoded.size(); ++at) {
        const char c = encoded[at];
        if (c == '%') {
            require(at + 2 < encoded.size() && hex.find(encoded[at + 1]) != std::string_view::npos
                    && hex.find(encoded[at + 2]) != std::string_view::npos,
                "an escape is two hex digits of the form's case");
            // The digits stand in hex in the order of their values, so the position found is the
            // value: "%41" gives 4 * 16 + 1, the byte 0x41. Only two bytes are skipped next,
            // because the loop steps over the third.
            bytes += static_cast<char>(hex.find(encoded[at + 1]) * 16 + hex.find(encoded[at + 2]));
            at += 2;
            continue;
        }
        require(isAlnum(c) || plain.find(c) != std::string_view::npos, "only unreserved characters stay");
        bytes += c == '+' ? ' ' : c;
    }
    return bytes;
}

std::string trimmedItem(std::string_view item)
{
    std::string trimmed(item);
    // Only leading white space goes. For an item of nothing but white space the search gives npos,
    // and the minimum turns that into the whole length, leaving an empty string.
    trimmed.erase(0, std::min(trimmed.find_first_not_of(cp932::WhiteSpace), trimmed.size()));
    return trimmed;
}

void checkWebSearch(const std::vector<std::string> &items, std::string_view period)
{
    using websearch::QueryForm;
    for (const QueryForm form : { QueryForm::Utf8, QueryForm::ShiftJis }) {
        // Works out for each form whether PubMed should take the query at once. All items are
        // judged together, so one that is not English makes the whole query ask first.
        bool english = true;
        bool escaped = false;
        bool percent = false;
        for (const std::string &item : items) {
            const std::string trimmed = trimmedItem(item);
            const std::string decoded = decodeQuery(websearch::encodeTerm(trimmed, form), form);
            if (form == QueryForm::ShiftJis) {
                require(decoded == trimmed, "the Shift_JIS form carries the item's bytes");
                for (const char c : trimmed) {
                    escaped = escaped || !(isAlnum(c) || c == ' ');
                    percent = percent || c == '%';
                }
                continue;
            }
            std::string expected;
            for (const char16_t unit : cp932::toUtf16(trimmed)) {
                // These units, a literal '+' among them, are read back as a space in the UTF-8
                // form. A tab or a CR is not in the list and must come back as itself, through an
                // escape.
                const bool space = unit == 0x0A || unit == 0x0B || unit == 0x0C || unit == 0x20
                    || unit == 0x3000 || unit == '+';
                expected += space ? std::string(" ") : utf8Of(unit);
                english = english && (unit < 0x80 || unit == 0x3000);
            }
            require(decoded == expected, "the UTF-8 form carries the item's characters");
        }
        // In this form a query counts as English when it holds nothing but letters, digits and
        // spaces, or when a '%' occurs anywhere in it. So "ab 12" goes straight to PubMed, "a-b"
        // asks first, and "a-b%" goes straight again.
        if (form == QueryForm::ShiftJis)
            english = !escaped || percent;

        const std::string joined = websearch::joinQuery(items, form);
        require(joined.find_first_of("&=?# ") == std::string::npos, "a query cannot end its address field");
        const auto google = websearch::planWebSearch(items, form, websearch::SearchKind::Google, period);
        require(std::holds_alternative<websearch::OpenAddress>(google), "Google is never asked first");
        const std::string &googleAddress = std::get<websearch::OpenAddress>(google).address;
        require(googleAddress.starts_with(websearch::GoogleBase)
                && googleAddress.find("&q=" + joined + "&btnG=Google+") != std::string::npos,
            "the Google address carries the joined query");

        const auto pubMed = websearch::planWebSearch(items, form, websearch::SearchKind::PubMed, period);
        if (english) {
            require(
                std::holds_alternative<websearch::OpenAddress>(pubMed), "an English query goes to PubMed");
            const auto &open = std::get<websearch::OpenAddress>(pubMed);
            require(!open.selectGoogle && open.address.starts_with(websearch::PubMedBase)
                    && open.address.find("&term=" + joined + "&dispmax=") != std::string::npos
                    && open.address.ends_with("&relpubdate=" + std::string(period)),
                "the PubMed address carries the joined query and the period");
        } else {
            require(std::holds_alternative<websearch::PromptFirst>(pubMed), "other text asks first");
            const auto &prompt = std::get<websearch::PromptFirst>(pubMed);
            require(prompt.googleAddress == googleAddress, "the prompt offers the same query to Google");
            const auto ok = websearch::answerEnglishOnlyPrompt(prompt, websearch::PromptAnswer::Ok);
            require(ok && ok->address == googleAddress && ok->selectGoogle, "OK opens Google");
            require(!websearch::answerEnglishOnlyPrompt(prompt, websearch::PromptAnswer::Cancel),
                "Cancel opens nothing");
        }
    }
}

// The content box text of a title whose contents are plain ASCII lines (no separators, quotes or
// markers): the distinct contents, the first loaded first and the rest in byte order after it, each on
// its own lines, without the last line end.
bool plainContent(std::string_view content)
{
    return std::all_of(content.begin(), content.end(),
        [](char c) { return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F && c != ',' && c != '"'); });
}

void checkContent(const store::DictionaryStore &store, std::string_view title, bool isTitle)
{
    const std::string text = lookup::LookupContent(store, title);
    if (!isTitle) {
        require(text == lookup::NoMatchText, "a text that is no title shows the no-match text");
        return;
    }
    std::vector<std::string_view> contents;
    for (const store::Entry &e : store.entries())
        if (e.title() == title)
            contents.push_back(e.content());
    // With a comma, a quote, a tab or a byte outside ASCII in any of the contents the box text is
    // not modelled; the lookup has then still been run, but its result is not compared.
    if (!std::all_of(contents.begin(), contents.end(), plainContent))
        return;
    std::vector<std::string_view> order(contents);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::rotate(order.begin(), std::find(order.begin(), order.end(), contents.front()), order.end());
    std::string expected;
    for (const std::string_view content : order)
        expected.append(content).append("\r\n");
    // Removes all line ends at the end of the text, including those the last content brought
    // itself. If there is nothing else, npos + 1 wraps to 0 and the whole text goes.
    expected.erase(std::min(expected.find_last_not_of("\r\n") + 1, expected.size()));
    require(text == expected, "the content box shows every distinct content once, the first loaded first");
}

// Runs each query through every lookup in turn. The store is not const because a term search
// reorders its term list; queries is taken by value because it is extended here.
void checkLookups(store::DictionaryStore &store, std::vector<std::string> queries)
{
    const auto &entries = store.entries();
    // Texts taken from the dictionary itself reach the matches that random text would rarely hit.
    for (std::size_t i = 0; i < entries.size() && queries.size() < MaxQueries; i += 1 + entries.size() / 6) {
        const std::string_view title = entries[i].title();
        const std::string_view content = entries[i].content();
        queries.emplace_back(title);
        // Halves and slices are cut by bytes, so they may begin or end inside a two-byte
        // character, which the searches have to handle as well.
        queries.emplace_back(title.substr(0, title.size() / 2));
        queries.emplace_back(content.substr(content.size() / 3, 6));
    }
    queries.emplace_back();
    // Three texts are added at a time, so 23 queries can grow to 26, and to 27 with the empty one;
    // the cut brings them back to 25.
    if (queries.size() > MaxQueries + 1)
        queries.resize(MaxQueries + 1);

    // A copy, made before the first search, because that search sorts the store's own list. The
    // model thus does not depend on the code it checks.
    std::vector<std::string_view> sorted(store.termList());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::vector<std::string_view> keys = store.categoryKeys();

    for (const std::string &typed : queries) {
        // The last byte of the query picks the limit, the sampled entry, the items and the period,
        // so a saved input repeats the same choices.
        const unsigned char mix = typed.empty() ? 0 : static_cast<unsigned char>(typed.back());
        const int limit = std::array { 100, 200, lookup::NoCandidateLimit }[mix % 3];
        const std::size_t most = limit == lookup::NoCandidateLimit ? sorted.size() : std::size_t(limit);
        std::vector<std::string_view> prefix, partial;
        for (const std::string_view title : sorted) {
            // Titles are compared byte by byte here, not by characters as for the hits in a
            // content. With a limit, the first titles in byte order are the ones kept.
            if (!typed.empty() && title.starts_with(typed) && prefix.size() < most)
                prefix.push_back(title);
            if (!typed.empty() && title.find(typed) != std::string_view::npos && partial.size() < most)
                partial.push_back(title);
        }
        const auto byPrefix = lookup::searchTerms(store, typed, lookup::SearchMode::Prefix, limit);
        require(std::equal(store.termList().begin(), store.termList().end(), sorted.begin(), sorted.end()),
            "a search leaves the term list sorted and free of duplicates");
        if (sorted.empty()) {
            require(byPrefix.noDictionary && byPrefix.candidates.empty(), "no titles asks for dictionaries");
        } else {
            require(!byPrefix.noDictionary && byPrefix.candidates == prefix,
                "the prefix search lists the model's");
            require(byPrefix.countText == lookup::countText(prefix.size()), "the count names the listed");
        }
        const auto byPart = lookup::searchTerms(store, typed, lookup::SearchMode::Partial, limit);
        // The flag must stay off here even when there are no titles at all; only the prefix search
        // asks for dictionaries.
        require(!byPart.noDictionary && byPart.candidates == partial, "the partial search lists the model's");

        const bool isTitle = std::binary_search(sorted.begin(), sorted.end(), std::string_view(typed));
        checkContent(store, typed, isTitle);
        // The selector's items are the keys, so a title always finds an item and any other text none.
        const auto selected = lookup::categorySelectorIndex(store, typed, keys);
        require(selected.has_value() == isTitle && (!selected || *selected < keys.size()),
            "a title, and only a title, selects a category");

        std::vector<std::string_view> fullText;
        const auto byTitle = store.titleToContent();
        // A title is listed once for each of its matching entries, so repeats stay, in the order
        // of the multimap. The empty query is found in every content and lists them all.
        for (const std::uint32_t entry : byTitle.entries())
            if (byTitle.pair(entry).second.find(typed) != std::string_view::npos)
                fullText.push_back(byTitle.pair(entry).first);
        require(lookup::listFullTextTitles(store, typed) == fullText, "full text lists every matching entry");

        std::size_t examined = 0;
        for (std::size_t i = 0; i < entries.size() && examined < 3; ++i) {
            const std::string_view content = entries[i].content();
            // The entry picked by mix is examined even without a hit, so that the empty result is
            // checked too. The others count only when the bytes of the query occur in them.
            if (i != mix % entries.size() && content.find(typed) == std::string_view::npos)
                continue;
            ++examined;
            // With a line function that returns the offset itself, the hit lines are the hit
            // offsets, which can be compared exactly. checkHitSteps then uses real line numbers.
            const auto offsets = lookup::findHitLines(content, typed, [](std::size_t at) { return int(at); });
            require(offsets == modelHitOffsets(content, typed), "hits are whole-character matches");
            checkHitSteps(content, typed, typed);
        }

        std::vector<std::string> items { typed };
        if (!entries.empty())
            items.emplace_back(entries[mix % entries.size()].title());
        // An empty item now and then checks that joining and encoding cope with one.
        if (mix & 4)
            items.emplace_back();
        checkWebSearch(items, websearch::PubMedPeriods[mix % websearch::PubMedPeriods.size()].value);
    }

    std::size_t listed = 0;
    for (const std::string_view key : keys) {
        std::vector<std::string_view> titles;
        for (const store::Entry &e : entries)
            if (store.categoryName(e.category) == key)
                titles.push_back(e.title());
        require(
            lookup::listCategoryTitles(store, key) == titles, "a category lists its titles in load order");
        // The keys are distinct, so a sum equal to the number of entries means that no entry is
        // left out or listed under two keys.
        listed += titles.size();
    }
    require(listed == entries.size(), "every entry is in one category");
    std::vector<std::string_view> textTitles(store.textTitleList());
    std::sort(textTitles.begin(), textTitles.end());
    textTitles.erase(std::unique(textTitles.begin(), textTitles.end()), textTitles.end());
    require(lookup::listTextTitles(store) == textTitles, "text titles in byte order, each once");
}

} // namespace

// Splits the input into queries and folder entries, loads the folder once and then runs the
// checks. checkStoreShape has to come before checkLookups, whose searches change the order of the
// term list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    // Emptied before anything is written, so that no entry of an earlier input is loaded with this
    // one and the disk matches the new, empty tree.
    scratch().empty();
    Tree tree;
    std::vector<std::string> queries;
    for (std::size_t chunks = 0; chunks < MaxChunks && !input.empty(); ++chunks) {
        // Since chunks end at a NUL, no path, file or query can hold one. Two NULs in a row give
        // an empty chunk, which becomes the empty file dic/_.
        const auto end = std::min(input.find('\0'), input.size());
        const std::string_view chunk = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        if (chunk.starts_with('?')) {
            queries.emplace_back(chunk.substr(1));
            continue;
        }
        // A chunk without a line feed is all path and makes an empty file; the minimum below keeps
        // substr from starting past the end.
        const auto lineEnd = std::min(chunk.find('\n'), chunk.size());
        addEntry(tree, chunk.substr(0, lineEnd), chunk.substr(std::min(lineEnd + 1, chunk.size())));
    }

    store::DictionaryStore store;
    store::LoadReport report;
    store::LoadDictionary(store, scratch().path(), &report);
    require(store.programFolder == scratch().path(), "the program folder is kept as given");
    checkStoreShape(store);
    if (!tree.hasLinks)
        checkAgainstModel(store, report, tree);
    checkIndexText(store);
    checkLookups(store, std::move(queries));
    return 0;
}
