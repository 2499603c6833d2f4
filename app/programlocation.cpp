#include "app/programlocation.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace ostrel::app {

namespace {

// readlink gives no length up front: the buffer grows until the link fits with room to spare.
std::string readLink(const char *link)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link, target.data(), target.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

std::string programFilePath(const char *argv0)
{
    if (std::string path = readLink("/proc/self/exe"); !path.empty())
        return path;
    const std::string given = argv0 ? argv0 : "";
    if (given.find('/') == std::string::npos)
        return {};
    if (given.front() == '/')
        return given;
    return currentDirectory() + '/' + given;
}

std::string currentDirectory()
{
    // glibc allocates a buffer of the size needed, so a directory deeper than PATH_MAX is told too.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string(".");
}

} // namespace ostrel::app
