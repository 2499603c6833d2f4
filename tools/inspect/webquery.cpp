/*
 * Turns command words into a web-search plan and prints the address it holds, launching nothing.
 * The leading words are checked in order, and the first bad one ends the run through fail before
 * anything is written to out. The remaining words become CP932 items, and the variant that
 * planWebSearch returns decides which lines are printed.
 */
#include "tools/inspect/webquery.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>
#include <variant>

#include "store/cp932.h"
#include "websearch/webquery.h"

namespace ostrel::inspect {

namespace {

using websearch::QueryForm;
using websearch::SearchKind;

std::optional<QueryForm> parseForm(std::string_view text)
{
    if (text == "utf8")
        return QueryForm::Utf8;
    if (text == "sjis")
        return QueryForm::ShiftJis;
    return std::nullopt;
}

std::optional<SearchKind> parseKind(std::string_view text)
{
    if (text == "google")
        return SearchKind::Google;
    if (text == "pubmed")
        return SearchKind::PubMed;
    return std::nullopt;
}

// Only the values the period selector can produce: anything else is a typing slip worth reporting.
bool isPeriodValue(std::string_view text)
{
    // The match is exact and on the value, not the label: "1+Year" passes, "1+year" and "1 Year"
    // do not.
    return std::any_of(websearch::PubMedPeriods.begin(), websearch::PubMedPeriods.end(),
        [text](const websearch::PubMedPeriod &period) { return period.value == text; });
}

int fail(std::string_view reason)
{
    std::cerr << "webquery: " << reason << '\n';
    return 2;
}

} // namespace

int webQuery(const std::vector<std::string> &args, bool raw, std::ostream &out)
{
    // Must come first: the indexing of args[0] to args[2] and the begin() + 3 below rely on it.
    if (args.size() < 3)
        return fail("expected FORM KIND PERIOD ITEM...");
    const auto form = parseForm(args[0]);
    if (!form)
        return fail("FORM must be utf8 or sjis");
    const auto kind = parseKind(args[1]);
    if (!kind)
        return fail("KIND must be google or pubmed");
    // Checked for google too, although only a PubMed address uses the period.
    if (!isPeriodValue(args[2]))
        return fail("PERIOD must be a relpubdate value such as No+Limit or 1+Year");

    std::vector<std::string> items(args.begin() + 3, args.end());
    if (!raw)
        std::transform(items.begin(), items.end(), items.begin(),
            [](const std::string &item) { return cp932::fromUtf8(item); });

    // Addresses are plain ASCII (every other byte is percent-encoded), so both output forms print
    // them as they are.
    const auto action = websearch::planWebSearch(items, *form, *kind, args[2]);
    // Arises only for pubmed: 心 in utf8 form encodes as "%E5%BF%83", and the E after the first "%"
    // marks it as not English.
    if (const auto *prompt = std::get_if<websearch::PromptFirst>(&action)) {
        out << "prompt\n";
        // Only Cancel gives nullopt, so onOk is dereferenced without a test.
        const auto onOk = websearch::answerEnglishOnlyPrompt(*prompt, websearch::PromptAnswer::Ok);
        out << "address\t" << onOk->address << '\n';
        return 0;
    }
    // With PromptFirst handled above, OpenAddress is the one alternative left; a third would make
    // std::get throw.
    out << "address\t" << std::get<websearch::OpenAddress>(action).address << '\n';
    return 0;
}

} // namespace ostrel::inspect
