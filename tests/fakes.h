#pragma once
// Recording stand-ins for the desktop services, so that window tests can see what would have been opened,
// started or copied without touching the desktop, and can choose which keys are held.
//
// Texts and paths are recorded exactly as passed (CP932 texts, on-disk path bytes), in call order.

#include "platform/selection.h"
#include "platform/services.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::testing {

struct StartedProgram
{
    std::string program;
    std::string workingDirectory;

    friend bool operator==(const StartedProgram &, const StartedProgram &) = default;
    friend std::ostream &operator<<(std::ostream &out, const StartedProgram &started)
    {
        return out << '{' << started.program << ", " << started.workingDirectory << '}';
    }
};

class RecordingShell final : public platform::Shell
{
public:
    void open(const std::string &pathOrAddress) override { opened.push_back(pathOrAddress); }
    void startProgram(const std::string &programPath, const std::string &workingDirectory) override
    {
        started.push_back({ programPath, workingDirectory });
    }

    std::vector<std::string> opened;
    std::vector<StartedProgram> started;
};

class RecordingClipboard final : public platform::Clipboard
{
public:
    void setText932(std::string_view text) override { texts.emplace_back(text); }

    std::vector<std::string> texts;
};

// The selection and the clipboard of another program, as `ostrel --selection` reads them (UTF-8).
class FakeSelection final : public platform::SelectionSource
{
public:
    std::string primarySelection() const override { return primary; }
    std::string clipboard() const override { return clipboardText; }

    std::string primary;
    std::string clipboardText;
};

namespace detail {

struct HeldKeys
{
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    bool escape = false;
};

class HeldKeysState : public platform::KeyState
{
public:
    explicit HeldKeysState(const HeldKeys &held)
        : m_held(held)
    {
    }
    bool shift() const override { return m_held.shift; }
    bool alt() const override { return m_held.alt; }
    bool ctrl() const override { return m_held.ctrl; }
    bool escape() const override { return m_held.escape; }

private:
    const HeldKeys &m_held;
};

} // namespace detail

// The keys a test holds down: set the fields (`keys.shift = true`) before the click. The fields and the
// KeyState functions share their names, so the fields live in a base of their own and are brought forward.
class FakeKeyState final : public detail::HeldKeys, public detail::HeldKeysState
{
public:
    FakeKeyState()
        : HeldKeysState(static_cast<const HeldKeys &>(*this))
    {
    }
    FakeKeyState(const FakeKeyState &) = delete;
    FakeKeyState &operator=(const FakeKeyState &) = delete;

    using HeldKeys::alt;
    using HeldKeys::ctrl;
    using HeldKeys::escape;
    using HeldKeys::shift;
};

} // namespace ostrel::testing
