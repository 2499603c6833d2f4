// Measures a program's window as its user meets it, on an X server (Xvfb): the time from the start of
// the program to its window's map and first paint, the stalls of its main thread (a _NET_WM_PING sent
// every few milliseconds, answered by the toolkit from its event loop), and the time from keys typed
// through XTest to the paints that follow them (XDamage).
//
//   xprobe [options] -- PROGRAM [ARG...]
//     --keys TEXT       after the window is mapped and --settle ms have passed, type TEXT (ASCII; "\t" is
//                       Tab, "\n" Return) key by key, --key-gap ms apart
//     --settle MS       wait before typing (default 300)
//     --key-gap MS      between keys (default 30)
//     --ping MS         the ping interval (default 2)
//     --watch MS        how long to watch after the last key (default 3000)
//     --stalls 1        also list each stall over 16 ms: when its first ping was sent (after the last
//                       key) and how long that ping waited
//
// Prints "name value" lines: map_ms, first_paint_ms, then per key the paint latency, and after the last
// key: last_key_first_paint_ms (the first paint after the last key), ping_max_ms / ping_p99_ms over the
// watch, stall_over_16ms_count, busy_until_ms (the end of the last ping answered later than 16 ms).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now() - g_start).count();
}

long windowPid(Display *display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
            &data)
            == Success
        && data && items == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

void typeKey(Display *display, char c)
{
    KeySym sym = 0;
    bool shift = false;
    if (c == '\t')
        sym = XK_Tab;
    else if (c == '\n')
        sym = XK_Return;
    else if (c == ' ')
        sym = XK_space;
    else {
        char name[2] = { c, 0 };
        sym = XStringToKeysym(name);
        shift = (c >= 'A' && c <= 'Z');
    }
    const KeyCode code = XKeysymToKeycode(display, sym);
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XFlush(display);
}

} // namespace

int main(int argc, char **argv)
{
    std::string keys;
    double settle = 300, keyGap = 30, pingEvery = 2, watch = 3000;
    bool listStalls = false;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        const std::string option = argv[first];
        if (first + 1 >= argc)
            break;
        const char *value = argv[++first];
        if (option == "--keys") {
            for (const char *p = value; *p; ++p) {
                if (p[0] == '\\' && p[1] == 't') {
                    keys += '\t';
                    ++p;
                } else if (p[0] == '\\' && p[1] == 'n') {
                    keys += '\n';
                    ++p;
                } else
                    keys += *p;
            }
        } else if (option == "--settle")
            settle = std::atof(value);
        else if (option == "--key-gap")
            keyGap = std::atof(value);
        else if (option == "--ping")
            pingEvery = std::atof(value);
        else if (option == "--watch")
            watch = std::atof(value);
        else if (option == "--stalls")
            listStalls = std::atoi(value) != 0;
    }
    if (first >= argc - 1) {
        std::fprintf(stderr, "usage: xprobe [options] -- PROGRAM [ARG...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xprobe: no display\n");
        return 2;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "xprobe: no DAMAGE extension\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask); // Qt answers a ping to the root with StructureNotify
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    XSync(display, False);

    g_start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }

    Window window = 0;
    double mapMs = -1, firstPaintMs = -1;
    // Pings in flight by their sequence number, and the answers' delays after the last key.
    std::map<unsigned long, double> sent;
    unsigned long nextPing = 1;
    double nextPingAt = 0;
    std::vector<double> delays; // answered pings after the last key: send time, delay
    std::vector<std::pair<double, double>> answered;
    std::vector<double> keyAt;
    std::vector<double> keyPaint;
    std::size_t keysTyped = 0;
    double typingFrom = -1;
    double lastKeyMs = -1, lastKeyPaint = -1;
    double end = 1e18;
    const int fd = ConnectionNumber(display);
    for (;;) {
        const double t = nowMs();
        if (t > end)
            break;
        if (window == 0 && t > 60000) {
            std::fprintf(stderr, "xprobe: no window within 60 s\n");
            break;
        }
        if (window && t >= nextPingAt) {
            XEvent e {};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(ping);
            e.xclient.data.l[1] = static_cast<long>(nextPing); // the "timestamp": our sequence number
            e.xclient.data.l[2] = static_cast<long>(window);
            XSendEvent(display, window, False, NoEventMask, &e);
            XFlush(display);
            sent[nextPing++] = t;
            nextPingAt = t + pingEvery;
        }
        if (window && mapMs >= 0 && keysTyped < keys.size() && t >= mapMs + settle
            && (keyAt.empty() || t >= keyAt.back() + keyGap)) {
            if (typingFrom < 0)
                typingFrom = t;
            typeKey(display, keys[keysTyped++]);
            keyAt.push_back(nowMs());
            keyPaint.push_back(-1);
            if (keysTyped == keys.size()) {
                lastKeyMs = keyAt.back();
                end = lastKeyMs + watch;
            }
        }
        if (window && mapMs >= 0 && keys.empty() && end > 1e17)
            end = mapMs + settle + watch;
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            const double at = nowMs();
            if (e.type == MapNotify && window == 0) {
                const Window w = e.xmap.window;
                XWindowAttributes attributes {};
                XClassHint hint {};
                const bool named = XGetClassHint(display, w, &hint) != 0;
                if (named) {
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
                if (windowPid(display, w) == child && named && XGetWindowAttributes(display, w, &attributes)
                    && attributes.width > 1 && attributes.height > 1 && !attributes.override_redirect) {
                    window = w;
                    mapMs = at;
                    XDamageCreate(display, window, XDamageReportNonEmpty);
                    XSelectInput(display, window, StructureNotifyMask);
                    // Without a window manager nothing gives the window the keyboard.
                    XSetInputFocus(display, window, RevertToParent, CurrentTime);
                    XSync(display, False);
                }
            } else if (e.type == damageEvent + XDamageNotify) {
                const auto *d = reinterpret_cast<XDamageNotifyEvent *>(&e);
                XDamageSubtract(display, d->damage, None, None);
                if (firstPaintMs < 0)
                    firstPaintMs = at;
                for (std::size_t k = 0; k < keyAt.size(); ++k)
                    if (keyPaint[k] < 0 && at >= keyAt[k])
                        keyPaint[k] = at;
                if (lastKeyMs >= 0 && lastKeyPaint < 0 && at >= lastKeyMs)
                    lastKeyPaint = at;
            } else if (e.type == ClientMessage && e.xclient.message_type == protocols
                && static_cast<Atom>(e.xclient.data.l[0]) == ping) {
                const auto seq = static_cast<unsigned long>(e.xclient.data.l[1]);
                const auto found = sent.find(seq);
                if (found != sent.end()) {
                    if (typingFrom >= 0 || keys.empty())
                        answered.push_back({ found->second, at - found->second });
                    sent.erase(found);
                }
            }
        }
        pollfd p { fd, POLLIN, 0 };
        const double wait = std::max(0.0, std::min(nextPingAt - nowMs(), 1.0));
        poll(&p, 1, static_cast<int>(wait));
    }
    // Pings never answered count from their send to the end.
    for (const auto &[seq, at] : sent)
        if (typingFrom >= 0 || keys.empty())
            answered.push_back({ at, nowMs() - at });
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    std::printf("map_ms %.1f\nfirst_paint_ms %.1f\n", mapMs, firstPaintMs);
    for (std::size_t k = 0; k < keyAt.size(); ++k)
        std::printf("key_%zu_paint_ms %.1f\n", k, keyPaint[k] < 0 ? -1 : keyPaint[k] - keyAt[k]);
    if (lastKeyMs >= 0)
        std::printf("last_key_first_paint_ms %.1f\n", lastKeyPaint < 0 ? -1 : lastKeyPaint - lastKeyMs);
    std::vector<double> d;
    double busyUntil = 0;
    int stalls = 0;
    double stallEnd = 0;
    const double from = lastKeyMs >= 0 ? lastKeyMs : mapMs + settle;
    for (const auto &[at, delay] : answered) {
        if (at < from)
            continue;
        d.push_back(delay);
        if (delay > 16) {
            ++stalls;
            busyUntil = std::max(busyUntil, at + delay - from);
            // The pings sent while the main thread was held are answered together: one line per stall.
            if (listStalls && at >= stallEnd)
                std::printf("stall_at_ms %.1f %.1f\n", at - from, delay);
            stallEnd = std::max(stallEnd, at + delay);
        }
    }
    std::sort(d.begin(), d.end());
    std::printf("pings %zu\nping_max_ms %.1f\nping_p99_ms %.1f\nstall_over_16ms_count %d\nbusy_until_ms %.1f\n",
        d.size(), d.empty() ? -1 : d.back(), d.empty() ? -1 : d[d.size() * 99 / 100], stalls, busyUntil);
    return 0;
}
