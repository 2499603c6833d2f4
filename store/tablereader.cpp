#include "store/readers.h"

#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/readerlines.h"

namespace ostrel::store {

namespace {

using detail::assignTitle;
using detail::unquote;

// A label that the header did not give (a file without a header, a short header) is empty text.
std::string_view labelAt(const std::vector<std::string> &labels, std::size_t i)
{
    return i < labels.size() ? std::string_view(labels[i]) : std::string_view();
}

// The header line: one label per column, "┿" + column name + "： ". `title` and `rest` are the text
// before and after the line's first tab.
void readHeader(
    std::string_view line, std::string &title, std::string_view rest, std::vector<std::string> &labels)
{
    labels.clear();
    const std::size_t columns = cp932::count(line, '\t') + 1;
    for (std::size_t i = 0; i < columns; ++i) {
        labels.push_back(std::string(cp932::LabelMarker) + title + std::string(cp932::LabelEnd));
        const std::size_t tab = cp932::find(rest, '\t');
        if (tab == cp932::npos) {
            title.assign(rest);
            cp932::trimRight(title, cp932::WhiteSpace);
        } else {
            title.assign(rest.substr(0, tab));
            rest = rest.substr(tab + 1);
        }
    }
}

// A row's fields become "label value" pairs: the first field takes label 1 (label 0 names the title
// column), and the tabs before the following fields are replaced by labels 2, 3, … as far as both go.
// Labels hold no tab, so replacing the first remaining tab each time is one left-to-right pass.
std::string labelRow(const std::vector<std::string> &labels, std::string_view fields)
{
    std::string row(labelAt(labels, 1));
    std::size_t done = 0;
    for (std::size_t i = 2; i < labels.size(); ++i) {
        const std::size_t tab = cp932::find(fields, '\t', done);
        if (tab == cp932::npos)
            break;
        row.append(fields.substr(done, tab - done));
        row.append(labels[i]);
        done = tab + 1;
    }
    row.append(fields.substr(done));
    cp932::replaceAll(row, cp932::LabelMarker, "\t");
    cp932::trimLeft(row, cp932::WhiteSpace);
    return row;
}

// Reads `bytes`, a whole file or the piece `piece` of the file `file` (see ReadJob::readPiece), whose
// rows take their labels from the file's first line. Returns false for a piece whose lines cannot be
// told without the lines before it: the file is then read whole.
template<typename Sink>
bool readTableInto(Sink &store, std::string_view bytes, std::string_view key, const FilePiece &piece = {},
    std::string_view file = {})
{
    // Labels never carry over from another file.
    std::vector<std::string> labels;
    bool lineEntries = true;
    bool firstLineHasTab = false;
    bool pieceFails = false;
    std::string title, content, line;
    std::size_t m = piece.linesBefore;
    if (m > 0) {
        // The header, read as the first line is.
        forEachLine(file.substr(0, file.find('\n')), [&](std::string_view raw) {
            line.assign(raw);
            if (detail::mayNeedReplacing(raw)) {
                unquote(line);
                cp932::replaceAll(line, ",", cp932::CommaMarker);
            }
            line += cp932::LineEnd;
            const std::size_t tab = cp932::find(line, '\t');
            firstLineHasTab = tab != cp932::npos;
            if (firstLineHasTab) {
                assignTitle(title, line, tab, true);
                readHeader(line, title, std::string_view(line).substr(tab + 1), labels);
            }
        });
        pieceFails = !firstLineHasTab;
    }
    forEachLine(bytes, [&](std::string_view raw) {
        if (pieceFails)
            return;
        ++m;
        const bool replacing = detail::mayNeedReplacing(raw);
        line.assign(raw);
        if (replacing) {
            unquote(line);
            cp932::replaceAll(line, ",", cp932::CommaMarker);
        }
        line += cp932::LineEnd;
        const std::size_t tab = cp932::find(line, '\t');
        if (m == 1)
            firstLineHasTab = tab != cp932::npos;
        if (tab == cp932::npos) {
            if (m > 1) {
                // In a piece after the first, the pending content would start from the line before it.
                pieceFails = pieceFails || piece.linesBefore > 0;
                content += line;
                lineEntries = false;
                return;
            }
            cp932::trimRight(line, cp932::LineEnd);
            assignTitle(title, line, line.size(), replacing);
            content.clear();
            return;
        }
        const std::string_view fields = std::string_view(line).substr(tab + 1);
        if (!lineEntries) {
            content += line;
            return;
        }
        assignTitle(title, line, tab, replacing);
        if (m == 1)
            readHeader(line, title, fields, labels);
        content = labelRow(labels, fields);
        if (m > 1)
            store.StoreEntry(title, content, key, true, false);
    });
    // A piece that is not the file's last holds rows only: the end-of-file step has no place in it.
    if (pieceFails || (!piece.last && !(lineEntries && m >= 2 && firstLineHasTab)))
        return false;
    // A header line alone holds no row; a single line without a tab is a title with empty content.
    if (m == 0 || (m == 1 && firstLineHasTab) || (lineEntries && m != 1))
        return true;
    // Unlike a text content, the table's repeated row keeps its title as it is.
    detail::storePendingContent(store, title, content, key, false, false);
    return true;
}

void readTableJob(EntryBatch &batch, const DictionaryStore &, const std::string &path, std::string_view bytes,
    std::vector<std::size_t> &)
{
    readTableInto(batch, bytes, " " + fileNameKey(path));
}

bool readTablePiece(EntryBatch &batch, const DictionaryStore &, const std::string &path,
    std::string_view bytes, const FilePiece &piece, std::vector<std::size_t> &)
{
    return readTableInto(
        batch, bytes.substr(piece.from, piece.to - piece.from), " " + fileNameKey(path), piece, bytes);
}

} // namespace

void readTableText(DictionaryStore &store, std::string_view bytes, std::string_view key)
{
    readTableInto(store, bytes, key);
}

void appendTableJobs(std::vector<ReadJob> &jobs, const DictionaryStore &store)
{
    appendReadJobs(jobs, store.dicExtFileList, "csv", &LoadReport::tableFiles, readTableJob, readTablePiece);
}

void readTableFiles(DictionaryStore &store, LoadReport *report)
{
    std::vector<ReadJob> jobs;
    appendTableJobs(jobs, store);
    runReadJobs(store, jobs, report);
}

} // namespace ostrel::store
