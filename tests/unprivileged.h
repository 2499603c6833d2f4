#pragma once
// Runs a piece of a test as a user without privileges, so that file permissions bite when the tests run as
// root (root opens every folder whatever its mode). As root, `run` is called in a child process that has
// taken the uid and gid of nobody; its result comes back through a pipe. As any other user it is called
// in place. std::nullopt means the privileges could not be dropped, and the test should skip; a child that
// ends any other way than by returning gives a text that names the failure.

#include <optional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel::testing {

constexpr uid_t NobodyId = 65534;

template<typename Run> std::optional<std::string> runUnprivileged(Run &&run)
{
    if (::geteuid() != 0)
        return run();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
            ::_exit(3);
        const std::string result = run();
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t n = ::write(pipeFds[1], result.data() + done, result.size() - done);
            if (n <= 0)
                ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<the unprivileged child failed, status " + std::to_string(status) + ">";
    return result;
}

} // namespace ostrel::testing
