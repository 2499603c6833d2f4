// Feeds arbitrary bytes to the three readers: none may crash, hang, or break the store's invariants.
#include "store/dictionarystore.h"
#include "store/readers.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    ostrel::store::DictionaryStore store;
    ostrel::store::readCommaText(store, bytes, "f.csv");
    ostrel::store::readTabText(store, bytes, "a--b", "f.txt");
    ostrel::store::readTableText(store, bytes, " t.txt");
    const std::size_t n = store.entries().size();
    if (store.termList().size() != n || store.titleToContent().size() != n
        || store.categoryToTitles().size() != n || store.titleToCategory().size() != n)
        std::abort();
    return 0;
}
