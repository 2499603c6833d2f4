#include "store/readers.h"

#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/readerlines.h"

namespace ostrel::store {

using detail::AssignTitle;
using detail::Unquote;

void ReadTabText(
    DictionaryStore &store, std::string_view bytes, std::string_view folderKey, std::string_view fileNameKey)
{
    std::string key(folderKey);
    bool lineEntries = true; // false once a line was added to the pending content
    std::string title, content, line;
    std::size_t k = 0;
    ForEachLine(bytes, [&](std::string_view raw) {
        ++k;
        line.assign(raw);
        cp932::ReplaceAll(line, ",", cp932::CommaMarker);
        line += cp932::LineEnd;
        std::size_t tab = cp932::Find(line, '\t');
        if (tab != cp932::npos) {
            Unquote(line);
            tab = cp932::Find(line, '\t');
            if (k == 2) {
                // The second line shows the file is a list: line 1 was an entry of its own.
                store.StoreEntry(title, content, fileNameKey, true, false);
                AssignTitle(title, line, tab);
                content.assign(line, tab + 1);
                store.StoreEntry(title, content, fileNameKey, true, false);
                key = fileNameKey;
                return;
            }
            if (!lineEntries && k != 1) {
                content += line;
                return;
            }
            AssignTitle(title, line, tab);
            content.assign(line, tab + 1);
            lineEntries = true;
        } else {
            if (k != 1) {
                content += line;
                lineEntries = false;
                return;
            }
            cp932::TrimRight(line, cp932::LineEnd);
            AssignTitle(title, line, line.size());
            content.clear();
        }
        if (lineEntries && k > 1) {
            store.StoreEntry(title, content, fileNameKey, true, false);
            key = fileNameKey;
        }
    });
    if (k == 0 || (lineEntries && k != 1))
        return;
    detail::StorePendingContent(store, title, content, key, true, true);
}

void ReadTabFiles(DictionaryStore &store, LoadReport *report)
{
    ForEachDictionaryFile(store.dicFileList, "csv", report, &LoadReport::tabFiles,
        [&](std::size_t, const std::string &path, std::string_view bytes) {
            ReadTabText(store, bytes, FolderKey(store, path), FileNameKey(path));
        });
}

} // namespace ostrel::store
