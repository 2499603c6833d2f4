#include "store/encoding.h"

#include "store/loadreport.h"
#include "store/utf8check.h"

namespace ostrel::store {

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";

// The text before its first U+001A, where the readers stop: what follows is never read, so it is neither
// converted nor counted. UTF-8 has the byte 0x1A in no other character; in UTF-16 the byte is looked for
// by memchr and then taken only as a whole unit.
std::string_view beforeEndOfText(std::string_view text, cp932::UnicodeForm form, std::size_t from)
{
    if (form == cp932::UnicodeForm::Utf8)
        return text.substr(0, text.find('\x1A', from));
    const std::size_t low = form == cp932::UnicodeForm::Utf16Le ? 0 : 1;
    for (std::size_t at = text.find('\x1A', from); at != std::string_view::npos;
         at = text.find('\x1A', at + 1)) {
        const std::size_t unit = at - (at % 2);
        if (at % 2 == low && unit + 1 < text.size() && text[unit + 1 - low] == '\0')
            return text.substr(0, unit);
    }
    return text;
}

void addPlaces(std::vector<cp932::ConversionNotes::Place> &into,
    const std::vector<cp932::ConversionNotes::Place> &piece, std::size_t linesBefore)
{
    for (const cp932::ConversionNotes::Place &place : piece) {
        if (into.size() >= cp932::ConversionNotes::KeptPlaces)
            return;
        into.push_back({ place.line + linesBefore, place.character, place.malformed });
    }
}

} // namespace

std::string_view encodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Cp932:
        break;
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Utf8WithBom:
        return "UTF-8 with BOM";
    case TextEncoding::Utf16Le:
        return "UTF-16LE";
    case TextEncoding::Utf16Be:
        return "UTF-16BE";
    }
    return "CP932";
}

std::optional<TextEncoding> encodingByMark(std::string_view bytes)
{
    // Neither 0xFF nor 0xFE is a byte of CP932 text, and CP932 has no character EF BB BF.
    if (bytes.starts_with(Utf8Mark))
        return TextEncoding::Utf8WithBom;
    if (bytes.starts_with(Utf16LeMark))
        return TextEncoding::Utf16Le;
    if (bytes.starts_with(Utf16BeMark))
        return TextEncoding::Utf16Be;
    return std::nullopt;
}

TextEncoding detectEncoding(std::string_view bytes)
{
    if (const std::optional<TextEncoding> marked = encodingByMark(bytes))
        return *marked;
    const Utf8Scan scan = scanUtf8(bytes);
    return scan.valid && !scan.ascii ? TextEncoding::Utf8 : TextEncoding::Cp932;
}

cp932::UnicodeForm unicodeForm(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16Le:
        return cp932::UnicodeForm::Utf16Le;
    case TextEncoding::Utf16Be:
        return cp932::UnicodeForm::Utf16Be;
    case TextEncoding::Cp932:
    case TextEncoding::Utf8:
    case TextEncoding::Utf8WithBom:
        break;
    }
    return cp932::UnicodeForm::Utf8;
}

std::string_view unicodeText(std::string_view bytes, TextEncoding encoding, std::size_t firstSubstitute)
{
    const std::size_t mark = bytes.size();
    switch (encoding) {
    case TextEncoding::Cp932:
    case TextEncoding::Utf8:
        break;
    case TextEncoding::Utf8WithBom:
        bytes.remove_prefix(Utf8Mark.size());
        break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
        bytes.remove_prefix(Utf16LeMark.size());
        break;
    }
    const std::size_t markSize = mark - bytes.size();
    return beforeEndOfText(
        bytes, unicodeForm(encoding), firstSubstitute > markSize ? firstSubstitute - markSize : 0);
}

void addPieceNotes(cp932::ConversionNotes &into, const cp932::ConversionNotes &piece, std::size_t linesBefore)
{
    into.mapped += piece.mapped;
    into.replaced += piece.replaced;
    addPlaces(into.firstMapped, piece.firstMapped, linesBefore);
    addPlaces(into.firstReplaced, piece.firstReplaced, linesBefore);
}

TextConversion toStoreText(std::string &bytes)
{
    TextConversion conversion;
    conversion.encoding = detectEncoding(bytes);
    if (conversion.encoding == TextEncoding::Cp932)
        return conversion;
    const std::string_view text = unicodeText(bytes, conversion.encoding);
    // CP932 takes no more bytes than UTF-8 or UTF-16 but for a few mappings; the converter writes a chunk
    // of characters at a time with room for their longest forms, which the slack spares a copy for.
    std::string converted;
    converted.reserve(text.size() + 65536);
    cp932::appendFromUnicode(
        converted, text, unicodeForm(conversion.encoding), cp932::MissingMark, &conversion.notes);
    bytes.swap(converted);
    return conversion;
}

std::string replacedCharactersMessage(std::size_t replaced, std::string_view programFolder)
{
    const std::string count = std::to_string(replaced);
    return cp932::fromUtf8("辞書ファイルに Shift_JIS（CP932）にない文字が " + count
               + " 文字あったため、〓 に置き換えて読み込みました。\n")
        + cp932::fromUtf8("置き換えた文字とその場所は ostrel-inspect dump ")
        + cp932::nameToStoreText(programFolder) + cp932::fromUtf8(" で確かめられます。");
}

void LoadReport::addText(const std::string &path, TextConversion text, bool readBefore)
{
    if (text.encoding != TextEncoding::Cp932 && !readBefore)
        unicodeFiles.push_back({ path, std::move(text) });
}

std::size_t LoadReport::mappedCharacters() const
{
    std::size_t n = 0;
    for (const UnicodeFile &file : unicodeFiles)
        n += file.text.notes.mapped;
    return n;
}

std::size_t LoadReport::replacedCharacters() const
{
    std::size_t n = 0;
    for (const UnicodeFile &file : unicodeFiles)
        n += file.text.notes.replaced;
    return n;
}

} // namespace ostrel::store
