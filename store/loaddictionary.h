#pragma once
// The whole start-up load of the dictionary from a program folder.
//
// Contract: `programFolder` is the folder holding dic, dic_ext, auto_link and manual_link (on-disk bytes;
// a missing trailing "/" is added). The passes run in this order, which decides which of two equal titles
// keeps the plain title: auto_link, manual_link and dic_ext listings, the dic walk, the comma reader over
// dicFileList, the tab reader over dicFileList, the table reader over dicExtFileList. Missing folders and
// unreadable files contribute nothing; nothing is reported to the caller except through `report`.
// The title order is sorted in the background as the load returns (DictionaryStore::sortTitlesInBackground).
//
// Memory: a load that would need more memory than is available stops with a LoadFailure instead of
// running the machine out of memory. It is judged before any file is read, from the files' sizes, and
// before each file is read, from what the files read so far take (MemoryBudget, readjobs.h); an
// allocation that fails anyway (std::bad_alloc) stops the load the same way. A stopped load leaves the
// store empty, as a fresh store of the same program folder (nothing of the dictionary is loaded).

#include "store/dictionarystore.h"
#include "store/loadreport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::store {

struct LoadOptions
{
    // The bytes the load may take; when not given, the MemAvailable of /proc/meminfo as the load starts
    // (without /proc, no bound but the allocations' own failure).
    std::optional<std::uint64_t> memoryAvailable;
};

struct LoadFailure
{
    std::uint64_t dictionaryBytes; // about what the dictionary files hold
    std::optional<std::uint64_t> availableBytes; // the memory the load was given, when known
};

std::optional<LoadFailure> LoadDictionary(DictionaryStore &store, std::string_view programFolder,
    LoadReport *report = nullptr, const LoadOptions &options = {});

// The MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> availableMemory();

// The window's message for a stopped load (CP932): the out-of-memory message followed by its cause.
std::string loadFailureMessage(const LoadFailure &failure);
// `bytes` in whole megabytes, rounded, and at least 1: the figures of the messages.
std::uint64_t aboutMegabytes(std::uint64_t bytes);

} // namespace ostrel::store
