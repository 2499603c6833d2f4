#include "store/loaddictionary.h"

#include "store/folderscan.h"
#include "store/readers.h"

#include <algorithm>

namespace ostrel::store {

void LoadReport::AddUnreadable(const std::string &path)
{
    // A file can be met by two readers; a dictionary author wants to hear about it once.
    if (std::find(unreadable.begin(), unreadable.end(), path) == unreadable.end())
        unreadable.push_back(path);
}

void LoadDictionary(DictionaryStore &store, std::string_view programFolder, LoadReport *report)
{
    ScanFolders(store, programFolder);
    WalkDic(store);
    ReadCommaFiles(store, report);
    ReadTabFiles(store, report);
    ReadTableFiles(store, report);
}

} // namespace ostrel::store
