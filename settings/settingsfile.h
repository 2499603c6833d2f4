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
// - Reads see every write of this object at once: the object's memory is the truth, the file its copy.
//   The file is read when the object first needs it and again when its stamp (device, inode, size,
//   modification time) changed, except while the object holds a change the file lacks (see
//   hasPendingWrites) or a batch is open: then it is read again only before a store, or when
//   rereadIfChanged() asks. A file that disappears once read is not taken as emptied: the object keeps
//   what it holds and its next store writes the file anew.
// - A file changed on disk since this object last read or wrote it (put back from a backup, written by
//   another object) is merged, never overwritten: the object takes the file's text and applies to it its
//   own writes since its last successful store. A key this object wrote keeps this object's value; every
//   other key takes the file's. The keys of a declared list (setListKeys) are merged as a set instead: the
//   items this object added to the list or removed from it since its last store are applied to the list
//   the file holds now, and the result is stored sorted in byte order, without equal items, as a count
//   and items numbered from 0. The list's other items are the file's. While the object holds nothing the
//   file lacks, its writes of the values it already held are not kept against the file's.
// - A write either reaches the file before the call returns (the default) or, with setDeferredWrites(true),
//   only changes memory until flush(). A write that reaches the file is seen by the very next read of
//   another SettingsFile on the same path (one without pending writes of its own). A write that changes
//   nothing leaves the file untouched.
// - A write replaces the file atomically: a temporary file with a unique name (mkostemp) beside it, its data
//   synced, renamed over it, the folder synced; the old file's permission bits are kept (a new file gets
//   0666 less the umask). A killed process leaves either the old or the new file, never a truncated one.
//   Where the path is a symbolic link, the link is followed and its final target replaced in the target's
//   folder; the link stays a link (a dangling link gets its target created). The file is never rewritten
//   in place: where the folder refuses the temporary file or the rename for want of permission, the store
//   fails with ReadOnly, whatever the file's own permission.
// - A temporary file is named "<name>.tmp-<pid>-XXXXXX" after the writer's pid. A killed writer leaves its
//   temporary behind; when an object first reads or writes the file, it removes those beside the file
//   whose pid is no running process (regular files of this user of exactly that form only).
// - A file is read only when it is a regular file (through symbolic links) of at most MaxFileSize bytes;
//   it is opened without blocking, so a FIFO or a device in its place is never waited on.
// - A Batch groups writes: while one lives, writes change this object only (its reads see them at once)
//   and the file is replaced once, when the outermost Batch ends, with the same bytes the writes one by
//   one would have left. A process killed inside a batch leaves the file as it was before the batch.
//   During a batch the object's reads take no further look at the file (unless rereadIfChanged asks): a
//   change made meanwhile through another object is not seen, but the store at the batch's end merges
//   it. Batches nest; only the outermost one writes, and in deferred mode it writes only when flush() was
//   called inside it.
// - Finding a key costs a few hash look-ups, not a pass over the file: every first section of a name and
//   every first key within it are indexed by their case-folded names.
// - Lines end in CR LF as on Windows; unknown sections, keys, comments and blank lines are kept as they are.
// - Failures are values, never lost writes: a write that could not reach the file returns false (inside
//   a batch or in deferred mode it returns true and Batch::end or flush() reports), and the value stays
//   in memory, seen by later reads of this object (the file is also the hand-over channel between dialogs
//   within one run); the next write or flush that succeeds stores it too. Why the file lags is problem(),
//   and takeNewProblem() gives each new problem once, for a single message to the user.
// - A file that exists but cannot be read (Unreadable, NotAFile, TooLarge) is never written by this
//   object: from then on it works from memory alone and every store fails. A file without write
//   permission for this user, or in a folder that refuses it a new file, is not written either (ReadOnly)
//   as long as that lasts.
// - A list is read back (readList) as the indexes its count names, bounded by the items the file holds: a
//   count that is a plain decimal number (after the usual trimming) names the indexes below it, but none
//   above the highest item present; any other count ("-5", "abc", "0x10", an empty or missing one) names
//   every index up to the highest item present. An index below that which the file lacks reads as the
//   empty item. Reading costs a pass over the list's section, never a pass over the indexes a count names.

#include <cstdint>
#include <list>
#include <optional>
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

// The keys of a list kept as a count and numbered items, such as "count" and "List for Link_Data0",
// "List for Link_Data1", ... in section "Link_Data". An item's key is the prefix and the index in decimal
// without leading zeros; the prefix's letter case does not matter.
struct ListKeys
{
    std::string section;
    std::string count;
    std::string itemPrefix;
    bool operator==(const ListKeys &) const = default;
};

// A list as read back: its items sorted in byte order without equal ones, the number of indexes read, and
// whether the count was a plain decimal number (when not, indexes is what it should have said).
struct StoredList
{
    std::vector<std::string> items;
    int indexes = 0;
    bool countIsPlain = true;
};

class SettingsFile
{
public:
    // Why the file does not hold what this object holds; the path is path().
    enum class Problem {
        None,
        Unreadable, // the file exists but could not be read: it is never written
        NotAFile, // something other than a regular file (a FIFO, a device, a folder) has the name
        TooLarge, // the file is larger than MaxFileSize: it is never read nor written
        ReadOnly, // this user may not write the file
        WriteFailed, // the file could not be replaced (a full disk, a missing folder); it is as it was
    };
    static constexpr long long MaxFileSize = 256LL * 1024 * 1024;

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
        // An inner batch stores nothing and gives true, as does the outermost one in deferred mode when
        // flush() was not called inside it.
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
    // IniDocument::keyNames of the settings as this object holds them.
    std::vector<std::string> keyNames(std::string_view section);

    // Declares the one list whose keys are merged as a set with a file changed on disk (see the contract);
    // declaring it again changes nothing.
    void setListKeys(const ListKeys &keys);
    // The list as this object holds it, read back as the contract says.
    StoredList readList(const ListKeys &keys);
    // Reads the file now if it changed on disk since this object last read or wrote it, also while this
    // object holds pending writes or inside a batch, merging this object's own changes into it. False when
    // the file can no longer be read (problem() tells why).
    bool rereadIfChanged();
    // How many times a look at the file has changed the declared list this object holds: the file held
    // another list (put back from a backup, written by another object), merged with this object's changes
    // or not. A caller that keeps its own copy of the list compares the number to tell when to take it again.
    std::uint64_t listChanges() const { return m_listChanges; }

    // Deferred mode (off by default): writes change memory only and leave the object with pending writes,
    // so that a burst of writes (one per keystroke) costs one replacement of the file. The owner flushes:
    // after the changes that must be durable at once (the link commands do it themselves), at intervals
    // when idle, and before it lets the object go at exit; the destructor writes nothing. Turning the mode
    // off writes nothing either: the next write or flush() stores what is pending.
    void setDeferredWrites(bool deferred) { m_deferred = deferred; }
    bool deferredWrites() const { return m_deferred; }
    // Stores the pending writes now; true when the file holds everything this object holds (also when
    // nothing was pending). Inside a batch it only asks the outermost Batch::end to store, and gives true.
    bool flush();
    // True while this object holds a change the file lacks: deferred, inside a batch, or not stored.
    bool hasPendingWrites() const { return m_unsaved; }

    Problem problem() const { return m_problem; }
    // The problem (never None), when it arose since the last call; std::nullopt otherwise, also while it
    // persists. A store that succeeds clears a ReadOnly or WriteFailed problem, so that a later one is new
    // again. The window asks after its writes and shows each answer once.
    std::optional<Problem> takeNewProblem();

    const std::string &path() const { return m_path; }
    // Writes everything this object holds (every section, key, comment and line as they stand) to the file
    // at `path`, replaced as a store replaces this object's own file; this object, its path and its pending
    // writes stay as they were. Problem::None when the copy was written.
    Problem saveAs(const std::string &path);

private:
    // Identity of the file as last read or written; a missing file has the default stamp.
    struct FileStamp
    {
        long long device = -1, inode = -1, size = -1, mtimeNs = -1;
        bool operator==(const FileStamp &) const = default;
    };

    struct Write
    {
        std::string section, key, value;
    };

    void refresh();
    bool readIfChanged();
    void adopt(std::string bytes, const FileStamp &stamp);
    bool noteWrite(std::string_view section, std::string_view key, std::string_view value);
    bool isListKey(std::string_view section, std::string_view key) const;
    bool store();
    void stored(const FileStamp &stamp);
    void forgetWrites();
    void beginBatch();
    bool endBatch();
    void setProblem(Problem problem);

    std::string m_path;
    IniDocument m_document;
    bool m_loaded = false;
    bool m_unsaved = false; // m_document holds a change the file lacks
    bool m_deferred = false;
    bool m_flushAtBatchEnd = false; // flush() was called inside the open batch
    bool m_unreadable = false; // the file could not be read: it is never read or written again
    Problem m_problem = Problem::None;
    bool m_problemIsNew = false;
    int m_batchDepth = 0;
    FileStamp m_stamp;
    std::uint64_t m_listChanges = 0;
    // The keys this object wrote since its last store (the declared list's aside), in the order first
    // written, with the last value, and where each stands in that order by its folded section and key.
    std::vector<Write> m_writes;
    std::unordered_map<std::string, std::size_t> m_writeIndex;
    std::optional<ListKeys> m_list;
    // The file's bytes as this object last read or wrote them: the declared list's additions and removals
    // since are told from the list they hold.
    std::string m_fileBytes;
};

} // namespace ostrel::settings
