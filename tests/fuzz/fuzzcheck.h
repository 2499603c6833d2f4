#pragma once
// Helpers shared by the fuzz targets: a broken invariant aborts with its name (so libFuzzer keeps the
// input and the log says which check failed), and one scratch folder per fuzzing process, on a memory file
// system where there is one, so that the targets that write files pay no disk writes per input.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace ostrel::fuzz {

inline void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The folder lives as long as the process and is removed at its normal exit (libFuzzer exits normally at
// the end of -max_total_time or -runs); a crash leaves it for the inspection of the failing input.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char *base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
        std::string pattern = base ? std::string(base) : std::filesystem::temp_directory_path().string();
        pattern += "/ostrel-fuzz-XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
        m_path = pattern + '/';
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // Ends in "/".
    const std::string &path() const { return m_path; }

    // Removes everything inside the folder, keeping the folder itself.
    void empty() const
    {
        // Listed first: removing entries while a directory is being read may skip some.
        std::error_code error;
        std::vector<std::filesystem::path> entries;
        for (const auto &entry : std::filesystem::directory_iterator(m_path, error))
            entries.push_back(entry.path());
        for (const auto &entry : entries)
            std::filesystem::remove_all(entry, error);
    }

private:
    std::string m_path;
};

} // namespace ostrel::fuzz
