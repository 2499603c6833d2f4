// Parses arbitrary bytes as a settings file, writes a key and reads it back: the parser may not crash, and
// a written value must read back as written (after the trimming and unquoting every read does).
#include "settings/settingsfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    auto document = ostrel::settings::IniDocument::parse(bytes);
    std::string value;
    document.find("Link_Data", "count", &value);
    document.set("Link_Data", "count", "12");
    auto again = ostrel::settings::IniDocument::parse(document.serialize());
    if (!again.find("link_data", "COUNT", &value) || value != "12")
        std::abort();
    return 0;
}
