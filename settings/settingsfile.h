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
//   hasPendingWrites): it never rereads the file behind its own changes. A file that disappears once read
//   is not taken as emptied: the object keeps what it holds and its next store writes the file anew.
// - A write either reaches the file before the call returns (the default) or, with setDeferredWrites(true),
//   only changes memory until flush(). A write that reaches the file is seen by the very next read of
//   another SettingsFile on the same path (one without pending writes of its own). A write that changes
//   nothing leaves the file untouched.
// - A write replaces the file atomically: a temporary file with a unique name (mkstemp) beside it, its data
//   synced, renamed over it, the folder synced; the old file's permission bits are kept (a new file gets
//   0666 less the umask). A killed process leaves either the old or the new file, never a truncated one
//   (a crash may leave a stray "<name>.tmp-XXXXXX" beside it). Where the path is a symbolic link, the link
//   is followed and its final target replaced in the target's folder; the link stays a link (a dangling
//   link gets its target created). Where the folder refuses new names but the file may be written, the
//   file is rewritten in place (written, truncated to the new size, fsync'ed): not atomic, but room for
//   the new bytes is reserved first, so a full disk leaves the old file as it was.
// - A file is read only when it is a regular file (through symbolic links) of at most MaxFileSize bytes;
//   it is opened without blocking, so a FIFO or a device in its place is never waited on.
// - A Batch groups writes: while one lives, writes change this object only (its reads see them at once)
//   and the file is replaced once, when the outermost Batch ends, with the same bytes the writes one by
//   one would have left. A process killed inside a batch leaves the file as it was before the batch.
//   During a batch the object takes no further look at the file: a change made meanwhile through another
//   object is neither seen nor kept. Batches nest; only the outermost one writes, and in deferred mode it
//   writes only when flush() was called inside it.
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
//   permission for this user is not written either (ReadOnly) as long as that lasts.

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
};

} // namespace ostrel::settings
