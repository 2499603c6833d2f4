#pragma once
// The encodings of dictionary files, told apart before a file is read, and the text of a UTF-8 or UTF-16
// file turned into the CP932 the readers read.
//
// Contract:
// - A file is told by its first bytes, then by its whole content: a UTF-8 byte-order mark means UTF-8, a
//   UTF-16LE or UTF-16BE mark UTF-16 (the mark is not part of the text); otherwise a file that is wholly
//   well-formed UTF-8 and holds a byte of 0x80 or more is UTF-8; anything else is CP932. So a file of
//   ASCII alone, an empty file and every CP932 file are CP932, and their bytes are read as they are.
//   (CP932 text is practically never well-formed UTF-8, while UTF-8 text often decodes as CP932 without an
//   error: the order is what tells them apart.)
// - A UTF-8 or UTF-16 text is converted as cp932::appendFromUnicode does, a character neither CP932 nor the
//   mapping table has becoming 〓, and only up to its first U+001A: as in a CP932 file, Ctrl+Z ends the text
//   and nothing after it is read. Lines and places are those of the text the readers then read.

#include "store/cp932.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::store {

enum class TextEncoding { Cp932, Utf8, Utf8WithBom, Utf16Le, Utf16Be };

// "CP932", "UTF-8", "UTF-8 with BOM", "UTF-16LE", "UTF-16BE".
std::string_view encodingName(TextEncoding encoding);

TextEncoding detectEncoding(std::string_view bytes);

// The encoding that the byte-order mark `bytes` begin with tells; none when they begin with none (the
// whole text then tells, as detectEncoding does).
std::optional<TextEncoding> encodingByMark(std::string_view bytes);

// For a file converted in pieces (a large file, read by several loaders): of `bytes` in `encoding` (not
// Cp932), the part that is converted, after the mark and before the first U+001A, where `bytes` hold no
// byte 0x1A before `firstSubstitute` (the search starts there); and its form.
std::string_view unicodeText(std::string_view bytes, TextEncoding encoding, std::size_t firstSubstitute = 0);
cp932::UnicodeForm unicodeForm(TextEncoding encoding);
// Adds the notes of a piece of a text, which begins after `linesBefore` line feeds, to those of the
// pieces before it: as if the text had been converted in one go, when the pieces are added in order and
// each ends at a line feed (or the text's end).
void addPieceNotes(
    cp932::ConversionNotes &into, const cp932::ConversionNotes &piece, std::size_t linesBefore);

struct TextConversion
{
    TextEncoding encoding = TextEncoding::Cp932;
    cp932::ConversionNotes notes; // empty for CP932
};

// Makes `bytes`, a dictionary file as read, the text its readers read: a CP932 file is left as it is, a
// UTF-8 or UTF-16 one replaced by its CP932 conversion.
TextConversion toStoreText(std::string &bytes);

// The window's message (CP932) when `replaced` characters of the dictionary files of `programFolder`
// (on-disk bytes) became 〓.
std::string replacedCharactersMessage(std::size_t replaced, std::string_view programFolder);

} // namespace ostrel::store
