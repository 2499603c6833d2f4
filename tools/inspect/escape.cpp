/*
 * Turns bytes into single-line text with backslash escapes, either byte by byte or, for CP932
 * text, character by character with conversion to UTF-8. The second form borrows the escapes of
 * the first, so both spell them alike.
 */
#include "tools/inspect/escape.h"

#include "store/cp932.h"

namespace ostrel::inspect {

std::string escapeRaw(std::string_view bytes)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        // Without the unsigned value, bytes from 0x80 up could be negative and pass the test for
        // control characters. Example: 0x1B is written as "\x1b".
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\n':
            out += "\\n";
            continue;
        default:
            break;
        }
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += Hex[b >> 4];
            out += Hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string showText(std::string_view cp932)
{
    // Escapes go per character, so the second byte of a double-byte character (0x5C in ソ) stays part
    // of it; runs between escapes are converted whole.
    std::string out;
    // Start of the text not yet written. In "a\nb" the line feed flushes "a", run moves to 2, and
    // the final call writes "b".
    std::size_t run = 0;
    for (std::size_t pos = 0; pos < cp932.size();) {
        const std::size_t len = cp932::charLength(cp932, pos);
        const auto b = static_cast<unsigned char>(cp932[pos]);
        if (len == 1 && (b < 0x20 || b == 0x7F || b == '\\')) {
            out += cp932::toUtf8(cp932.substr(run, pos - run));
            out += escapeRaw(cp932.substr(pos, 1));
            run = pos + 1;
        }
        pos += len;
    }
    out += cp932::toUtf8(cp932.substr(run));
    return out;
}

} // namespace ostrel::inspect
