// Feeds arbitrary bytes to the three readers, as they are and as a dictionary file of them is read (as
// CP932, or converted when it is UTF-8), and the same bytes behind each byte-order mark (UTF-8, UTF-16LE,
// UTF-16BE): none may crash, hang, or break the store's invariants, and a conversion writes only characters
// CP932 defines and counts what it could not keep.
#include "fuzzcheck.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "store/encoding.h"
#include "store/readers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace ostrel;
using fuzz::require;

void readAll(std::string_view bytes)
{
    store::DictionaryStore store;
    store::readCommaText(store, bytes, "f.csv");
    store::readTabText(store, bytes, "a--b", "f.txt");
    store::readTableText(store, bytes, " t.txt");
    const std::size_t n = store.entries().size();
    require(store.termList().size() == n && store.titleToContent().size() == n
            && store.categoryToTitles().size() == n && store.titleToCategory().size() == n,
        "every entry is in the four tables");
}

void checkPlaces(
    const std::vector<cp932::ConversionNotes::Place> &places, std::size_t count, std::size_t lines)
{
    require(
        places.size() == std::min(count, cp932::ConversionNotes::KeptPlaces), "the first places are kept");
    for (std::size_t i = 0; i < places.size(); ++i)
        require(places[i].line >= 1 && places[i].line <= lines
                && (i == 0 || places[i - 1].line <= places[i].line),
            "places are on lines of the text, in order");
}

void readAsAFile(std::string bytes)
{
    const std::string raw = bytes;
    const store::TextConversion text = store::toStoreText(bytes);
    if (text.encoding == store::TextEncoding::Cp932) {
        require(bytes == raw, "a CP932 file is read byte for byte");
        require(text.notes.mapped == 0 && text.notes.replaced == 0, "nothing is counted in CP932");
    } else {
        require(cp932::toUtf16(bytes).find(u'\xFFFD') == std::u16string::npos,
            "a conversion writes only characters CP932 defines");
        const std::size_t lines = 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        checkPlaces(text.notes.firstMapped, text.notes.mapped, lines);
        checkPlaces(text.notes.firstReplaced, text.notes.replaced, lines);
        require(bytes.find('\x1A') == std::string::npos, "the text ends before Ctrl+Z");
    }
    if (text.encoding == store::TextEncoding::Utf8)
        require(cp932::isValidUtf8(raw), "a file without a mark is UTF-8 only when it is well-formed");
    readAll(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    readAll(bytes);
    readAsAFile(bytes);
    for (const char *mark : { "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF" })
        readAsAFile(mark + bytes);
    return 0;
}
