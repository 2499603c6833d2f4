#include "store/readers.h"

#include "store/cp932.h"
#include "store/folderscan.h"

namespace ostrel::store {

namespace {

// The split as written: find the first ",\"", take the field up to the next quote and replace every
// occurrence of that whole quoted field. Quadratic in the number of fields, so only used where the
// single pass below could differ from it.
void splitQuotedFieldsLiteral(std::string &content)
{
    for (std::size_t p = cp932::find(content, ",\""); p != cp932::npos; p = cp932::find(content, ",\"")) {
        const std::size_t q = cp932::find(content, '"', p + 2);
        std::string whole = q == cp932::npos ? std::string(",\"") : content.substr(p, q + 1 - p);
        std::string field = q == cp932::npos ? std::string() : content.substr(p + 2, q - (p + 2));
        cp932::replaceAll(field, ",", cp932::CommaMarker);
        cp932::replaceAll(content, whole, "\r\n" + field);
    }
}

} // namespace

void splitQuotedFields(std::string &content)
{
    // Replacing a field everywhere only ever touches later fields that are equal to it, which the pass
    // would turn into the same text when it reaches them, unless a field ends in a comma: then its
    // closing quote opens the next field and the two overlap. Such contents take the literal route.
    std::string out;
    std::size_t done = 0;
    for (std::size_t p = cp932::find(content, ",\""); p != cp932::npos;
         p = cp932::find(content, ",\"", done)) {
        out.append(content, done, p - done);
        const std::size_t q = cp932::find(content, '"', p + 2);
        if (q == cp932::npos) {
            // No closing quote: this is the last opening, and it just becomes a line break.
            out += "\r\n";
            done = p + 2;
            break;
        }
        if (q > p + 2 && content[q - 1] == ',') {
            splitQuotedFieldsLiteral(content);
            return;
        }
        std::string field = content.substr(p + 2, q - (p + 2));
        cp932::replaceAll(field, ",", cp932::CommaMarker);
        out += "\r\n";
        out += field;
        done = q + 1;
    }
    if (done == 0)
        return;
    out.append(content, done, std::string::npos);
    content = std::move(out);
}

namespace {

// Every line is read on its own, so a piece of a file reads as its part of the whole file; its lines are
// numbered from `linesBefore`.
template<typename Sink>
void readCommaInto(Sink &store, std::string_view bytes, std::string_view fileNameKey,
    std::vector<std::size_t> *ignoredLines, std::size_t linesBefore = 0)
{
    std::string buffer;
    std::string content; // reused from line to line
    std::size_t number = linesBefore;
    forEachLine(bytes, [&](std::string_view raw) {
        ++number;
        buffer.assign(raw);
        buffer += cp932::LineEnd;
        std::string_view line = buffer;
        std::size_t s = cp932::find(line, ',');
        if (!line.empty() && line.front() == '"') {
            line.remove_prefix(1);
            s = cp932::find(line, "\",");
        }
        if (s == cp932::npos) {
            if (ignoredLines)
                ignoredLines->push_back(number);
            return;
        }
        const std::string_view title = line.substr(0, s);
        // The byte two past the separator decides whether the content keeps its opening quote.
        if (s + 2 < line.size() && line[s + 2] == '"') {
            content.assign(line.substr(s + 2));
        } else {
            content.assign(line.substr(s + 1));
            cp932::trimRight(content, cp932::LineEnd);
        }
        if (cp932::contains(content, ",\"")) {
            cp932::replaceAll(content, "\"\"", cp932::QuoteMarker);
            splitQuotedFields(content);
        }
        store.StoreEntry(title, content, fileNameKey, true, false);
    });
}

void readCommaJob(EntryBatch &batch, const DictionaryStore &, const std::string &path, std::string_view bytes,
    std::vector<std::size_t> &ignoredLines)
{
    readCommaInto(batch, bytes, fileNameKey(path), &ignoredLines);
}

bool readCommaPiece(EntryBatch &batch, const DictionaryStore &, const std::string &path,
    std::string_view bytes, const FilePiece &piece, std::vector<std::size_t> &ignoredLines)
{
    readCommaInto(batch, bytes.substr(piece.from, piece.to - piece.from), fileNameKey(path), &ignoredLines,
        piece.linesBefore);
    return true;
}

} // namespace

void readCommaText(DictionaryStore &store, std::string_view bytes, std::string_view fileNameKey,
    std::vector<std::size_t> *ignoredLines)
{
    readCommaInto(store, bytes, fileNameKey, ignoredLines);
}

void appendCommaJobs(std::vector<ReadJob> &jobs, const DictionaryStore &store)
{
    appendReadJobs(jobs, store.dicFileList, "txt", &LoadReport::commaFiles, readCommaJob, readCommaPiece);
}

void ReadCommaFiles(DictionaryStore &store, LoadReport *report)
{
    std::vector<ReadJob> jobs;
    appendCommaJobs(jobs, store);
    runReadJobs(store, jobs, report);
}

} // namespace ostrel::store
