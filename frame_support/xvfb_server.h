// A private Xvfb server with GLX, started on a display number it picks itself.
#pragma once

#include <sys/types.h>

// An Xvfb server started by this process on a display number it chose.
struct xvfb_server {
    pid_t pid;
    int display_number;
};

// Starts Xvfb with GLX on a free display and points DISPLAY at it; false
// (nothing left running) when it does not come up.
bool xvfb_start(xvfb_server* server);

// Stops the server that xvfb_start started and waits for it.
void xvfb_stop(xvfb_server* server);
