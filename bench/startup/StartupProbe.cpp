// Starts a program and reports, from outside, how long it took until its first window was mapped
// on the X server, and (after it has rested) how much memory it and every process it started
// hold, as proportional set size.
// Usage: startup_probe REST_MS PROGRAM [ARGS...]   (REST_MS 0: no memory figure)
// Prints "map_ms=<ms>" and, with a rest, "pss_kib=<KiB> processes=<n>"; exit 1 when no window
// appeared within 30 s.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Parent of every process now running.
std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> result;
    DIR* proc = opendir("/proc");
    if (!proc)
        return result;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name may hold blanks and parentheses; the fields follow its last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        result[pid] = parent;
    }
    closedir(proc);
    return result;
}

std::set<pid_t> familyOf(pid_t root)
{
    const std::map<pid_t, pid_t> all = parents();
    std::set<pid_t> family{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : all) {
            if (family.count(parent) && family.insert(pid).second)
                grew = true;
        }
    }
    return family;
}

long pssKib(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REST_MS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int restMs = std::atoi(argv[1]);
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    double mapMs = -1;
    pollfd watch{xcb_get_file_descriptor(x), POLLIN, 0};
    while (mapMs < 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapMs < 0)
                mapMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                            .count();
            std::free(event);
        }
        if (mapMs >= 0)
            break;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > 30 || waitpid(child, nullptr, WNOHANG) == child)
            break;
        poll(&watch, 1, 100);
    }
    int status = 0;
    if (mapMs >= 0) {
        std::printf("map_ms=%.1f\n", mapMs);
        if (restMs > 0) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(restMs));
            long total = 0;
            const std::set<pid_t> family = familyOf(child);
            for (pid_t pid : family)
                total += pssKib(pid);
            std::printf("pss_kib=%ld processes=%zu\n", total, family.size());
        }
    } else {
        std::fprintf(stderr, "no window was mapped\n");
        status = 1;
    }
    std::fflush(stdout);
    // The program and everything it started.
    for (pid_t pid : familyOf(child))
        kill(pid, SIGTERM);
    kill(-child, SIGTERM);
    for (int i = 0; i < 40 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (pid_t pid : familyOf(child))
        kill(pid, SIGKILL);
    waitpid(child, nullptr, 0);
    xcb_disconnect(x);
    return status;
}
