#include "websearch/webquery.h"

#include <initializer_list>

#include "store/cp932.h"

namespace ostrel::websearch {

namespace {

// The heads and tails are literal text the services expect; the Google tails carry 検索 percent-encoded
// in each form, and the PubMed tail's "%81@" is sent exactly as written.
constexpr std::string_view GoogleUtf8Head = "/search?hl=ja&ie=UTF-8&oe=UTF-8&q=";
constexpr std::string_view GoogleUtf8Tail = "&btnG=Google+%E6%A4%9C%E7%B4%A2&lr=";
constexpr std::string_view GoogleShiftJisHead = "/search?hl=ja&inlang=ja&ie=Shift_JIS&q=";
constexpr std::string_view GoogleShiftJisTail = "&btnG=Google+%8C%9F%8D%F5&lr=";
constexpr std::string_view PubMedHead = "/entrez/query.fcgi?cmd=Search&db=PubMed&term=";
constexpr std::string_view PubMedTail = "&dispmax=20%81@&relpubdate=";

bool isUpperHalfHexDigit(char c)
{
    return (c >= '8' && c <= '9') || (c >= 'A' && c <= 'F');
}

std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    std::size_t size = 0;
    for (const auto part : parts)
        size += part.size();
    out.reserve(size);
    for (const auto part : parts)
        out += part;
    return out;
}

} // namespace

std::optional<SearchKind> searchKindFromIndex(int selectorIndex)
{
    if (selectorIndex == static_cast<int>(SearchKind::Google))
        return SearchKind::Google;
    if (selectorIndex == static_cast<int>(SearchKind::PubMed))
        return SearchKind::PubMed;
    return std::nullopt;
}

std::string joinQuery(std::span<const std::string> items, QueryForm form)
{
    std::string query;
    for (const std::string &item : items) {
        // Only leading white space goes: trailing white space is part of what was collected and is
        // encoded like any other character.
        std::string trimmed = item;
        cp932::trimLeft(trimmed, cp932::WhiteSpace);
        query += encodeTerm(trimmed, form);
        query += '+';
    }
    if (!query.empty())
        query.pop_back();
    return query;
}

bool isEnglishQuery(std::string_view joinedQuery, QueryForm form)
{
    if (form == QueryForm::ShiftJis) {
        // Any escaped byte counts against English unless an item held a percent sign, whose "%25"
        // would make every query with a percentage look foreign.
        return joinedQuery.find('%') == std::string_view::npos
            || joinedQuery.find("%25") != std::string_view::npos;
    }
    // Every "%" of the UTF-8 form starts an escape (a "%" of an item is itself "%25"). ASCII escapes
    // begin with a hex digit 0-7, the bytes of a character at U+0080 or above with 8-F; the ideographic
    // space is "+" and so never counts.
    for (std::size_t pos = joinedQuery.find('%'); pos != std::string_view::npos;
         pos = joinedQuery.find('%', pos + 1)) {
        if (pos + 1 < joinedQuery.size() && isUpperHalfHexDigit(joinedQuery[pos + 1]))
            return false;
    }
    return true;
}

std::string googleAddress(std::string_view joinedQuery, QueryForm form)
{
    if (form == QueryForm::Utf8)
        return concat({ GoogleBase, GoogleUtf8Head, joinedQuery, GoogleUtf8Tail });
    return concat({ GoogleBase, GoogleShiftJisHead, joinedQuery, GoogleShiftJisTail });
}

std::string pubMedAddress(std::string_view joinedQuery, std::string_view pubMedPeriod)
{
    return concat({ PubMedBase, PubMedHead, joinedQuery, PubMedTail, pubMedPeriod });
}

std::optional<std::string_view> PeriodForLabel(std::string_view selectorText)
{
    for (const PubMedPeriod &period : PubMedPeriods) {
        if (period.label == selectorText)
            return period.value;
    }
    return std::nullopt;
}

bool fitsOneArgument(std::string_view address)
{
    return address.size() <= MaxAddressLength;
}

WebSearchAction planWebSearch(
    std::span<const std::string> items, QueryForm form, SearchKind kind, std::string_view pubMedPeriod)
{
    const std::string query = joinQuery(items, form);
    if (kind == SearchKind::Google)
        return OpenAddress { googleAddress(query, form) };
    // PubMed does not search other languages; offer the same query to Google instead of sending it.
    if (!isEnglishQuery(query, form))
        return PromptFirst { googleAddress(query, form) };
    return OpenAddress { pubMedAddress(query, pubMedPeriod) };
}

std::optional<OpenAddress> answerEnglishOnlyPrompt(const PromptFirst &prompt, PromptAnswer answer)
{
    if (answer == PromptAnswer::Cancel)
        return std::nullopt;
    return OpenAddress { prompt.googleAddress, true };
}

} // namespace ostrel::websearch
