/*
 * Checks how CP932 text is folded to a common form, so that spellings differing in kana kind,
 * width, letter case, marks or kanji form compare equal. Cases written in UTF-8 are converted,
 * folded through a Folding made of options and a table of kanji variants, and converted back;
 * where the bytes themselves matter they are written and compared directly. The same path shows
 * what the tables hold: the one built in, and one read from a program folder, whose lines take
 * precedence over it.
 */
#include "lookup/folding.h"

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "foldingtext.h"
#include "lookup/kanjivariants.h"
#include "store/cp932.h"
#include "tempfolder.h"
#include "testtext.h"

using ostrel::cp932::toUtf8;
using ostrel::lookup::Folding;
using ostrel::lookup::FoldOptions;
using ostrel::lookup::foldOptionsFromList;
using ostrel::lookup::foldText;
using ostrel::lookup::KanjiVariants;
using ostrel::lookup::loadKanjiVariants;
using ostrel::testing::All;
using ostrel::testing::Case;
using ostrel::testing::Kana;
using ostrel::testing::Kanji;
using ostrel::testing::Marks;
using ostrel::testing::optionsOf;
using ostrel::testing::shipped;
using ostrel::testing::sjis;
using ostrel::testing::TempFolder;
using ostrel::testing::Width;

namespace {

// Folds UTF-8 test text and gives the result as UTF-8.
std::string fold(std::string_view utf8, const FoldOptions &options, const KanjiVariants &variants = shipped())
{
    return toUtf8(foldText(sjis(utf8), Folding(options, variants)));
}

// Opened in binary so that line ends reach the comparison as they stand. A file that cannot be
// opened gives an empty string, not an error.
std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

TEST(FoldText, EachOptionAloneAndTogether)
{
    // Width makes － and '-' the same and marks makes － and ー the same, so with both on all three
    // have to meet in one form: hence COVIDー19, whereas marks alone leaves A-1 as it is.
    const struct
    {
        const char *name;
        FoldOptions options;
        const char *text;
        const char *folded;
    } cases[] = {
        { "hiragana become katakana", Kana, "かてーてる", "カテーテル" },
        { "small kana stay small", Kana, "ぁっゃゎ", "ァッャヮ" },
        { "ゔ, written う゛ in CP932, is ヴ", Kana, "う゛ぃるす", "ヴィルス" },
        { "katakana and kanji are kept", Kana, "カテ心", "カテ心" },
        { "kana alone composes no other voiced mark", Kana, "か゛", "カ゛" },
        { "half-width katakana become full width", Width, "ｶﾃｰﾃﾙ", "カテーテル" },
        { "half-width voiced kana are composed", Width, "ｶﾞｰｾﾞﾊﾟｳﾞ", "ガーゼパヴ" },
        { "a full-width kana with a mark composes too", Width, "カ゛ハ゜", "ガパ" },
        { "a mark that composes with nothing is full width", Width, "ﾜﾞaﾞ", "ワ゛a゛" },
        { "full-width letters, digits and signs become ASCII", Width, "ＣＲＰ１２ａ＋（）", "CRP12a+()" },
        { "the ideographic space, the tilde and the yen sign", Width, "　\uFF5E￥", " ~￥" },
        { "width keeps the case and the kana", Width, "Ａａかカ", "Aaかカ" },
        { "letters become upper case", Case, "crp Na", "CRP NA" },
        { "full-width letters stay full width", Case, "ｃｒｐ", "ＣＲＰ" },
        { "Greek letters are not folded", Case, "αβ", "αβ" },
        { "the long-vowel lookalikes become ー", Marks, "カテ－テ‐ル─", "カテーテールー" },
        { "an ASCII hyphen is kept without width", Marks, "A-1", "A-1" },
        { "々 repeats the kanji before it", Marks, "人々佐々木", "人人佐佐木" },
        { "々 after no kanji is kept", Marks, "々あ々", "々あ々" },
        { "ゝ and ゞ repeat the kana before them", Marks, "いすゞこゝろ", "いすずこころ" },
        { "old kanji become new", Kanji, "醫學體", "医学体" },
        { "a medical variant", Kanji, "膣頚", "腟頸" },
        { "everything at once", All, "ｶﾃｰﾃﾙ かてーてる crp ＣＲＰ 醫學 人々",
            "カテーテル カテーテル CRP CRP 医学 人人" },
        { "with width and marks, '-' and － are ー too", All, "COVID-19 Na－K", "COVIDー19 NAーK" },
        { "a kana and its iteration mark, all on", All, "いすゞ", "イスズ" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(fold(c.text, c.options), c.folded) << c.name;
}

TEST(FoldText, AKanjiEncodedTwiceIsOneWithKanjiOn)
{
    // 纊 is both 0xED 0x40 (NEC's selection of the IBM extensions) and 0xFA 0x5C (IBM's own).
    const std::string nec = "\xED\x40", ibm = "\xFA\x5C";
    // Both codes are written as bytes because text converted from UTF-8 comes out with one code
    // for 纊. Only equality is asked for, so either code may be the folded form.
    EXPECT_EQ(foldText(nec, Folding(Kanji, shipped())), foldText(ibm, Folding(Kanji, shipped())));
    // Without the option they stay apart.
    const Folding others({ true, true, true, true, false }, shipped());
    EXPECT_NE(foldText(nec, others), foldText(ibm, others));
}

TEST(FoldText, SecondBytesAreNeverFoldedAsASCII)
{
    // ソ (0x83 0x5C), 表 (0x95 0x5C), ア (0x83 0x41) and Ｂ (0x82 0x61) end in bytes that are ASCII
    // characters on their own; folding reads them as the characters they belong to.
    const std::string text = sjis("ソ表アＢ");
    // Upper-casing byte by byte would turn the 0x61 that ends Ｂ into 0x41 and so break the
    // character.
    EXPECT_EQ(foldText(text, Folding(Case, shipped())), sjis("ソ表アＢ"));
    // Ｂ folds as a whole to a single byte, so the eight bytes become seven while the other three
    // characters keep both of theirs.
    EXPECT_EQ(foldText(text, Folding(Width, shipped())), sjis("ソ表ア") + "B");
}

TEST(FoldText, OffIsTheIdentityAndOnIsIdempotent)
{
    // Random bytes, lone lead bytes and invalid pairs included, and random text of the characters the
    // options fold; every set of options.
    std::mt19937 random(3);
    // Pieces can join: the lone 0x83 takes the first byte of whatever follows as its second, so
    // "\x83" and "a" together are read as one double-byte character, and the 'a' must then be left
    // alone.
    const std::string pieces[]
        = { sjis("か"), sjis("ｶ"), "\xDE", sjis("゛"), sjis("々"), sjis("ゞ"), sjis("人"), sjis("醫"),
              sjis("－"), "-", "a", sjis("ａ"), sjis("ソ"), "\x83", "\x81\x20", sjis("ウ"), sjis("う") };
    std::uniform_int_distribution<int> byte(0, 255), length(0, 12), piece(0, std::size(pieces) - 1);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += round % 2 ? std::string(1, static_cast<char>(byte(random))) : pieces[piece(random)];
        EXPECT_EQ(foldText(text, Folding()), text);
        const int bits = round % 32;
        const FoldOptions options = optionsOf(bits);
        const Folding folding(options, shipped());
        const std::string once = foldText(text, folding);
        // A second pass changes something only if the first left a foldable sequence behind, such
        // as a kana turned full width whose sound mark was not yet composed. This catches steps
        // applied in the wrong order.
        EXPECT_EQ(foldText(once, folding), once) << "options " << bits;
    }
}

TEST(FoldOptionsFromList, NamesInAnyOrder)
{
    // An empty list is valid and gives a value with nothing on, unlike the rejected lists below,
    // which give no value at all.
    EXPECT_EQ(foldOptionsFromList(""), FoldOptions {});
    EXPECT_EQ(foldOptionsFromList("kana,width,case,marks,kanji"), All);
    EXPECT_EQ(foldOptionsFromList("kanji,kana"), (FoldOptions { .kana = true, .kanji = true }));
    EXPECT_EQ(foldOptionsFromList("case"), Case);
    // Names match in their exact case, and one unknown name rejects the whole list, the valid
    // "kana" included.
    EXPECT_FALSE(foldOptionsFromList("kana,Width"));
    // The trailing comma leaves an empty name, which is refused even though a wholly empty list is
    // accepted.
    EXPECT_FALSE(foldOptionsFromList("kana,"));
    EXPECT_FALSE(foldOptionsFromList("all"));
}

TEST(KanjiVariants, ShippedTableIsTheSampleFileAndHoldsTheJoyoForms)
{
    // One file: the sample copied beside the program is the table built in.
    const std::string text = fileText(OSTREL_SOURCE_DIR "/sample/kanji_variants.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text, ostrel::lookup::shippedKanjiVariantsText());

    // The section of the Jōyō list's old forms has a line for each of its 364 kanji, each line a new
    // form followed by old forms that differ from it.
    std::size_t joyoLines = 0, oldForms = 0;
    bool inJoyo = false;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        const std::string_view line = std::string_view(text).substr(from, end - from);
        from = end + 1;
        // Each '#' line decides anew whether the lines after it count: one naming 常用漢字表 opens the
        // section and any other closes it. A plain comment put inside the section would therefore
        // end it early and lower both counts.
        if (line.starts_with("#")) {
            inJoyo = line.find("常用漢字表") != std::string_view::npos;
            continue;
        }
        if (!inJoyo || line.empty())
            continue;
        ++joyoLines;
        const std::string first = std::string(line.substr(0, line.find(' ')));
        // Here at is the space before an old form. In a line such as "弁 辨 瓣 辯", with three bytes
        // to a kanji, the spaces are at 3, 7 and 11, giving three forms. For the last one find
        // returns npos, and substr cuts the oversized length to the end of the line.
        for (std::size_t at = line.find(' '); at != std::string_view::npos; at = line.find(' ', at + 1)) {
            const std::string_view old = line.substr(at + 1, line.find(' ', at + 1) - at - 1);
            EXPECT_NE(old, first) << line;
            ++oldForms;
        }
    }
    EXPECT_EQ(joyoLines, 364u);
    // One old form for each of the 364 lines, two more for 弁 and one more for 逸 make 367.
    EXPECT_EQ(oldForms, 367u); // 弁 has three, 逸 two that CP932 and Unicode tell apart

    // The old forms that CP932 has fold to the new ones, the medical variants too.
    const Folding folding(Kanji, shipped());
    // The two escaped characters are compatibility ideographs. Unicode normalisation would replace
    // them with 朗 and 神 themselves, and their pairs would then test nothing, so they are not
    // written literally.
    const char *pairs[][2] = { { "醫", "医" }, { "體", "体" }, { "躰", "体" }, { "學", "学" }, { "國", "国" },
        { "藥", "薬" }, { "齒", "歯" }, { "腦", "脳" }, { "臟", "臓" }, { "髓", "髄" }, { "證", "証" },
        { "氣", "気" }, { "經", "経" }, { "驗", "験" }, { "變", "変" }, { "發", "発" }, { "圖", "図" },
        { "辨", "弁" }, { "瓣", "弁" }, { "辯", "弁" }, { "龜", "亀" }, { "廣", "広" }, { "濱", "浜" },
        { "\uF929", "朗" }, { "\uFA19", "神" }, { "膣", "腟" }, { "欝", "鬱" }, { "彎", "弯" },
        { "痲", "麻" } };
    for (const auto &[old, form] : pairs)
        EXPECT_EQ(toUtf8(foldText(sjis(old), folding)), form) << old;
    // A floor, not an exact number, so variants added outside the Jōyō section do not break it.
    EXPECT_GE(shipped().variantCount(), 320u);
}

TEST(KanjiVariants, ProgramFolderTableComesFirstAndExtends)
{
    // The first character of a line is the form its class folds to, which is why "醫 医" reverses
    // the shipped direction. In the second case the '#' line mentions 醫, and 醫 still folding to 医
    // shows that the line is not read as a class.
    const struct
    {
        const char *name;
        std::string file;
        std::vector<std::pair<const char *, const char *>> folds;
    } cases[] = {
        { "no file: the shipped table", "", { { "醫", "医" }, { "髙", "高" } } },
        { "a new class in UTF-8", "# 注釈 醫 X\n檜 桧\n", { { "桧", "檜" }, { "醫", "医" } } },
        { "the same in CP932, with CR LF and a tab", sjis("檜\t桧\r\n"), { { "桧", "檜" } } },
        { "the user's form wins in a class shared with the shipped table", "醫 医\n",
            { { "医", "醫" }, { "醫", "醫" } } },
        { "characters written together, a class of three", "嘘噓虚\n", { { "虚", "嘘" } } },
        { "a line of one character and characters CP932 lacks change nothing", "咳\n𠮟 叱\n",
            { { "叱", "叱" }, { "咳", "咳" } } },
    };
    for (const auto &c : cases) {
        TempFolder folder;
        // An empty text means that no file is written, so the loader meets a folder without a
        // table.
        if (!c.file.empty())
            folder.write("kanji_variants.txt", c.file);
        const Folding folding(Kanji, loadKanjiVariants(folder.path()));
        for (const auto &[from, to] : c.folds)
            EXPECT_EQ(toUtf8(foldText(sjis(from), folding)), to) << c.name << ": " << from;
    }
}

// Opening a FIFO for reading normally blocks until something opens it for writing, which nothing
// here does, so a plain open would hang the test rather than fail it. The shipped table must still
// apply.
TEST(KanjiVariants, AFifoInPlaceOfTheFileIsNotWaitedOn)
{
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "kanji_variants.txt").c_str(), 0600), 0);
    const Folding folding(Kanji, loadKanjiVariants(folder.path()));
    EXPECT_EQ(toUtf8(foldText(sjis("醫"), folding)), "医");
}
