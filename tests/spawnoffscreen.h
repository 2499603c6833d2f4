#pragma once
// A real copy of a program started as a test's child: on the offscreen platform, with this process's
// environment but for the runtime folder, where the single-instance lock and the hand-over socket live.

#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h> // environ (GNU)

namespace ostrel::testing {

// Starts arguments[0] with `arguments` and XDG_RUNTIME_DIR set to `runtime` (unset for an empty one):
// the child's pid, or -1 when it could not be started.
inline pid_t spawnOffscreen(std::vector<std::string> arguments, const std::string &runtime)
{
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        const std::string_view text = *variable;
        if (!text.starts_with("XDG_RUNTIME_DIR=") && !text.starts_with("QT_QPA_PLATFORM="))
            environment.emplace_back(text);
    }
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    if (!runtime.empty())
        environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::vector<char *> argv, envp;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return child;
}

} // namespace ostrel::testing
