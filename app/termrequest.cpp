#include "app/termrequest.h"

#include "store/cp932.h"

#include <array>

namespace ostrel::app {

namespace {

// The white space a selection carries around a word: ASCII, and the no-break and ideographic spaces of
// web pages and Japanese documents.
constexpr std::array<std::string_view, 8> Blanks { " ", "\t", "\r", "\n", "\v", "\f", "\xC2\xA0",
    "\xE3\x80\x80" };

std::size_t blankAt(std::string_view text, std::size_t pos)
{
    for (const std::string_view blank : Blanks) {
        if (text.substr(pos, blank.size()) == blank)
            return blank.size();
    }
    return 0;
}

std::size_t blankBefore(std::string_view text, std::size_t end)
{
    for (const std::string_view blank : Blanks) {
        if (end >= blank.size() && text.substr(end - blank.size(), blank.size()) == blank)
            return blank.size();
    }
    return 0;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string requestedTermUtf8(std::string_view utf8)
{
    std::size_t start = 0;
    while (const std::size_t length = blankAt(utf8, start))
        start += length;
    std::size_t end = utf8.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
        end = utf8.size();
    while (const std::size_t length = blankBefore(utf8.substr(0, end), end))
        end -= length;
    std::string_view line = utf8.substr(start, end - start);

    // Each character becomes at least one CP932 byte, so a line cut here still fills the term's bytes.
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
        if (isContinuationByte(line[pos]))
            continue;
        if (characters++ == MaxRequestedTermBytes) {
            line = line.substr(0, pos);
            break;
        }
    }
    return std::string(line);
}

std::string requestedTerm932(std::string_view utf8)
{
    // A character CP932 lacks becomes what a dictionary file's would (its mapping, else 〓), so a term
    // taken from another program meets the title a UTF-8 dictionary file gave it.
    std::string term;
    cp932::appendFromUnicode(term, requestedTermUtf8(utf8), cp932::UnicodeForm::Utf8, cp932::MissingMark);
    std::size_t end = 0;
    while (end < term.size() && end + cp932::charLength(term, end) <= MaxRequestedTermBytes)
        end += cp932::charLength(term, end);
    term.resize(end);
    return term;
}

} // namespace ostrel::app
