// Starts a program and watches the X screen for its first frame.
//
// Usage: frame_watch PROGRAM [ARGS...], with DISPLAY set. It reads a few whole
// screen rows with XGetImage in a tight loop from the moment just before the
// fork, and prints when the first pixel that is not black appears:
//   frame_us=T pid=P polls=N poll_us=U rgb=RRGGBB
// (T from the fork, U the mean time of one look, the method's resolution). It
// then waits for the program to end, however it is ended, and prints
//   maxrss_kib=K status=S
// from the child's own accounting (wait4).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int ROW_COUNT = 4;                  // screen rows read in each look
constexpr std::int64_t GIVE_UP_US = 30000000; // a program that shows nothing in 30 s
constexpr long PAUSE_NS = 100000;             // leaves the X server room to draw
constexpr unsigned long RGB_MASK = 0xffffff;
constexpr int PIXEL_STEP = 4; // every fourth pixel of a row is looked at

// Microseconds on the monotonic clock.
std::int64_t now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Reads the sampled rows; the first pixel that is not black, or 0 when none.
unsigned long lit_pixel(Display* dpy, Window root, int width, int height) {
    for (int r = 0; r < ROW_COUNT; ++r) {
        const int y = (2 * r + 1) * height / (2 * ROW_COUNT);
        XImage* row =
            XGetImage(dpy, root, 0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
        if (row == nullptr) {
            continue;
        }
        unsigned long found = 0;
        for (int x = 0; x < width && found == 0; x += PIXEL_STEP) {
            found = XGetPixel(row, x, 0) & RGB_MASK;
        }
        XDestroyImage(row);
        if (found != 0) {
            return found;
        }
    }
    return 0;
}

// Waits for the child and prints what its own accounting says.
int report_end(pid_t pid) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        printf("%s(%d): wait4() failed.\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    printf("maxrss_kib=%ld status=%d\n", usage.ru_maxrss, status);
    fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printf("usage: frame_watch PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        printf("%s(%d): XOpenDisplay() failed.\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy));
    const int height = DisplayHeight(dpy, DefaultScreen(dpy));
    if (lit_pixel(dpy, root, width, height) != 0) {
        printf("%s(%d): the screen is not black before the start.\n", __FILE_NAME__, __LINE__);
        return 1;
    }

    fflush(stdout);
    const std::int64_t start = now_us();
    const pid_t pid = fork();
    if (pid < 0) {
        printf("%s(%d): fork() failed.\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        execv(argv[1], argv + 1);
        _exit(127);
    }

    long polls = 0;
    unsigned long pixel = 0;
    std::int64_t seen = 0;
    const timespec pause{0, PAUSE_NS};
    while (pixel == 0) {
        pixel = lit_pixel(dpy, root, width, height);
        seen = now_us();
        ++polls;
        if (seen - start > GIVE_UP_US) {
            printf("frame_us=-1 pid=%d polls=%ld poll_us=0 rgb=000000\n", pid, polls);
            fflush(stdout);
            kill(pid, SIGKILL);
            report_end(pid);
            return 1;
        }
        if (pixel == 0) {
            nanosleep(&pause, nullptr);
        }
    }
    printf("frame_us=%lld pid=%d polls=%ld poll_us=%lld rgb=%06lx\n",
           static_cast<long long>(seen - start), pid, polls,
           static_cast<long long>((seen - start) / polls), pixel);
    fflush(stdout);
    XCloseDisplay(dpy);
    return report_end(pid);
}
