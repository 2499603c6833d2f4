#include "store/folderscan.h"

#include "store/cp932.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ostrel::store {

namespace {

// "分類なし": the key of a text content that lies directly in dic.
constexpr std::string_view NoCategory = "\x95\xAA\x97\xDE\x82\xC8\x82\xB5";

struct FolderId
{
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId &) const = default;
};

void walk(DictionaryStore &store, const std::string &folder, std::vector<FolderId> &onPath)
{
    for (FolderEntry &entry : listFolder(folder)) {
        store.noteOnDiskName(cp932::nameToStoreText(entry.name), entry.name);
        struct stat st
        {
        };
        // stat follows links; a dangling link fails here and is kept as a file that cannot be opened.
        if (::stat(entry.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const FolderId id { st.st_dev, st.st_ino };
            // A link back to a folder on the current path would make the walk endless.
            if (std::find(onPath.begin(), onPath.end(), id) != onPath.end())
                continue;
            onPath.push_back(id);
            walk(store, entry.path + '/', onPath);
            onPath.pop_back();
            continue;
        }
        store.dicFileList.push_back(std::move(entry.path));
    }
}

} // namespace

std::string programSubfolder(const DictionaryStore &store, std::string_view name)
{
    return store.programFolder + std::string(name) + '/';
}

std::vector<FolderEntry> listFolder(const std::string &folder)
{
    std::vector<FolderEntry> entries;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent *d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        // A path ending in "." is not an entry: this removes "." and ".." and names like "notes.".
        if (name.empty() || name.back() == '.')
            continue;
        entries.push_back({ std::string(name), prefix + std::string(name) });
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
        [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    return entries;
}

bool readTextFile(const std::string &path, std::string &bytes)
{
    bytes.clear();
    // O_NONBLOCK so that a pipe in the folder cannot stall the start-up; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    bool ok = true;
    for (;;) {
        if (got == bytes.size())
            bytes.resize(bytes.size() + 65536); // the file may have grown since fstat
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A read error keeps what was read before it: those lines are as good as any.
    bytes.resize(got);
    return ok || got > 0;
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

void WalkDic(DictionaryStore &store)
{
    const std::string dic = programSubfolder(store, "dic");
    struct stat st
    {
    };
    if (::stat(dic.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::vector<FolderId> onPath { { st.st_dev, st.st_ino } };
    walk(store, dic, onPath);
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
