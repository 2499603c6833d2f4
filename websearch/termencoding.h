#pragma once
// Percent-encoding of one web-search item for a query address.
//
// Contract:
// - The item is CP932 bytes; the result is ASCII, ready to go between the query head and tail of an address.
// - Two forms exist. The UTF-8 form converts the item to Unicode and writes the UTF-8 bytes of every
//   character other than letters, digits and ' ( ) * + , - . / as "%XX" (upper-case hex; ! " # $ % & as
//   %21 to %26); space, LF, VT, FF and the ideographic space U+3000 become "+". The Shift_JIS form works on
//   the bytes themselves: ASCII letters and digits stay (also as the second byte of a double-byte
//   character), a space becomes "+", every other byte "%xx" (lower-case hex).
// - A "+" in an item stays as it is in the UTF-8 form, so the search service reads it as a space.
// - Every item is encoded whole, however long. An empty item gives an empty text. A byte CP932 does not
//   define (or a lone lead byte at the end) is written as U+FFFD in the UTF-8 form.
// - Ostrel builds the UTF-8 form (PlatformQueryForm); the Shift_JIS form stays for systems and services
//   that still want it, and for ostrel-inspect.

#include <string>
#include <string_view>

namespace ostrel::websearch {

enum class QueryForm { Utf8, ShiftJis };

// Every system Ostrel runs on reads UTF-8 addresses, so the UTF-8 form is the one launched.
constexpr QueryForm PlatformQueryForm = QueryForm::Utf8;

std::string EncodeTermUtf8(std::string_view item);
std::string EncodeTermShiftJis(std::string_view item);
std::string encodeTerm(std::string_view item, QueryForm form);

} // namespace ostrel::websearch
