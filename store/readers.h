#pragma once
// The three dictionary readers: the comma reader (files of dic not ending in txt/TXT), the tab reader
// (files of dic not ending in csv/CSV) and the table reader (entries of dic_ext not ending in csv/CSV).
//
// Contract:
// - Input is the raw bytes of one file (CP932, never converted); keys are store text. Every line is taken
//   by the format's rules: no line is reported as malformed, and no input makes a reader fail or loop.
//   Memory grows with the stored text; the copies of a title repeated many times share the spaces that
//   tell them apart, so they too cost memory in proportion to the file.
// - Entries go into the store through StoreEntry in file order.
// - The *Files passes read the files named by the store's lists; the files are parsed on several threads
//   (runReadJobs) but stored in list order. An entry that cannot be opened contributes nothing and is
//   noted in the report (when one is given).

#include "store/dictionarystore.h"
#include "store/loadreport.h"
#include "store/readjobs.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::store {

// Stores one entry per line that has a separator; the numbers of the other lines go to `ignoredLines`.
void readCommaText(DictionaryStore &store, std::string_view bytes, std::string_view fileNameKey,
    std::vector<std::size_t> *ignoredLines = nullptr);
void readTabText(
    DictionaryStore &store, std::string_view bytes, std::string_view folderKey, std::string_view fileNameKey);
void readTableText(DictionaryStore &store, std::string_view bytes, std::string_view key);

// The quoted-field split of a comma-file content: each quoted field after a comma becomes a line of its own,
// without its quotes and with its commas as comma markers.
void splitQuotedFields(std::string &content);

// Each pass's jobs, for runReadJobs; a *Files function runs its pass's jobs alone, LoadDictionary all
// three passes' jobs in one run.
void appendCommaJobs(std::vector<ReadJob> &jobs, const DictionaryStore &store);
void appendTabJobs(std::vector<ReadJob> &jobs, const DictionaryStore &store);
void appendTableJobs(std::vector<ReadJob> &jobs, const DictionaryStore &store);

void ReadCommaFiles(DictionaryStore &store, LoadReport *report = nullptr);
void readTabFiles(DictionaryStore &store, LoadReport *report = nullptr);
void readTableFiles(DictionaryStore &store, LoadReport *report = nullptr);

} // namespace ostrel::store
