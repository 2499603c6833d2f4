#include "store/readers.h"

#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/readerlines.h"

namespace ostrel::store {

using detail::assignTitle;
using detail::unquote;

namespace {

// Reads `bytes`, a whole file or one piece of it (see ReadJob::readPiece). Returns false for a piece
// whose lines cannot be told without the lines before it: the file is then read whole.
template<typename Sink>
bool readTabInto(Sink &store, std::string_view bytes, std::string_view folderKey,
    std::string_view fileNameKey, const FilePiece &piece = {})
{
    std::string key(piece.linesBefore > 0 ? fileNameKey : folderKey);
    bool lineEntries = true; // false once a line was added to the pending content
    std::string title, content, line, marked;
    // The last line stored straight from the file's bytes: its title and content, which `title` and
    // `content` take only when a later line needs them.
    std::string_view lastTitle, lastContent;
    bool lastUnread = false;
    bool pieceFails = false;
    std::size_t k = piece.linesBefore;
    forEachLine(bytes, [&](std::string_view raw) {
        if (pieceFails)
            return;
        ++k;
        const bool replacing = detail::mayNeedReplacing(raw);
        // Past its second line a list's lines are entries of their own; a line with a tab and nothing to
        // replace is stored from the file's bytes, without the three copies the general route makes. A
        // line whose only such bytes are commas is stored as the general route leaves it, in one pass:
        // its title is the file's (the commas protected and given back), its content has them marked.
        if (lineEntries && k > 2 && (!replacing || !detail::mayHoldQuotesOrMarkers(raw))) {
            if (const std::size_t tab = cp932::find(raw, '\t'); tab != cp932::npos) {
                lastTitle = raw.substr(0, tab);
                lastContent = raw.substr(tab + 1);
                if (replacing) {
                    marked.clear();
                    detail::appendMarkingCommas(marked, lastContent);
                    lastContent = marked;
                }
                lastUnread = true;
                detail::storeLineEntry(store, lastTitle, lastContent, fileNameKey, line);
                return;
            }
        }
        if (lastUnread) {
            title.assign(lastTitle);
            content.assign(lastContent);
            content += cp932::LineEnd;
            lastUnread = false;
        }
        line.assign(raw);
        if (replacing)
            cp932::replaceAll(line, ",", cp932::CommaMarker);
        line += cp932::LineEnd;
        std::size_t tab = cp932::find(line, '\t');
        if (tab != cp932::npos) {
            if (replacing) {
                unquote(line);
                tab = cp932::find(line, '\t');
            }
            if (k == 2) {
                // The second line shows the file is a list: line 1 was an entry of its own.
                store.StoreEntry(title, content, fileNameKey, true, false);
                assignTitle(title, line, tab, replacing);
                content.assign(line, tab + 1);
                store.StoreEntry(title, content, fileNameKey, true, false);
                key = fileNameKey;
                return;
            }
            if (!lineEntries && k != 1) {
                content += line;
                return;
            }
            assignTitle(title, line, tab, replacing);
            content.assign(line, tab + 1);
            lineEntries = true;
        } else {
            if (k != 1) {
                // In a piece after the first, the pending content would start from the line before it.
                pieceFails = pieceFails || piece.linesBefore > 0;
                content += line;
                lineEntries = false;
                return;
            }
            cp932::trimRight(line, cp932::LineEnd);
            assignTitle(title, line, line.size(), replacing);
            content.clear();
        }
        if (lineEntries && k > 1) {
            store.StoreEntry(title, content, fileNameKey, true, false);
            key = fileNameKey;
        }
    });
    // A piece that is not the file's last is only a list's lines: the end-of-file step has no place in it.
    if (pieceFails || (!piece.last && !(lineEntries && k >= 2)))
        return false;
    if (k == 0 || (lineEntries && k != 1))
        return true;
    detail::storePendingContent(store, title, content, key, true, true);
    return true;
}

void readTabJob(EntryBatch &batch, const DictionaryStore &store, const std::string &path,
    std::string_view bytes, std::vector<std::size_t> &)
{
    readTabInto(batch, bytes, folderKey(store, path), fileNameKey(path));
}

bool readTabPiece(EntryBatch &batch, const DictionaryStore &store, const std::string &path,
    std::string_view bytes, const FilePiece &piece, std::vector<std::size_t> &)
{
    return readTabInto(batch, bytes.substr(piece.from, piece.to - piece.from), folderKey(store, path),
        fileNameKey(path), piece);
}

} // namespace

void readTabText(
    DictionaryStore &store, std::string_view bytes, std::string_view folderKey, std::string_view fileNameKey)
{
    readTabInto(store, bytes, folderKey, fileNameKey);
}

void appendTabJobs(std::vector<ReadJob> &jobs, const DictionaryStore &store)
{
    appendReadJobs(jobs, store.dicFileList, "csv", &LoadReport::tabFiles, readTabJob, readTabPiece);
}

void readTabFiles(DictionaryStore &store, LoadReport *report)
{
    std::vector<ReadJob> jobs;
    appendTabJobs(jobs, store);
    runReadJobs(store, jobs, report);
}

} // namespace ostrel::store
