#include "store/folderscan.h"

#include "store/cp932.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace ostrel::store {

namespace {

// "分類なし": the key of a text content that lies directly in dic.
constexpr std::string_view NoCategory = "\x95\xAA\x97\xDE\x82\xC8\x82\xB5";

// A name of a listing that is an entry: a path ending in "." is not one, which removes "." and ".." and
// names like "notes.".
bool isEntryName(std::string_view name)
{
    return !name.empty() && name.back() != '.';
}

struct Listed
{
    std::string name;
    unsigned char type; // d_type: DT_REG spares a stat, anything else is looked at
};

// The entries of an open folder in ascending byte order of their names; false when the listing broke off.
// The folder is read straight from its descriptor, which stays open for looking up the entries.
bool listEntries(int folder, std::vector<Listed> &entries)
{
    alignas(dirent64) char buffer[32768];
    bool complete = true;
    for (;;) {
        const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer + at);
            if (isEntryName(d->d_name))
                entries.push_back({ d->d_name, d->d_type });
            at += d->d_reclen;
        }
    }
    std::sort(
        entries.begin(), entries.end(), [](const Listed &a, const Listed &b) { return a.name < b.name; });
    return complete;
}

struct FolderId
{
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId &) const = default;
};

struct FolderIdHash
{
    std::size_t operator()(const FolderId &id) const
    {
        return std::hash<std::uint64_t>()(
            std::uint64_t(id.inode) * 0x9E3779B97F4A7C15u ^ std::uint64_t(id.device));
    }
};

// Whether the file system of device `device` is a devtmpfs, which statfs reports as tmpfs; the mount table
// tells them apart. Without a mount table the folder is taken for an ordinary tmpfs.
bool isDevtmpfs(dev_t device)
{
    std::string table;
    if (!readTextFile("/proc/self/mountinfo", table))
        return false;
    const std::string id = std::to_string(major(device)) + ':' + std::to_string(minor(device));
    bool found = false;
    forEachLine(table, [&](std::string_view line) {
        // "36 35 98:0 /root /mount options... - fstype source options"
        const auto third = line.find(' ', line.find(' ') + 1);
        if (found || third == std::string_view::npos || line.substr(third + 1, id.size() + 1) != id + ' ')
            return;
        const auto dash = line.find(" - ");
        if (dash != std::string_view::npos)
            found = line.substr(dash + 3).starts_with("devtmpfs ");
    });
    return found;
}

enum class SystemKind { No, Yes, TmpfsOrDevtmpfs };

// Pseudo file systems: their files and folders describe the running system, not dictionary text, and
// some never end (/proc/self leads back into /proc; /proc/self/pagemap says 0 bytes and reads forever).
SystemKind systemKind(int fd)
{
    struct statfs fs
    {
    };
    if (::fstatfs(fd, &fs) != 0)
        return SystemKind::No;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
        return SystemKind::Yes;
    case TMPFS_MAGIC:
        return SystemKind::TmpfsOrDevtmpfs;
    default:
        return SystemKind::No;
    }
}

bool isPseudoFileSystem(int folder, dev_t device)
{
    const SystemKind kind = systemKind(folder);
    return kind == SystemKind::Yes || (kind == SystemKind::TmpfsOrDevtmpfs && isDevtmpfs(device));
}

// The program folder and every folder above it up to "/", as the kernel reaches them (links followed):
// a folder link to one of them would walk the whole tree under it, dic among it.
std::vector<FolderId> enclosingFolders(const std::string &programFolder)
{
    std::vector<FolderId> ids;
    int fd = openPath(programFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0)
            break;
        const FolderId id { st.st_dev, st.st_ino };
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            break; // "/.." is "/"
        ids.push_back(id);
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
    }
    if (fd >= 0)
        ::close(fd);
    return ids;
}

// The depth-first walk of dic with folder descriptors. The current path is one string grown and cut back as
// the walk goes down and up; each folder walked is remembered by its device and inode. The folders on the
// way down keep their descriptors open up to HeldFolders levels; deeper ones give theirs up while a
// sub-folder is walked and open their path again when they need it, so any depth fits in the process's
// descriptors.
class DicWalk
{
public:
    DicWalk(DictionaryStore &store, LoadReport *report)
        : m_store(store)
        , m_report(report)
    {
    }

    ~DicWalk()
    {
        // Only a failed allocation leaves levels behind; their descriptors are not leaked.
        for (const Level &level : m_levels)
            if (level.fd >= 0)
                ::close(level.fd);
    }
    DicWalk(const DicWalk &) = delete;
    DicWalk &operator=(const DicWalk &) = delete;

    void run();

private:
    static constexpr std::size_t HeldFolders = 64;

    struct Level
    {
        int fd; // -1 while given up
        FolderId id;
        std::uint32_t node;
        std::size_t pathSize; // of m_path for this folder, with its trailing "/"
        std::vector<Listed> entries;
        std::size_t next = 0;
    };
    struct Walked
    {
        std::uint32_t parent;
        std::string name;
    };

    bool enter(int fd, FolderId id, std::uint32_t parent, std::string name, dev_t parentDevice);
    void step();
    bool reopen(Level &level);
    std::string walkedPath(std::uint32_t node) const;
    void noteUnlisted(std::string path)
    {
        if (m_report)
            m_report->unlistedFolders.push_back(std::move(path));
    }
    void noteSkipped(std::string path, LoadReport::SkippedFolder::Reason reason, std::string walkedAs = {})
    {
        if (m_report)
            m_report->skippedFolders.push_back({ std::move(path), reason, std::move(walkedAs) });
    }

    DictionaryStore &m_store;
    LoadReport *m_report;
    std::string m_path;
    std::vector<Level> m_levels;
    std::vector<Walked> m_walkedFolders; // by node: the name under which it was walked, and its parent's node
    std::unordered_map<FolderId, std::uint32_t, FolderIdHash> m_walked; // folder -> node
    std::vector<FolderId> m_enclosing; // the program folder and the folders above it
};

std::string DicWalk::walkedPath(std::uint32_t node) const
{
    std::vector<std::string_view> names;
    for (; node != 0; node = m_walkedFolders[node].parent)
        names.push_back(m_walkedFolders[node].name);
    std::string path = programSubfolder(m_store, "dic");
    path.pop_back();
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        path.append("/").append(*name);
    return path;
}

// Takes over `fd`, the folder `id` just opened at m_path (without its trailing "/"), and pushes it as the
// next level unless it lies on a pseudo file system. False when it is not entered.
bool DicWalk::enter(int fd, FolderId id, std::uint32_t parent, std::string name, dev_t parentDevice)
{
    if (std::find(m_enclosing.begin(), m_enclosing.end(), id) != m_enclosing.end()) {
        ::close(fd);
        noteSkipped(m_path, LoadReport::SkippedFolder::Reason::HoldsProgramFolder);
        return false;
    }
    // Only a change of device can lead onto another file system.
    if ((m_levels.empty() || id.device != parentDevice) && isPseudoFileSystem(fd, id.device)) {
        ::close(fd);
        noteSkipped(m_path, LoadReport::SkippedFolder::Reason::SystemFolder);
        return false;
    }
    std::vector<Listed> entries;
    if (!listEntries(fd, entries))
        noteUnlisted(m_path);
    const auto node = static_cast<std::uint32_t>(m_walkedFolders.size());
    m_walkedFolders.push_back({ parent, std::move(name) });
    m_walked.emplace(id, node);
    m_path += '/';
    m_levels.push_back({ fd, id, node, m_path.size(), std::move(entries) });
    return true;
}

bool DicWalk::reopen(Level &level)
{
    const std::string path = m_path.substr(0, level.pathSize);
    const int fd = openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd >= 0 && ::fstat(fd, &st) == 0 && FolderId { st.st_dev, st.st_ino } == level.id) {
        level.fd = fd;
        return true;
    }
    // The folder was moved or removed while the walk was below it: what is left of it is not listed.
    if (fd >= 0)
        ::close(fd);
    noteUnlisted(path.substr(0, path.size() - 1));
    return false;
}

// One entry of the deepest level, or the end of that level.
void DicWalk::step()
{
    Level &level = m_levels.back();
    m_path.resize(level.pathSize);
    if (level.next == level.entries.size()) {
        if (level.fd >= 0)
            ::close(level.fd);
        m_levels.pop_back();
        return;
    }
    Listed &entry = level.entries[level.next++];
    m_store.noteOnDiskName(cp932::nameToStoreText(entry.name), entry.name);
    if (entry.type == DT_REG) {
        m_store.dicFileList.push_back(m_path + entry.name);
        return;
    }
    if (level.fd < 0 && !reopen(level)) {
        level.next = level.entries.size();
        return;
    }
    struct stat st
    {
    };
    // stat follows links; a dangling link fails here and is kept as a file that cannot be opened.
    if (::fstatat(level.fd, entry.name.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
        m_store.dicFileList.push_back(m_path + entry.name);
        return;
    }
    m_path += entry.name;
    // The folder is known by what stat said of the entry: the walk has no need to open a folder it has
    // been through, and a folder swapped for another in between could only be walked once more.
    const FolderId id { st.st_dev, st.st_ino };
    if (const auto before = m_walked.find(id); before != m_walked.end()) {
        noteSkipped(m_path, LoadReport::SkippedFolder::Reason::WalkedBefore, walkedPath(before->second));
        return;
    }
    const int fd = ::openat(level.fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        noteUnlisted(m_path);
        return;
    }
    const dev_t device = level.id.device;
    const std::uint32_t parent = level.node;
    if (m_levels.size() >= HeldFolders) {
        ::close(level.fd);
        level.fd = -1;
    }
    enter(fd, id, parent, std::move(entry.name), device); // `level` may be gone from here on
}

void DicWalk::run()
{
    m_enclosing = enclosingFolders(m_store.programFolder);
    m_path = programSubfolder(m_store, "dic");
    m_path.pop_back();
    const int fd = openPath(m_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A missing dic, or a file of that name, gives an empty list; a dic that cannot be opened is told.
        if (errno != ENOENT && errno != ENOTDIR)
            noteUnlisted(m_path);
        return;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        noteUnlisted(m_path);
        return;
    }
    if (!enter(fd, { st.st_dev, st.st_ino }, 0, {}, st.st_dev))
        return;
    while (!m_levels.empty())
        step();
}

} // namespace

std::string programSubfolder(const DictionaryStore &store, std::string_view name)
{
    return store.programFolder + std::string(name) + '/';
}

std::vector<FolderEntry> listFolder(const std::string &folder)
{
    std::vector<FolderEntry> entries;
    const int fd = openPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    std::vector<Listed> listed;
    listEntries(fd, listed);
    ::close(fd);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    entries.reserve(listed.size());
    for (Listed &entry : listed) {
        std::string path = prefix + entry.name;
        entries.push_back({ std::move(entry.name), std::move(path) });
    }
    return entries;
}

int openPath(const std::string &path, int flags)
{
    if (path.size() < PATH_MAX)
        return ::open(path.c_str(), flags);
    // The kernel refuses a path of PATH_MAX bytes or more, so the folders on the way are opened in pieces
    // of whole names, each shorter than that, every piece from the folder the one before it reached.
    int at = AT_FDCWD;
    std::size_t start = 0;
    const auto giveUp = [&at](int error) {
        if (at != AT_FDCWD)
            ::close(at);
        errno = error;
        return -1;
    };
    if (path.front() == '/') {
        at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0)
            return -1;
    }
    for (;;) {
        // A piece starting with "/" would be taken from the root.
        while (start < path.size() && path[start] == '/')
            ++start;
        if (path.size() - start < PATH_MAX)
            break;
        const std::size_t cut = path.rfind('/', start + PATH_MAX - 1);
        if (cut == std::string::npos || cut <= start)
            return giveUp(ENAMETOOLONG);
        const int next
            = ::openat(at, path.substr(start, cut - start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0)
            return giveUp(errno);
        if (at != AT_FDCWD)
            ::close(at);
        at = next;
        start = cut + 1;
    }
    const int fd = ::openat(at, start < path.size() ? path.c_str() + start : ".", flags);
    const int error = errno;
    if (at != AT_FDCWD)
        ::close(at);
    errno = error;
    return fd;
}

std::optional<std::uint64_t> regularFileSize(const std::string &path)
{
    struct stat st
    {
    };
    if (path.size() < PATH_MAX) {
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }
    const int fd = openPath(path, O_PATH | O_CLOEXEC);
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0)
        ::close(fd);
    if (!regular)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

enum class Opened { Regular, CannotOpen, SystemFile };

// Opens `path` for reading when it names a regular file; a file of a pseudo file system is refused when
// `ordinaryDevice` is given (the device of a file found to be none, kept to spare the look at the next
// file of that device). Only /proc and the like are refused: a file of a tmpfs is an ordinary file.
Opened openRegular(const std::string &path, std::uint64_t *ordinaryDevice, int &fd, struct stat &st)
{
    // O_NONBLOCK so that a pipe in the folder cannot stall the start-up; only regular files are read.
    fd = openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Opened::CannotOpen;
    Opened opened = Opened::Regular;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        opened = Opened::CannotOpen;
    } else if (ordinaryDevice && *ordinaryDevice != static_cast<std::uint64_t>(st.st_dev)) {
        if (systemKind(fd) == SystemKind::Yes)
            opened = Opened::SystemFile;
        else
            *ordinaryDevice = static_cast<std::uint64_t>(st.st_dev);
    }
    if (opened != Opened::Regular) {
        ::close(fd);
        fd = -1;
    }
    return opened;
}

// Reads the open file `fd` of fstat size `size` whole, and closes it; false on a read error before any
// byte, or when the file holds more than `mostBytes` (nothing is kept then).
bool readOpened(int fd, std::uint64_t size, std::string &bytes, std::uint64_t mostBytes, bool &tooLarge)
{
    tooLarge = size > mostBytes;
    if (tooLarge) {
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    bool ok = true;
    for (;;) {
        // Once as many bytes as fstat gave are read, the file nearly always ends there: a small read
        // tells, where making `bytes` larger for it would copy the whole file into a block twice its size.
        char probe[4096];
        const bool probing = got == bytes.size();
        const ssize_t n
            = probing ? ::read(fd, probe, sizeof probe) : ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (probing) {
            // The file has grown since fstat.
            if (got + static_cast<std::size_t>(n) > mostBytes) {
                tooLarge = true;
                ok = false;
                got = 0;
                break;
            }
            bytes.append(probe, static_cast<std::size_t>(n));
            bytes.resize(bytes.size() + 65536);
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A read error keeps what was read before it: those lines are as good as any.
    bytes.resize(got);
    if (tooLarge)
        std::string().swap(bytes);
    return ok || got > 0;
}

} // namespace

bool readTextFile(const std::string &path, std::string &bytes)
{
    bytes.clear();
    int fd = -1;
    struct stat st
    {
    };
    if (openRegular(path, nullptr, fd, st) != Opened::Regular)
        return false;
    bool tooLarge = false;
    return readOpened(fd, static_cast<std::uint64_t>(st.st_size), bytes, UINT64_MAX, tooLarge);
}

FileRead readDictionaryFile(
    const std::string &path, std::string &bytes, std::uint64_t mostBytes, std::uint64_t *ordinaryDevice)
{
    bytes.clear();
    int fd = -1;
    std::uint64_t size = 0;
    if (const FileRead opened = openDictionaryFile(path, mostBytes, ordinaryDevice, fd, size);
        opened != FileRead::Read)
        return opened;
    return readOpenedDictionaryFile(fd, size, bytes, mostBytes);
}

FileRead openDictionaryFile(const std::string &path, std::uint64_t mostBytes, std::uint64_t *ordinaryDevice,
    int &fd, std::uint64_t &size)
{
    fd = -1;
    struct stat st
    {
    };
    std::uint64_t anyDevice = UINT64_MAX;
    switch (openRegular(path, ordinaryDevice ? ordinaryDevice : &anyDevice, fd, st)) {
    case Opened::CannotOpen:
        return FileRead::CannotOpen;
    case Opened::SystemFile:
        return FileRead::SystemFile;
    case Opened::Regular:
        break;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    if (size > mostBytes) {
        ::close(fd);
        fd = -1;
        return FileRead::TooLarge;
    }
    return FileRead::Read;
}

FileRead readOpenedDictionaryFile(int fd, std::uint64_t size, std::string &bytes, std::uint64_t mostBytes)
{
    bytes.clear();
    bool tooLarge = false;
    if (readOpened(fd, size, bytes, mostBytes, tooLarge))
        return FileRead::Read;
    return tooLarge ? FileRead::TooLarge : FileRead::CannotOpen;
}

bool readRestOf(int fd, std::uint64_t from, std::string &tail, std::uint64_t mostBytes)
{
    // Nearly always the file ends where fstat said: one small read tells.
    bool ok = true;
    for (char chunk[65536];;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(from + tail.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (from + tail.size() + static_cast<std::size_t>(n) > mostBytes) {
            ok = false;
            break;
        }
        tail.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

void ScanFolders(DictionaryStore &store, std::string_view programFolder)
{
    store.programFolder = std::string(programFolder);
    if (store.programFolder.empty() || store.programFolder.back() != '/')
        store.programFolder += '/';

    for (FolderEntry &entry : listFolder(programSubfolder(store, "auto_link"))) {
        std::string title = cp932::nameToStoreText(entry.name);
        if (const auto dot = cp932::reverseFind(title, '.'); dot != cp932::npos)
            title.resize(dot);
        store.autoLinkPathList.push_back(std::move(entry.path));
        store.autoLinkTitleList.push_back(std::move(title));
    }
    for (const FolderEntry &entry : listFolder(programSubfolder(store, "manual_link"))) {
        store.manualLinkFileList.push_back(cp932::nameToStoreText(entry.name));
        store.noteOnDiskName(store.manualLinkFileList.back(), entry.name);
    }
    for (FolderEntry &entry : listFolder(programSubfolder(store, "dic_ext"))) {
        store.noteOnDiskName(cp932::nameToStoreText(entry.name), entry.name);
        store.dicExtFileList.push_back(std::move(entry.path));
    }
}

void WalkDic(DictionaryStore &store, LoadReport *report)
{
    DicWalk(store, report).run();
}

std::string fileNameKey(std::string_view path)
{
    const auto slash = path.rfind('/');
    return cp932::nameToStoreText(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderKey(const DictionaryStore &store, std::string_view path)
{
    const std::string dic = programSubfolder(store, "dic");
    std::string_view relative = path.substr(std::min(dic.size(), path.size()));
    const auto slash = relative.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(NoCategory);
    relative = relative.substr(0, slash);
    // Each folder name is converted on its own, so one odd name does not stop the others converting.
    std::string key;
    for (std::size_t start = 0;;) {
        const auto end = relative.find('/', start);
        key += cp932::nameToStoreText(relative.substr(start, end - start));
        if (end == std::string_view::npos)
            return key;
        key += "--";
        start = end + 1;
    }
}

bool endsWithExtension(std::string_view path, std::string_view lower)
{
    if (path.size() < lower.size())
        return false;
    const std::string_view tail = path.substr(path.size() - lower.size());
    std::string upper(lower);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return tail == lower || tail == upper;
}

std::string categoryPath(const DictionaryStore &store, std::string_view categoryText)
{
    // The key's levels are names of the store; each goes back to its bytes on disk before it joins the
    // path, so a folder named in UTF-8 is found.
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t cut = cp932::find(categoryText, "--"); cut != cp932::npos;
         cut = cp932::find(categoryText, "--", start)) {
        names.emplace_back(categoryText.substr(start, cut - start));
        start = cut + 2;
    }
    names.emplace_back(categoryText.substr(start));

    if (categoryText.empty() || categoryText == NoCategory)
        return programSubfolder(store, "dic");
    std::string path;
    if (categoryText.front() == ' ') {
        cp932::trimLeft(names.front(), cp932::WhiteSpace);
        path = programSubfolder(store, "dic_ext");
    } else {
        path = programSubfolder(store, "dic");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            path += '/';
        path += store.onDiskName(names[i]);
    }
    return path;
}

} // namespace ostrel::store
