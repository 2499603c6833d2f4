#pragma once
// The whole start-up load of the dictionary from a program folder.
//
// Contract: `programFolder` is the folder holding dic, dic_ext, auto_link and manual_link (on-disk bytes;
// a missing trailing "/" is added). The passes run in this order, which decides which of two equal titles
// keeps the plain title: auto_link, manual_link and dic_ext listings, the dic walk, the comma reader over
// dicFileList, the tab reader over dicFileList, the table reader over dicExtFileList. Missing folders and
// unreadable files contribute nothing; nothing is reported to the caller except through `report`.
// The title order is sorted in the background as the load returns (DictionaryStore::sortTitlesInBackground).

#include "store/dictionarystore.h"
#include "store/loadreport.h"

#include <string_view>

namespace ostrel::store {

void LoadDictionary(DictionaryStore &store, std::string_view programFolder, LoadReport *report = nullptr);

} // namespace ostrel::store
