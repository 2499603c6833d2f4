#include "store/readers.h"

#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/readerlines.h"

namespace ostrel::store {

namespace {

using detail::AssignTitle;
using detail::Unquote;

// A label that the header did not give (a file without a header, a short header) is empty text.
std::string_view LabelAt(const std::vector<std::string> &labels, std::size_t i)
{
    return i < labels.size() ? std::string_view(labels[i]) : std::string_view();
}

// The header line: one label per column, "┿" + column name + "： ". `title` and `rest` are the text
// before and after the line's first tab.
void ReadHeader(
    std::string_view line, std::string &title, std::string_view rest, std::vector<std::string> &labels)
{
    labels.clear();
    const std::size_t columns = cp932::Count(line, '\t') + 1;
    for (std::size_t i = 0; i < columns; ++i) {
        labels.push_back(std::string(cp932::LabelMarker) + title + std::string(cp932::LabelEnd));
        const std::size_t tab = cp932::Find(rest, '\t');
        if (tab == cp932::npos) {
            title.assign(rest);
            cp932::TrimRight(title, cp932::WhiteSpace);
        } else {
            title.assign(rest.substr(0, tab));
            rest = rest.substr(tab + 1);
        }
    }
}

// A row's fields become "label value" pairs: the first field takes label 1 (label 0 names the title
// column), and the tabs before the following fields are replaced by labels 2, 3, … as far as both go.
// Labels hold no tab, so replacing the first remaining tab each time is one left-to-right pass.
std::string LabelRow(const std::vector<std::string> &labels, std::string_view fields)
{
    std::string row(LabelAt(labels, 1));
    std::size_t done = 0;
    for (std::size_t i = 2; i < labels.size(); ++i) {
        const std::size_t tab = cp932::Find(fields, '\t', done);
        if (tab == cp932::npos)
            break;
        row.append(fields.substr(done, tab - done));
        row.append(labels[i]);
        done = tab + 1;
    }
    row.append(fields.substr(done));
    cp932::ReplaceAll(row, cp932::LabelMarker, "\t");
    cp932::TrimLeft(row, cp932::WhiteSpace);
    return row;
}

} // namespace

void ReadTableText(DictionaryStore &store, std::string_view bytes, std::string_view key)
{
    // Labels never carry over from another file.
    std::vector<std::string> labels;
    bool lineEntries = true;
    bool firstLineHasTab = false;
    std::string title, content, line;
    std::size_t m = 0;
    ForEachLine(bytes, [&](std::string_view raw) {
        ++m;
        line.assign(raw);
        Unquote(line);
        cp932::ReplaceAll(line, ",", cp932::CommaMarker);
        line += cp932::LineEnd;
        const std::size_t tab = cp932::Find(line, '\t');
        if (m == 1)
            firstLineHasTab = tab != cp932::npos;
        if (tab == cp932::npos) {
            if (m > 1) {
                content += line;
                lineEntries = false;
                return;
            }
            cp932::TrimRight(line, cp932::LineEnd);
            AssignTitle(title, line, line.size());
            content.clear();
            return;
        }
        const std::string_view fields = std::string_view(line).substr(tab + 1);
        if (!lineEntries) {
            content += line;
            return;
        }
        AssignTitle(title, line, tab);
        if (m == 1)
            ReadHeader(line, title, fields, labels);
        content = LabelRow(labels, fields);
        if (m > 1)
            store.StoreEntry(title, content, key, true, false);
    });
    // A header line alone holds no row; a single line without a tab is a title with empty content.
    if (m == 0 || (m == 1 && firstLineHasTab) || (lineEntries && m != 1))
        return;
    // Unlike a text content, the table's repeated row keeps its title as it is.
    detail::StorePendingContent(store, title, content, key, false, false);
}

void ReadTableFiles(DictionaryStore &store, LoadReport *report)
{
    ForEachDictionaryFile(store.dicExtFileList, "csv", report, &LoadReport::tableFiles,
        [&](std::size_t, const std::string &path, std::string_view bytes) {
            ReadTableText(store, bytes, " " + FileNameKey(path));
        });
}

} // namespace ostrel::store
