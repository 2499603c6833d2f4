#pragma once
// The settings file (ost.ini): a Windows initialisation file read and written by Ostrel itself.
//
// Contract:
// - Section and key names, values and the file's bytes are CP932; nothing is converted.
// - Section and key names are compared without regard to ASCII letter case ("Data_Modify" and
//   "Data_modify" are one key). Only single-byte letters fold: the second byte of a double-byte character
//   is compared exactly. Reads of a missing file, section or key give the caller's default.
// - Where a section or a key appears twice, the first in file order counts, for reads and writes alike.
//   Lines before the first section, lines without '=' and lines starting with ';' hold no key.
// - A value read back loses its leading and trailing spaces and tabs, then one pair of enclosing double
//   quotes or single quotes.
// - An integer is the decimal number, with an optional sign, at the start of the value (0 when the value
//   does not start with one; clamped to the range of int). A key whose value is empty reads as the default,
//   as on Windows.
// - Writing an empty string stores the key with an empty value; nothing is ever removed from the file.
//   A value is a single line: it is cut at its first CR or LF (what Windows would read back of it).
//   A changed key keeps its spelling and its text up to '='; a new key goes after the last key of its
//   section, a new section at the end of the file.
// - Every write reaches the file before the call returns and is seen by the very next read, also through
//   another SettingsFile on the same path. A write replaces the file atomically (a temporary file beside
//   it renamed over it, keeping its permission bits), so a killed process leaves either the old or the new
//   file, never a truncated one. A write that changes nothing leaves the file untouched.
// - A Batch groups writes: while one lives, writes change this object only (its reads see them at once)
//   and the file is replaced once, when the outermost Batch ends, with the same bytes the writes one by
//   one would have left. A process killed inside a batch leaves the file as it was before the batch.
//   During a batch the object takes no further look at the file: a change made meanwhile through another
//   object is neither seen nor kept. Batches nest; only the outermost one writes.
// - Finding a key costs a few hash look-ups, not a pass over the file: every first section of a name and
//   every first key within it are indexed by their case-folded names.
// - Lines end in CR LF as on Windows; unknown sections, keys, comments and blank lines are kept as they are.
// - Failures are values: the writes return false when the file could not be replaced (inside a batch
//   they return true and Batch::end reports). The value written is still seen by later reads of this
//   object (the file is also the hand-over channel between dialogs within one run), and the next write
//   that succeeds stores it too.

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel::settings {

// The parsed form of an initialisation file: its lines without their line ends, in file order.
class IniDocument
{
public:
    IniDocument() = default;
    IniDocument(const IniDocument &other);
    IniDocument &operator=(const IniDocument &other);
    IniDocument(IniDocument &&) noexcept = default;
    IniDocument &operator=(IniDocument &&) noexcept = default;

    static IniDocument parse(std::string_view bytes);
    std::string serialize() const;

    // Tells whether the key exists; when it does and value is not null, stores the value as read back
    // (trimmed, enclosing quotes removed).
    bool find(std::string_view section, std::string_view key, std::string *value) const;
    // Returns false when the file's text would stay the same.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    // The names of the keys that reads of the section can reach, as spelled in the file (trimmed), in file
    // order; a name repeated in other letter case is listed once, as first spelled.
    std::vector<std::string> keyNames(std::string_view section) const;

    std::vector<std::string> lines() const { return { m_lines.begin(), m_lines.end() }; }

private:
    // A list, so that a key inserted in the middle of the file moves no line and leaves the index valid.
    using Lines = std::list<std::string>;
    using Line = Lines::iterator;
    struct Section
    {
        Line header;
        Line lastKey; // a new key goes after this line (the header while the section has no key)
        std::unordered_map<std::string, Line> keys; // by folded name
    };

    void rebuildIndex();
    const Line *findKey(std::string_view section, std::string_view key) const;

    Lines m_lines;
    std::unordered_map<std::string, Section> m_sections; // by folded name
};

class SettingsFile
{
public:
    // Writes made while it lives reach the file once, when it ends (see the contract above).
    class Batch
    {
    public:
        explicit Batch(SettingsFile &settings);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        // Ends the batch before the object goes; later calls repeat the answer. False when the file could
        // not be replaced; the values stay visible to reads and the next write that succeeds stores them.
        // An inner batch stores nothing and gives true.
        bool end();

    private:
        SettingsFile *m_settings;
        bool m_result = true;
    };

    explicit SettingsFile(std::string path);

    int GetProfileInt(std::string_view section, std::string_view key, int defaultValue);
    std::string GetProfileString(
        std::string_view section, std::string_view key, std::string_view defaultValue);
    bool WriteProfileInt(std::string_view section, std::string_view key, int value);
    bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);
    // IniDocument::keyNames of the file as it is now.
    std::vector<std::string> keyNames(std::string_view section);

    const std::string &path() const { return m_path; }

private:
    // Identity of the file as last read or written; a missing file has the default stamp.
    struct FileStamp
    {
        long long device = -1, inode = -1, size = -1, mtimeNs = -1;
        bool operator==(const FileStamp &) const = default;
    };

    void refresh();
    bool store();
    void beginBatch();
    bool endBatch();

    std::string m_path;
    IniDocument m_document;
    bool m_loaded = false;
    bool m_unsaved = false; // m_document holds a change that a failed write or an open batch did not store
    int m_batchDepth = 0;
    FileStamp m_stamp;
};

} // namespace ostrel::settings
