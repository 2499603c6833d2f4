#pragma once
// Folders that fail writes the way real disks do, for the tests of what Ostrel does when its settings file
// cannot be saved: a full disk (a small tmpfs, which only root may mount) and a folder that refuses new
// files and changes (read-only even to root through a read-only mount; through its permissions for anyone
// else, whom they stop). Each undoes what it did when it goes, so that the temporary folder can be removed.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace ostrel::testing {

// A 64 KB tmpfs mounted at `folder` (made when missing); mounted() is false where that is not allowed.
class SmallDisk
{
public:
    explicit SmallDisk(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
        std::filesystem::create_directories(m_folder);
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const std::filesystem::path &folder() const { return m_folder; }

    // Writes a file until the disk has no block left.
    void fill() const
    {
        std::ofstream filler(m_folder / ".filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); ++i) { }
    }
    void unfill() const { std::filesystem::remove(m_folder / ".filler"); }

    // Remounts the disk read-only or writable again; false when the system refused.
    bool setReadOnly(bool readOnly) const
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, m_folder.c_str(), nullptr, flags, "size=64k,mode=0777") == 0;
    }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

// A folder that, once closed, takes no new file and no change to the files in it. As root it is a small
// disk remounted read-only; as anyone else the folder and its files lose their write bits. possible() is
// false where neither can be done (root without the right to mount).
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
        if (::geteuid() == 0)
            m_disk.emplace(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    ~ReadOnlyFolder() { open(); }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool possible() const { return !m_disk || m_disk->mounted(); }

    void close()
    {
        m_closed = true;
        if (m_disk) {
            m_disk->setReadOnly(true);
            return;
        }
        for (const auto &entry : std::filesystem::directory_iterator(m_folder))
            if (entry.is_regular_file())
                std::filesystem::permissions(entry.path(), std::filesystem::perms(0444));
        std::filesystem::permissions(m_folder, std::filesystem::perms(0555));
    }
    void open()
    {
        if (!m_closed)
            return;
        m_closed = false;
        if (m_disk) {
            m_disk->setReadOnly(false);
            return;
        }
        std::filesystem::permissions(m_folder, std::filesystem::perms(0755));
        for (const auto &entry : std::filesystem::directory_iterator(m_folder))
            if (entry.is_regular_file())
                std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
    }

private:
    std::filesystem::path m_folder;
    std::optional<SmallDisk> m_disk;
    bool m_closed = false;
};

} // namespace ostrel::testing
