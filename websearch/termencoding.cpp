#include "websearch/termencoding.h"

#include "store/cp932.h"

namespace ostrel::websearch {

namespace {

constexpr char UpperHex[] = "0123456789ABCDEF";
constexpr char LowerHex[] = "0123456789abcdef";

void appendEscaped(std::string &out, unsigned int byte, const char *hex)
{
    out += '%';
    out += hex[(byte >> 4) & 0xF];
    out += hex[byte & 0xF];
}

bool isAsciiAlnum(unsigned int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void appendUtf8Unit(std::string &out, char16_t unit)
{
    const unsigned int u = unit;
    if ((u >= 0x27 && u <= 0x39) || isAsciiAlnum(u)) {
        out += static_cast<char>(u);
    } else if (u == 0x0A || u == 0x0B || u == 0x0C || u == 0x20 || u == 0x3000) {
        // The ideographic space separates words as a space does; the search service should see one.
        out += '+';
    } else if (u < 0x80) {
        appendEscaped(out, u, UpperHex);
    } else if (u < 0x800) {
        appendEscaped(out, 0xC0 | (u >> 6), UpperHex);
        appendEscaped(out, 0x80 | (u & 0x3F), UpperHex);
    } else {
        // CP932 lies wholly in the basic plane, so one unit is one character and three bytes suffice.
        appendEscaped(out, 0xE0 | (u >> 12), UpperHex);
        appendEscaped(out, 0x80 | ((u >> 6) & 0x3F), UpperHex);
        appendEscaped(out, 0x80 | (u & 0x3F), UpperHex);
    }
}

} // namespace

std::string EncodeTermUtf8(std::string_view item)
{
    // The whole item is converted, with no fixed-size buffer: a long item must reach the query
    // rather than vanish from it.
    std::string out;
    out.reserve(item.size() * 3);
    for (const char16_t unit : cp932::toUtf16(item))
        appendUtf8Unit(out, unit);
    return out;
}

std::string EncodeTermShiftJis(std::string_view item)
{
    // Byte by byte on purpose: the Shift_JIS query form keeps a second byte that is a letter or digit
    // as it is (心 0x90 0x53 is "%90S"), which the service decodes back to the same bytes.
    std::string out;
    out.reserve(item.size() * 3);
    for (const char c : item) {
        const auto b = static_cast<unsigned char>(c);
        if (isAsciiAlnum(b))
            out += c;
        else if (b == ' ')
            out += '+';
        else
            appendEscaped(out, b, LowerHex);
    }
    return out;
}

std::string encodeTerm(std::string_view item, QueryForm form)
{
    return form == QueryForm::Utf8 ? EncodeTermUtf8(item) : EncodeTermShiftJis(item);
}

} // namespace ostrel::websearch
