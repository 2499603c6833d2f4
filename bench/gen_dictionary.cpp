// gen_dictionary: writes a large synthetic program folder (dic, dic_ext, auto_link, manual_link) for the
// load and search benchmarks.
//
//   gen_dictionary [--small-files] OUTDIR ENTRIES [SEED]
//
// - The same ENTRIES and SEED always give the same bytes. The generator carries its own random stream and
//   shuffle, because the standard distributions and std::shuffle may differ between library versions.
// - Dictionary text is CP932 with CRLF line ends; file and folder names are UTF-8 (ASCII or Japanese).
// - Size: about 150 bytes per entry. About 40% of the entries are comma lines, 40% tab list lines and 5%
//   table rows; the text-content files (one entry each, several KB of prose) carry about 15% of the bytes.
//   Giving text contents 15% of the entries instead would mean one file per 7 entries (150,000 files for a
//   million entries), which no real dictionary folder looks like.
// - About a fifth of the entries reuse a title issued elsewhere, 2 to 4 copies of a title at most, so the
//   uniqueness step of the loader sees realistic collisions.
// - --small-files makes the lists and tables a tenth as long (a million entries in about 26,000 files),
//   as a dictionary kept as many small files is.
// - OUTDIR must not hold a dic or dic_ext folder yet, so that a run never mixes with an older tree.
// Exit status: 0 on success, 1 when a file cannot be written, 2 on bad arguments.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t BytesPerEntry = 150;
constexpr std::uint64_t TextSharePercent = 15; // of all bytes
constexpr std::uint64_t TextFileMinBytes = 2000;
constexpr std::uint64_t TextFileMaxBytes = 10000;
constexpr std::uint64_t LinesPerListFileMin = 200;
constexpr std::uint64_t LinesPerListFileMax = 600;
constexpr std::uint64_t RowsPerTableMin = 500;
constexpr std::uint64_t RowsPerTableMax = 1500;
constexpr int RepeatPercent = 20;
// A fresh title that seeds repeats gets 1-3 more copies (2 on average); 0.8 fresh * 1/8 * 2 = 0.2 per entry
// refills the pool about as fast as RepeatPercent drains it.
constexpr int RepeatSeedPercent = 13;
constexpr std::size_t AutoLinkFiles = 2000;

// CP932 vocabulary, written as escapes so the source stays UTF-8 while the output is CP932. Several words
// hold a second byte 0x5C (表, 能, ソ), which a reader that is not character-aware takes for a backslash.
constexpr std::string_view JapaneseWords[] = {
    "\x8A\xB3\x8E\xD2", // 患者
    "\x8E\xA1\x97\xC3", // 治療
    "\x93\x8A\x97\x5E", // 投与
    "\x8F\xC7\x8F\xF3", // 症状
    "\x90\x66\x92\x66", // 診断
    "\x8C\x9F\x8D\xB8", // 検査
    "\x8F\x8A\x8C\xA9", // 所見
    "\x8D\x87\x95\xB9\x8F\xC7", // 合併症
    "\x95\x9B\x8D\xEC\x97\x70", // 副作用
    "\x96\x9D\x90\xAB", // 慢性
    "\x8B\x7D\x90\xAB", // 急性
    "\x89\x8A\x8F\xC7", // 炎症
    "\x8A\xB4\x90\xF5", // 感染
    "\x8C\x8C\x88\xB3", // 血圧
    "\x8C\x8C\x93\x9C", // 血糖
    "\x90\x53\x91\x9F", // 心臓
    "\x94\x78", // 肺
    "\x8A\xCC\x91\x9F", // 肝臓
    "\x90\x74\x91\x9F", // 腎臓
    "\x94\x5D", // 脳
    "\x8C\x8C\x8A\xC7", // 血管
    "\x8C\x6F\x89\xDF", // 経過
    "\x97\x5C\x8C\xE3", // 予後
    "\x8F\x64\x8F\xC7", // 重症
    "\x89\xFC\x91\x50", // 改善
    "\x88\xAB\x89\xBB", // 悪化
    "\x94\xAD\x94\x4D", // 発熱
    "\xE1\x75\x92\xC9", // 疼痛
    "\x95\x82\x8E\xEE", // 浮腫
    "\x8F\x6F\x8C\x8C", // 出血
    "\x95\x6E\x8C\x8C", // 貧血
    "\x92\xE1\x89\xBA", // 低下
    "\x8F\xE3\x8F\xB8", // 上昇
    "\x8B\xD6\x8A\xF5", // 禁忌
    "\x97\x70\x97\xCA", // 用量
    "\x93\xE0\x95\x9E", // 内服
    "\x93\x5F\x93\x48", // 点滴
    "\x93\xFC\x89\x40", // 入院
    "\x8E\xE8\x8F\x70", // 手術
    "\x8D\xC4\x94\xAD", // 再発
    "\x97\x5C\x96\x68", // 予防
    "\x8C\xB4\x88\xF6", // 原因
    "\x8D\x82\x97\xEE\x8E\xD2", // 高齢者
    "\x8F\xAC\x8E\x99", // 小児
    "\x90\x74\x8B\x40\x94\x5C", // 腎機能
    "\x8A\xCC\x8B\x40\x94\x5C", // 肝機能
    "\x90\x53\x95\x73\x91\x53", // 心不全
    "\x95\x73\x90\xAE\x96\xAC", // 不整脈
    "\x8C\xC4\x8B\x7A\x8D\xA2\x93\xEF", // 呼吸困難
    "\x88\xD3\x8E\xAF\x8F\xE1\x8A\x51", // 意識障害
    "\x8C\x8C\x90\xF0", // 血栓
    "\x8D\x52\x8B\xDB\x96\xF2", // 抗菌薬
    "\x97\x98\x94\x41\x96\xF2", // 利尿薬
    "\x83\x58\x83\x65\x83\x8D\x83\x43\x83\x68", // ステロイド
    "\x83\x43\x83\x93\x83\x58\x83\x8A\x83\x93", // インスリン
    "\x83\x4A\x83\x65\x81\x5B\x83\x65\x83\x8B", // カテーテル
    "\x83\x47\x83\x52\x81\x5B", // エコー
    "\x83\x4B\x83\x43\x83\x68\x83\x89\x83\x43\x83\x93", // ガイドライン
    "\x83\x8A\x83\x58\x83\x4E", // リスク
    "\x95\x5D\x89\xBF", // 評価
    "\x8B\x40\x94\x5C", // 機能
    "\x95\x5C\x94\xE7", // 表皮
    "\x83\x5C\x83\x7D\x83\x67\x83\x58\x83\x5E\x83\x60\x83\x93", // ソマトスタチン
    "\x91\xA2\x89\x65", // 造影
    "\x95\x61\x95\xCF", // 病変
    "\x8D\xD7\x96\x45", // 細胞
    "\x96\xC6\x89\x75", // 免疫
    "\x88\xE2\x93\x60\x8E\x71", // 遺伝子
    "\x97\x7A\x90\xAB", // 陽性
    "\x89\x41\x90\xAB", // 陰性
    "\x90\xB6\x8A\x88\x8F\x4B\x8A\xB5", // 生活習慣
};
constexpr std::string_view Particles[] = {
    "\x82\xCC", // の
    "\x82\xCD", // は
    "\x82\xF0", // を
    "\x82\xC9", // に
    "\x82\xAA", // が
    "\x82\xC5", // で
    "\x82\xC6", // と
    "\x82\xE2", // や
    "\x82\xA9\x82\xE7", // から
    "\x82\xC9\x82\xE6\x82\xE8", // により
    "\x82\xC6\x82\xB5\x82\xC4", // として
    "\x82\xC5\x82\xCD", // では
    "\x82\xDC\x82\xBD\x82\xCD", // または
};
constexpr std::string_view Endings[] = {
    "\x82\xF0\x8D\x73\x82\xA4", // を行う
    "\x82\xC5\x82\xA0\x82\xE9", // である
    "\x82\xAA\x82\xA0\x82\xE9", // がある
    "\x82\xC9\x92\x8D\x88\xD3\x82\xB7\x82\xE9", // に注意する
    "\x82\xF0\x94\x46\x82\xDF\x82\xE9", // を認める
    "\x82\xAA\x91\xBD\x82\xA2", // が多い
    "\x82\xF0\x97\x70\x82\xA2\x82\xE9", // を用いる
};
constexpr std::string_view TitleSuffixes[] = {
    "\x8F\xC7", // 症
    "\x95\x61", // 病
    "\x89\x8A", // 炎
    "\x8F\xC7\x8C\xF3\x8C\x51", // 症候群
    "\x96\xF2", // 薬
    "\x97\xC3\x96\x40", // 療法
    "\x8F\xE1\x8A\x51", // 障害
    "\x8E\xEE\xE1\x87", // 腫瘍
};
constexpr std::string_view ColumnNames[] = {
    "\x8A\xEE\x8F\x80\x92\x6C", // 基準値
    "\x92\x50\x88\xCA", // 単位
    "\x94\xF5\x8D\x6C", // 備考
    "\x97\x70\x97\xCA", // 用量
    "\x95\xAA\x97\xDE", // 分類
    "\x89\x70\x96\xBC", // 英名
    "\x93\x4B\x89\x9E", // 適応
    "\x92\x8D\x88\xD3", // 注意
};
constexpr std::string_view ItemColumn = "\x8D\x80\x96\xDA"; // 項目
constexpr std::string_view Touten = "\x81\x41"; // 、
constexpr std::string_view Kuten = "\x81\x42"; // 。
constexpr std::string_view AsciiWords[] = { "dose", "daily", "acute", "chronic", "syndrome", "therapy",
    "test", "positive", "negative", "level", "risk", "score", "grade", "type", "stage", "CRP", "eGFR",
    "HbA1c", "IgE", "CT", "MRI", "ECG", "BNP", "PCR", "ICU", "IV", "PO", "x-ray", "follow-up" };
constexpr std::string_view Units[] = { "mg", "mg/dL", "mL", "%", "mmHg", "U/L", "g/day", "pg/mL" };

// Folder names stay UTF-8 on disk; 能 and 表 again test the 0x5C second byte once converted to CP932.
constexpr std::string_view TopFolders[] = { "内科", "外科", "小児科", "産婦人科", "精神科", "皮膚科", "救急",
    "機能検査", "general", "pharmacology" };
constexpr std::string_view MidFolders[] = { "循環器", "呼吸器", "消化器", "腎臓", "神経", "内分泌", "血液",
    "感染症", "表在性病変", "ward-A", "ICU", "notes" };
constexpr std::string_view DeepFolders[] = { "不整脈", "弁膜症", "腫瘍", "小児例", "cases", "archive" };

// splitmix64: tiny, fast and the same stream on every platform.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The modulo bias is far below anything a benchmark notices.
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }
    bool percent(int p) { return next() % 100 < static_cast<std::uint64_t>(p); }
    template<std::size_t N> std::string_view pick(const std::string_view (&words)[N])
    {
        return words[next() % N];
    }

private:
    std::uint64_t m_state;
};

void appendByte(std::string &out, unsigned value)
{
    out += static_cast<char>(value);
}

// JIS level 1 kanji and the first rows of level 2. 0x9873-0x989E is the unassigned gap between the two
// levels.
void appendKanji(std::string &out, Random &rng, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned lead = 0, trail = 0;
        do {
            lead = static_cast<unsigned>(rng.between(0x88, 0x9F));
            trail = lead == 0x88 ? static_cast<unsigned>(rng.between(0x9F, 0xFC))
                                 : static_cast<unsigned>(rng.between(0x40, 0xFB));
            if (lead != 0x88 && trail >= 0x7F)
                ++trail; // 0x7F is never a second byte
        } while (lead == 0x98 && trail >= 0x73 && trail <= 0x9E);
        appendByte(out, lead);
        appendByte(out, trail);
    }
}

void appendKana(std::string &out, Random &rng, std::uint64_t count, bool katakana)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!katakana) {
            appendByte(out, 0x82);
            appendByte(out, static_cast<unsigned>(rng.between(0x9F, 0xF1)));
            continue;
        }
        auto trail = static_cast<unsigned>(rng.between(0x40, 0x95));
        appendByte(out, 0x83);
        appendByte(out, trail >= 0x7F ? trail + 1 : trail);
    }
}

void appendAbbreviation(std::string &out, Random &rng, std::uint64_t letters)
{
    for (std::uint64_t i = 0; i < letters; ++i)
        out += static_cast<char>('A' + rng.between(0, 25));
}

void appendNumber(std::string &out, Random &rng)
{
    out += std::to_string(rng.between(1, 400));
    if (rng.percent(30)) {
        out += '.';
        out += std::to_string(rng.between(0, 9));
    }
    out += rng.pick(Units);
}

void appendNoun(std::string &out, Random &rng)
{
    const auto roll = rng.between(0, 99);
    if (roll < 60)
        out += rng.pick(JapaneseWords);
    else if (roll < 75)
        appendKanji(out, rng, rng.between(2, 3));
    else if (roll < 84)
        appendKana(out, rng, rng.between(3, 6), true);
    else if (roll < 94)
        out += rng.pick(AsciiWords);
    else
        appendNumber(out, rng);
}

// Japanese-looking prose of at least `bytes` bytes (it overshoots by less than one phrase). ASCII commas
// only where the caller allows them: in the first field of a comma line they would start a new field.
void appendProse(std::string &out, Random &rng, std::size_t bytes, bool asciiCommas)
{
    const auto start = out.size();
    while (out.size() - start < bytes) {
        appendNoun(out, rng);
        const auto roll = rng.between(0, 99);
        if (asciiCommas && roll < 8) {
            out += ", ";
        } else if (roll < 25) {
            out += rng.pick(Endings);
            out += Kuten;
        } else if (roll < 35) {
            out += Touten;
        } else {
            out += rng.pick(Particles);
        }
    }
}

std::uint64_t hashBytes(std::string_view s)
{
    std::uint64_t h = 0xCBF29CE484222325ULL; // FNV-1a
    for (const char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    return h;
}

// Hands out titles: mostly fresh ones, and now and then a copy of a title issued earlier, drawn at random
// from a pool so that the copies land in other files.
class TitleSource
{
public:
    explicit TitleSource(Random &rng)
        : m_rng(rng)
    {
    }
    std::string next();
    std::uint64_t repeats() const { return m_repeats; }
    // Pure ASCII titles in issue order: safe to use as file names for auto_link.
    const std::vector<std::string> &asciiTitles() const { return m_ascii; }

private:
    std::string compose();
    std::string fresh();

    Random &m_rng;
    std::unordered_set<std::uint64_t> m_seen;
    std::vector<std::string> m_pool;
    std::vector<std::string> m_ascii;
    std::uint64_t m_repeats = 0;
};

std::string TitleSource::compose()
{
    std::string t;
    const auto roll = m_rng.between(0, 99);
    if (roll < 55) {
        if (m_rng.percent(50))
            t += m_rng.pick(JapaneseWords);
        else
            appendKanji(t, m_rng, m_rng.between(2, 4));
        if (m_rng.percent(40))
            appendKana(t, m_rng, m_rng.between(2, 5), true);
        if (m_rng.percent(50))
            t += m_rng.pick(TitleSuffixes);
    } else if (roll < 80) {
        appendAbbreviation(t, m_rng, m_rng.between(2, 5));
        if (m_rng.percent(50)) {
            t += m_rng.percent(50) ? "-" : "";
            t += std::to_string(m_rng.between(1, 99));
        }
    } else {
        appendAbbreviation(t, m_rng, m_rng.between(2, 4));
        appendKanji(t, m_rng, m_rng.between(1, 3));
        t += m_rng.pick(TitleSuffixes);
    }
    return t;
}

std::string TitleSource::fresh()
{
    std::string t = compose();
    // Short ASCII titles collide; after a few tries a counter guarantees progress.
    for (int tries = 0; !m_seen.insert(hashBytes(t)).second; ++tries)
        t = tries < 8 ? compose() : t + std::to_string(tries);
    if (std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        m_ascii.push_back(t);
    return t;
}

std::string TitleSource::next()
{
    if (!m_pool.empty() && m_rng.percent(RepeatPercent)) {
        const auto i = m_rng.next() % m_pool.size();
        std::swap(m_pool[i], m_pool.back());
        std::string t = std::move(m_pool.back());
        m_pool.pop_back();
        ++m_repeats;
        return t;
    }
    std::string t = fresh();
    if (m_rng.percent(RepeatSeedPercent))
        m_pool.insert(m_pool.end(), m_rng.between(1, 3), t);
    return t;
}

// Keeps the list and table lines on target, so that the total stays near ENTRIES * BytesPerEntry whatever
// the random lengths add up to.
class LineBudget
{
public:
    explicit LineBudget(double bytesPerLine)
        : m_perLine(bytesPerLine)
    {
    }
    std::size_t next(Random &rng)
    {
        const double spread = m_perLine * (0.4 + static_cast<double>(rng.between(0, 1200)) / 1000.0);
        const double drift
            = std::clamp(m_perLine * static_cast<double>(m_lines) - static_cast<double>(m_bytes),
                -m_perLine / 2, m_perLine / 2);
        return static_cast<std::size_t>(std::max(24.0, spread + drift));
    }
    void spent(std::size_t bytes, bool isEntry)
    {
        m_bytes += bytes;
        m_lines += isEntry ? 1 : 0;
    }

private:
    double m_perLine;
    std::uint64_t m_lines = 0;
    std::uint64_t m_bytes = 0;
};

std::size_t contentBytes(std::size_t lineBytes, std::string_view title)
{
    const auto overhead = title.size() + 3; // separator and CRLF
    return lineBytes > overhead + 8 ? lineBytes - overhead : 8;
}

// A quoted field after a comma: the comma reader shows it as a line of its own and keeps its commas.
void appendQuotedField(std::string &out, Random &rng, std::size_t bytes)
{
    out += ",\"";
    if (rng.percent(50)) {
        out += rng.pick(ColumnNames);
        out += ": ";
    }
    appendProse(out, rng, bytes, true);
    if (rng.percent(2)) {
        out += "\"\"";
        out += rng.pick(JapaneseWords);
        out += "\"\"";
    }
    out += '"';
}

void appendCommaLine(std::string &out, Random &rng, std::string_view title, std::size_t lineBytes)
{
    const auto bytes = contentBytes(lineBytes, title);
    out += title;
    out += ',';
    if (rng.percent(35)) {
        const auto fields = rng.between(1, 3);
        appendProse(out, rng, bytes * 2 / 5, false);
        for (std::uint64_t i = 0; i < fields; ++i)
            appendQuotedField(out, rng, bytes * 3 / 5 / fields);
    } else if (rng.percent(8)) {
        appendProse(out, rng, bytes / 2, false);
        out += ',';
        appendProse(out, rng, bytes / 2, false);
    } else {
        appendProse(out, rng, bytes, false);
    }
    out += "\r\n";
}

void appendTabLine(std::string &out, Random &rng, std::string_view title, std::size_t lineBytes)
{
    const auto bytes = contentBytes(lineBytes, title);
    const bool commas = rng.percent(10);
    out += title;
    out += '\t';
    if (rng.percent(25)) {
        const auto columns = rng.between(2, 4);
        for (std::uint64_t i = 0; i < columns; ++i) {
            if (i > 0)
                out += '\t';
            appendProse(out, rng, bytes / columns, commas);
        }
    } else {
        appendProse(out, rng, bytes, commas);
    }
    out += "\r\n";
}

void appendTableRow(
    std::string &out, Random &rng, std::string_view title, std::size_t lineBytes, std::uint64_t columns)
{
    const auto bytes = contentBytes(lineBytes, title) / (columns - 1);
    out += title;
    for (std::uint64_t i = 1; i < columns; ++i) {
        out += '\t';
        if (rng.percent(40))
            appendNumber(out, rng);
        else
            appendProse(out, rng, bytes, rng.percent(10));
    }
    out += "\r\n";
}

std::string tableHeader(Random &rng, std::uint64_t columns)
{
    std::vector<std::string_view> names(std::begin(ColumnNames), std::end(ColumnNames));
    std::string header(ItemColumn);
    for (std::uint64_t i = 1; i < columns; ++i) {
        const auto k = rng.next() % names.size();
        header += '\t';
        header += names[k];
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return header + "\r\n";
}

// A text content: the title alone on the first line, then prose lines. The second line never has a tab (the
// tab reader would take the file for a list); a rare later tab exercises the stored tab marker.
std::string textContentFile(Random &rng, std::string_view title)
{
    std::string out(title);
    out += "\r\n";
    const auto target = rng.between(TextFileMinBytes, TextFileMaxBytes);
    for (int line = 2; out.size() < target; ++line) {
        if (line > 2 && rng.percent(15)) {
            out += "\r\n";
            continue;
        }
        appendProse(out, rng, rng.between(60, 240), rng.percent(20));
        if (line > 2 && rng.percent(2)) {
            out += '\t';
            appendProse(out, rng, 20, false);
        }
        out += "\r\n";
    }
    return out;
}

enum class Kind { Comma, Tab, Text, Table };

struct Job
{
    Kind kind;
    std::uint64_t entries;
};

struct Plan
{
    std::vector<Job> jobs;
    double bytesPerLine = 0;
};

void addChunks(
    std::vector<Job> &jobs, Kind kind, std::uint64_t entries, Random &rng, std::uint64_t lo, std::uint64_t hi)
{
    while (entries > 0) {
        auto n = std::min(entries, rng.between(lo, hi));
        // A tab file of one line would read as a text content, so a lone last line joins the file before.
        if (kind == Kind::Tab && entries - n == 1)
            ++n;
        jobs.push_back({ kind, n });
        entries -= n;
    }
}

Plan makePlan(std::uint64_t entries, Random &rng, std::uint64_t divisor)
{
    const std::uint64_t textMean = (TextFileMinBytes + TextFileMaxBytes) / 2;
    const std::uint64_t textFiles
        = std::min(entries / 4, entries * BytesPerEntry * TextSharePercent / 100 / textMean);
    const std::uint64_t rest = entries - textFiles;
    const std::uint64_t table = rest * 5 / 85;
    std::uint64_t comma = rest * 40 / 85;
    std::uint64_t tab = rest - table - comma;
    if (tab == 1) {
        tab = 0;
        ++comma;
    }
    Plan plan;
    addChunks(plan.jobs, Kind::Comma, comma, rng, LinesPerListFileMin / divisor, LinesPerListFileMax / divisor);
    addChunks(plan.jobs, Kind::Tab, tab, rng, LinesPerListFileMin / divisor, LinesPerListFileMax / divisor);
    addChunks(plan.jobs, Kind::Table, table, rng, RowsPerTableMin / divisor, RowsPerTableMax / divisor);
    plan.jobs.insert(plan.jobs.end(), textFiles, Job { Kind::Text, 1 });
    // Interleave the kinds so that repeated titles cross file kinds and folders.
    for (std::size_t i = plan.jobs.size(); i > 1; --i)
        std::swap(plan.jobs[i - 1], plan.jobs[rng.next() % i]);
    const double listBytes = static_cast<double>(entries * BytesPerEntry - textFiles * textMean);
    plan.bytesPerLine = rest > 0 ? std::max(24.0, listBytes / static_cast<double>(rest)) : 0;
    return plan;
}

fs::path utf8Path(std::string_view name)
{
    return fs::path(std::u8string(name.begin(), name.end()));
}

// dic sub-folders up to three levels deep. Index 0 is dic itself.
std::vector<fs::path> makeFolders(Random &rng)
{
    std::vector<fs::path> folders { fs::path() };
    for (const auto top : TopFolders) {
        const fs::path topPath = utf8Path(top);
        folders.push_back(topPath);
        const auto mids = rng.between(2, 4);
        for (std::uint64_t m = 0; m < mids; ++m) {
            const auto mid = rng.pick(MidFolders);
            const auto midPath = topPath / utf8Path(mid);
            if (std::find(folders.begin(), folders.end(), midPath) != folders.end())
                continue;
            folders.push_back(midPath);
            for (std::uint64_t d = rng.percent(40) ? rng.between(1, 2) : 0; d > 0; --d) {
                const auto deep = rng.pick(DeepFolders);
                const auto deepPath = midPath / utf8Path(deep);
                if (std::find(folders.begin(), folders.end(), deepPath) == folders.end())
                    folders.push_back(deepPath);
            }
        }
    }
    return folders;
}

std::string numbered(std::string_view prefix, std::uint64_t n, std::string_view extension)
{
    std::string digits = std::to_string(n);
    digits.insert(0, digits.size() < 5 ? 5 - digits.size() : 0, '0');
    return std::string(prefix) + "_" + digits + std::string(extension);
}

class Writer
{
public:
    explicit Writer(fs::path root)
        : m_root(std::move(root))
    {
    }
    bool write(const fs::path &relative, const std::string &bytes);
    std::uint64_t files() const { return m_files; }
    std::uint64_t bytes() const { return m_bytes; }

private:
    fs::path m_root;
    std::uint64_t m_files = 0;
    std::uint64_t m_bytes = 0;
};

// Every file is built in memory and written in one call: far faster than formatted stream output.
bool Writer::write(const fs::path &relative, const std::string &bytes)
{
    const fs::path path = m_root / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "gen_dictionary: cannot create %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "gen_dictionary: cannot write %s\n", path.c_str());
        return false;
    }
    ++m_files;
    m_bytes += bytes.size();
    return true;
}

struct Generator
{
    Random &rng;
    TitleSource &titles;
    Writer &writer;
    LineBudget budget;
    std::vector<fs::path> folders;
    std::uint64_t serial = 0;

    bool run(const Job &job);
    fs::path listFilePath(Kind kind);
    std::string listFile(const Job &job);
    std::string tableFile(const Job &job);
};

fs::path Generator::listFilePath(Kind kind)
{
    constexpr std::string_view commaNames[] = { "薬剤", "用語", "drugs", "terms", "症候" };
    constexpr std::string_view tabNames[] = { "略語", "list", "検査", "glossary" };
    const bool upper = rng.percent(6); // readers compare the extension case-sensitively
    const auto name = kind == Kind::Comma ? numbered(rng.pick(commaNames), serial, upper ? ".CSV" : ".csv")
                                          : numbered(rng.pick(tabNames), serial, upper ? ".TXT" : ".txt");
    const auto &folder = rng.percent(10) ? folders.front() : folders[rng.next() % folders.size()];
    return fs::path("dic") / folder / utf8Path(name);
}

std::string Generator::listFile(const Job &job)
{
    std::string out;
    for (std::uint64_t i = 0; i < job.entries; ++i) {
        const auto before = out.size();
        const auto title = titles.next();
        if (job.kind == Kind::Comma)
            appendCommaLine(out, rng, title, budget.next(rng));
        else
            appendTabLine(out, rng, title, budget.next(rng));
        budget.spent(out.size() - before, true);
    }
    return out;
}

std::string Generator::tableFile(const Job &job)
{
    const auto columns = rng.between(3, 6);
    std::string out = tableHeader(rng, columns);
    budget.spent(out.size(), false);
    for (std::uint64_t i = 0; i < job.entries; ++i) {
        const auto before = out.size();
        appendTableRow(out, rng, titles.next(), budget.next(rng), columns);
        budget.spent(out.size() - before, true);
    }
    return out;
}

bool Generator::run(const Job &job)
{
    ++serial;
    switch (job.kind) {
    case Kind::Comma:
    case Kind::Tab: {
        const auto path = listFilePath(job.kind);
        return writer.write(path, listFile(job));
    }
    case Kind::Table: {
        const auto name = numbered(rng.percent(50) ? "検査表" : "table", serial, ".txt");
        return writer.write(fs::path("dic_ext") / utf8Path(name), tableFile(job));
    }
    case Kind::Text: {
        // Only a few text contents sit directly in dic (their category is the "no category" key).
        const auto &folder
            = rng.percent(3) ? folders.front() : folders[1 + rng.next() % (folders.size() - 1)];
        const auto name = numbered(rng.percent(50) ? "項目" : "note", serial, ".txt");
        return writer.write(fs::path("dic") / folder / utf8Path(name), textContentFile(rng, titles.next()));
    }
    }
    return false;
}

// auto_link files are named after titles of the dictionary (ASCII ones, so the UTF-8 name and the CP932
// title are the same bytes); manual_link files are plain notes.
bool writeLinkFolders(Random &rng, const TitleSource &titles, Writer &writer)
{
    const auto &ascii = titles.asciiTitles();
    const auto count = std::min(AutoLinkFiles, ascii.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        appendProse(text, rng, rng.between(300, 1500), true);
        const auto &title = ascii[i * ascii.size() / count];
        if (!writer.write(fs::path("auto_link") / (title + ".txt"), text + "\r\n"))
            return false;
    }
    constexpr std::string_view manualNames[]
        = { "guide_01.txt", "手引き_02.txt", "protocol_03.txt", "説明書_04.txt", "checklist_05.txt" };
    for (const auto name : manualNames) {
        std::string text;
        appendProse(text, rng, rng.between(300, 1500), true);
        if (!writer.write(fs::path("manual_link") / utf8Path(name), text + "\r\n"))
            return false;
    }
    return true;
}

bool parseNumber(std::string_view text, std::uint64_t &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

int main(int argc, char **argv)
{
    std::uint64_t entries = 0;
    std::uint64_t seed = 1;
    std::uint64_t divisor = 1;
    if (argc > 1 && std::string_view(argv[1]) == "--small-files") {
        divisor = 10;
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4 || !parseNumber(argv[2], entries) || entries == 0
        || (argc == 4 && !parseNumber(argv[3], seed))) {
        std::fprintf(stderr, "usage: gen_dictionary [--small-files] OUTDIR ENTRIES [SEED]\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    if (fs::exists(root / "dic", ec) || fs::exists(root / "dic_ext", ec)) {
        std::fprintf(stderr, "gen_dictionary: %s already holds a dictionary; give a new folder\n", argv[1]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    Random rng(seed);
    Plan plan = makePlan(entries, rng, divisor);
    TitleSource titles(rng);
    Writer writer(root);
    Generator generator { rng, titles, writer, LineBudget(plan.bytesPerLine), makeFolders(rng) };
    for (const auto &job : plan.jobs) {
        if (!generator.run(job))
            return 1;
    }
    if (!writeLinkFolders(rng, titles, writer))
        return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("gen_dictionary: %llu files, %llu entries (%llu with a repeated title), %llu bytes in %s, "
                "%.2f s\n",
        static_cast<unsigned long long>(writer.files()), static_cast<unsigned long long>(entries),
        static_cast<unsigned long long>(titles.repeats()), static_cast<unsigned long long>(writer.bytes()),
        argv[1], took.count());
    return 0;
}
