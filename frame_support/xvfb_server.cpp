// A private Xvfb server with GLX, started on a display number it picks itself.
#include "xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the parent waits, in milliseconds, for more of Xvfb's output between reads.
constexpr int XVFB_WAIT_MS = 15000;

} // namespace

bool xvfb_start(xvfb_server* server) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // The server's own output is discarded.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        char fd_text[16];
        // With -displayfd Xvfb picks a free display number and writes it, ending in a newline, to
        // this descriptor.
        std::snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "+extension",
               "GLX", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the parent's write end lets read see end-of-file if Xvfb exits without writing.
    close(fds[1]);
    char text[32] = {};
    std::size_t used = 0;
    pollfd pfd = {fds[0], POLLIN, 0};
    // Reads until a newline, a full buffer, 15 s of silence or end-of-file; at most 31 bytes are
    // used, so the text stays null-terminated.
    while (used + 1 < sizeof text && std::strchr(text, '\n') == nullptr) {
        if (poll(&pfd, 1, XVFB_WAIT_MS) <= 0) {
            break;
        }
        const ssize_t got = read(fds[0], text + used, sizeof text - 1 - used);
        if (got <= 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    close(fds[0]);
    // Without a complete line the server is stopped and reaped.
    if (std::strchr(text, '\n') == nullptr) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    server->pid = pid;
    // atoi stops at the newline, reading "99\n" as 99.
    server->display_number = std::atoi(text);
    char display[32];
    std::snprintf(display, sizeof display, ":%d", server->display_number);
    // Later X clients in this process, Allegro's window included, connect to this server.
    setenv("DISPLAY", display, 1);
    return true;
}

void xvfb_stop(xvfb_server* server) {
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        // The wait is retried when a signal interrupts it; resetting pid to 0 makes a second stop
        // do nothing.
        while (waitpid(server->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        server->pid = 0;
    }
}
