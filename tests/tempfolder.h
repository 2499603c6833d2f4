#pragma once
// A temporary program folder for tests, removed again at the end of the test.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace ostrel::testing {

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(
            m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // The folder with a trailing "/", as the program folder is given.
    std::string path() const { return m_path.string() + '/'; }

    // Writes `bytes` to `relative`, creating the folders on the way.
    void write(std::string_view relative, std::string_view bytes) const
    {
        const auto file = m_path / std::filesystem::path(std::string(relative));
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    void makeFolder(std::string_view relative) const
    {
        std::filesystem::create_directories(m_path / std::filesystem::path(std::string(relative)));
    }
    std::filesystem::path operator/(std::string_view relative) const
    {
        return m_path / std::filesystem::path(std::string(relative));
    }

private:
    std::filesystem::path m_path;
};

} // namespace ostrel::testing
