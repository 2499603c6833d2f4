#pragma once
// What the tests of the search options share: each option alone and all five together, every subset
// by its bits (in the order of the settings window's check boxes), and the kanji table Ostrel ships.

#include "lookup/folding.h"
#include "lookup/kanjivariants.h"

namespace ostrel::testing {

inline const lookup::FoldOptions Kana { .kana = true };
inline const lookup::FoldOptions Width { .width = true };
inline const lookup::FoldOptions Case { .letterCase = true };
inline const lookup::FoldOptions Marks { .marks = true };
inline const lookup::FoldOptions Kanji { .kanji = true };
inline const lookup::FoldOptions All { true, true, true, true, true };

// Bit 0 kana, 1 width, 2 case, 3 marks, 4 kanji: 0 to 31 names every subset.
inline lookup::FoldOptions optionsOf(int bits)
{
    return { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0 };
}

inline lookup::KanjiVariants shipped()
{
    lookup::KanjiVariants variants;
    variants.addTable(lookup::shippedKanjiVariantsText());
    return variants;
}

} // namespace ostrel::testing
