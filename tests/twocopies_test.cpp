// Copies of the real program started side by side on one settings file, each with a runtime folder of its
// own (or none), as a desktop session and a terminal without one give them: only the first one runs. And
// a copy killed with its socket left behind: the next start replaces it and serves second starts again.
#include "platform/settingslock.h"
#include "spawnoffscreen.h"
#include "tempfolder.h"
#include "testtext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fstream>
#include <iterator>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using ostrel::testing::TempFolder;

// The executable on the offscreen platform, with this process's environment but its own runtime folder
// (none for an empty one), and the words given after the options.
pid_t startOstrel(
    const TempFolder &folder, const std::string &runtime, const std::vector<std::string> &words = {})
{
    std::vector<std::string> arguments { OSTREL_EXECUTABLE, "--folder", folder.path(), "--settings",
        (folder / "ost.ini").string() };
    arguments.insert(arguments.end(), words.begin(), words.end());
    return ostrel::testing::spawnOffscreen(std::move(arguments), runtime);
}

// The exit status once the process has ended, none when it still runs after `limit`.
std::optional<int> waitFor(pid_t child, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

void stop(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// True when a server takes connections at the socket `path`.
bool answers(const std::filesystem::path &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

template<typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(TwoCopies, ASocketLeftByAKilledCopyIsReplacedAtTheNextStart)
{
    TempFolder folder;
    folder.write("dic/mi.txt", ostrel::testing::sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n"));
    TempFolder runtime;
    const auto socket = runtime / "OST.socket";

    const pid_t killed = startOstrel(folder, runtime.path());
    ASSERT_GT(killed, 0);
    ASSERT_TRUE(waitUntil([&] { return answers(socket); }, 20s)) << "the first copy did not listen";
    stop(killed);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "a killed copy leaves its socket";
    EXPECT_FALSE(answers(socket));

    const pid_t next = startOstrel(folder, runtime.path());
    ASSERT_GT(next, 0);
    EXPECT_TRUE(waitUntil([&] { return answers(socket); }, 20s)) << "the next start serves the socket anew";
    EXPECT_FALSE(waitFor(next, 0ms)) << "the next start ended";

    // A second start with a term reaches it: the term typed reaches its settings file within a second.
    const pid_t second = startOstrel(folder, runtime.path(), { "心筋梗塞" });
    ASSERT_GT(second, 0);
    const std::optional<int> status = waitFor(second, 20s);
    ASSERT_TRUE(status) << "the second start is still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string typed = "Data_Title=" + ostrel::testing::sjis("心筋梗塞");
    EXPECT_TRUE(
        waitUntil([&] { return readFile(folder / "ost.ini").find(typed) != std::string::npos; }, 10s));
    stop(next);
}

TEST(TwoCopies, ACopyOnASettingsFileInUseEndsAtOnceWhateverItsRuntimeFolder)
{
    TempFolder folder;
    folder.write("dic/a.txt", "a\r\nb\r\n");
    TempFolder runtimeA, runtimeB; // private to the user, as runtime folders are

    const pid_t first = startOstrel(folder, runtimeA.path());
    ASSERT_GT(first, 0);
    // The single-instance lock is taken after the settings file's: once it is there, both are held.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(runtimeA / "OST.lock") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(runtimeA / "OST.lock")) << "the first copy did not start";
    ASSERT_FALSE(waitFor(first, 0ms)) << "the first copy ended";
    ostrel::platform::SettingsFileLock probe((folder / "ost.ini").string());
    EXPECT_EQ(probe.tryLock(), ostrel::platform::SettingsFileLock::Result::HeldElsewhere);

    for (const std::string &runtime : { runtimeB.path(), std::string() }) {
        SCOPED_TRACE(runtime.empty() ? "no runtime folder" : "another runtime folder");
        const pid_t second = startOstrel(folder, runtime);
        ASSERT_GT(second, 0);
        const std::optional<int> status = waitFor(second, 20s);
        if (!status) {
            ADD_FAILURE() << "the second copy is still running";
            stop(second);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
    EXPECT_FALSE(waitFor(first, 0ms)) << "the first copy runs on";
    stop(first);
}

} // namespace
