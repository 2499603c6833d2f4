#pragma once
// The web search of the "Web検索" button: the joined query of the web-search list, the Google and PubMed
// addresses, the PubMed period and what the button does with them.
//
// Contract:
// - Items, period labels and the prompt text are CP932 bytes; queries and addresses are ASCII.
// - The joined query is every item, in list order, with its leading white space removed, encoded whole in
//   the chosen form and followed by "+", the final "+" then dropped: 'a', '', 'b' give "a++b" (an empty
//   item keeps its separator) and an empty list gives an empty query, which still makes an address.
// - An address is an endpoint base, a fixed head, the joined query and a fixed literal tail. The PubMed
//   address takes the joined query of either form; only the Google address differs between the forms.
// - A PubMed search of a query that is not English-only asks first whether to search Google instead
//   (EnglishOnlyPrompt). PubMed is never asked when the prompt would fire.
// - Nothing here opens anything: the results say what to open, and the caller launches it and empties the
//   web-search list. An address longer than MaxAddressLength cannot be launched: the caller tells the user
//   (AddressTooLongMessage) and keeps the list.

#include "websearch/termencoding.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ostrel::websearch {

// The endpoint bases (scheme and host). The paths, keys and tails that follow them are fixed.
constexpr std::string_view GoogleBase = "https://www.google.co.jp";
constexpr std::string_view PubMedBase = "https://www.ncbi.nlm.nih.gov";

// The search-kind selector's items, in index order.
enum class SearchKind { Google = 0, PubMed = 1 };
// Index 0 is Google, 1 PubMed; anything else (no item selected) means the button does nothing.
std::optional<SearchKind> searchKindFromIndex(int selectorIndex);

std::string joinQuery(std::span<const std::string> items, QueryForm form);

// False when a PubMed search must ask first. UTF-8 form: some item holds a character at U+0080 or above
// other than the ideographic space. Shift_JIS form: some byte was escaped and no item holds a "%".
bool isEnglishQuery(std::string_view joinedQuery, QueryForm form);

std::string googleAddress(std::string_view joinedQuery, QueryForm form);
std::string pubMedAddress(std::string_view joinedQuery, std::string_view pubMedPeriod);

// A row of the period selector: its label and the value sent as PubMed's relpubdate.
struct PubMedPeriod
{
    std::string_view label; // CP932
    std::string_view value;
};

// In selector order; the last row is the start-up choice.
constexpr std::array<PubMedPeriod, 9> PubMedPeriods = { {
    { "30\x93\xFA\x8A\xD4", "30+Days" }, // 30日間
    { "60\x93\xFA\x8A\xD4", "60+Days" }, // 60日間
    { "90\x93\xFA\x8A\xD4", "90+Days" }, // 90日間
    { "180\x93\xFA\x8A\xD4", "180+Days" }, // 180日間
    { "1\x94N\x8A\xD4", "1+Year" }, // 1年間
    { "2\x94N\x8A\xD4", "2+Years" }, // 2年間
    { "5\x94N\x8A\xD4", "5+Years" }, // 5年間
    { "10\x94N\x8A\xD4", "10+Years" }, // 10年間
    { "\x90\xA7\x8C\xC0\x82\xC8\x82\xB5", "No+Limit" }, // 制限なし
} };
constexpr std::string_view DefaultPubMedPeriod = "No+Limit";

// The value of the first label byte-equal to the selector's text (typed or chosen); none for any other
// text, which leaves the period as it was.
std::optional<std::string_view> PeriodForLabel(std::string_view selectorText);

// 英文以外はPubMedでは検索できません。\r\nGoogleで検索しますか? (OK and Cancel)
constexpr std::string_view EnglishOnlyPrompt
    = "\x89p\x95\xB6\x88\xC8\x8A\x4F\x82\xCD"
      "PubMed\x82\xC5\x82\xCD\x8C\x9F\x8D\xF5\x82\xC5\x82\xAB\x82\xDC"
      "\x82\xB9\x82\xF1\x81\x42\r\n"
      "Google\x82\xC5\x8C\x9F\x8D\xF5\x82\xB5\x82\xDC\x82\xB7\x82\xA9?";

// The longest address the desktop's opener can be handed: it reaches the browser as one argument of a new
// program, and Linux refuses an argument of MAX_ARG_STRLEN (131072) bytes or more, its terminating NUL
// included.
constexpr std::size_t MaxAddressLength = 131071;
bool fitsOneArgument(std::string_view address);

// Web検索リストの項目が多すぎるため、検索できません。\r\n項目を減らしてから、もう一度検索してください。
// (OK; the list keeps its items)
constexpr std::string_view AddressTooLongMessage
    = "Web\x8C\x9F\x8D\xF5\x83\x8A\x83X\x83g\x82\xCC\x8D\x80\x96\xDA\x82\xAA\x91\xBD\x82\xB7\x82\xAC"
      "\x82\xE9\x82\xBD\x82\xDF\x81"
      "A\x8C\x9F\x8D\xF5\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81"
      "B\r\n"
      "\x8D\x80\x96\xDA\x82\xF0\x8C\xB8\x82\xE7\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x81"
      "A\x82\xE0\x82\xA4\x88\xEA\x93x\x8C\x9F\x8D\xF5\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
      "B";

// Open `address`, then empty the web-search list. `selectGoogle`: put the search-kind selector on Google
// first (the prompt's OK does so).
struct OpenAddress
{
    std::string address;
    bool selectGoogle = false;
    bool operator==(const OpenAddress &) const = default;
};

// Show EnglishOnlyPrompt with OK and Cancel, then act on answerEnglishOnlyPrompt.
struct PromptFirst
{
    std::string googleAddress; // what OK opens: the same joined query, sent to Google
    bool operator==(const PromptFirst &) const = default;
};

using WebSearchAction = std::variant<OpenAddress, PromptFirst>;

WebSearchAction planWebSearch(
    std::span<const std::string> items, QueryForm form, SearchKind kind, std::string_view pubMedPeriod);

enum class PromptAnswer { Ok, Cancel };
// OK: open the Google address with the selector moved to Google. Cancel: nothing is launched and the
// web-search list keeps its items.
std::optional<OpenAddress> answerEnglishOnlyPrompt(const PromptFirst &prompt, PromptAnswer answer);

} // namespace ostrel::websearch
