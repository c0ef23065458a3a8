/* Start-up time of an X program: runs the program and prints the milliseconds from just before
 * it was started until a top-level window whose title contains the given text is mapped, and the
 * program's resident memory in MB at that moment, then ends the program. Exit status 0 when the window came, 1 on a timeout or an error.
 *
 * Usage: map_wait TITLE-TEXT TIMEOUT-SECONDS PROGRAM [ARGUMENTS...] (DISPLAY must be set). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Resident memory of a process in MB, or -1. */
static double ResidentMb(pid_t pid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    double mb = -1;
    if (f == NULL) return mb;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) mb = atof(line + 6) / 1024.0;
    fclose(f);
    return mb;
}

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* 1 when the window's UTF-8 title (or its plain one) contains text. */
static int TitleHas(Display* d, Window w, const char* text) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    int found = 0;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &value) == Success &&
        value != NULL) {
        found = strstr((const char*)value, text) != NULL;
        XFree(value);
    }
    if (!found) {
        char* plain = NULL;
        if (XFetchName(d, w, &plain) && plain != NULL) {
            found = strstr(plain, text) != NULL;
            XFree(plain);
        }
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: map_wait TITLE-TEXT TIMEOUT-SECONDS PROGRAM [ARGUMENTS...]\n");
        return 1;
    }
    Display* d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "map_wait: cannot open the display\n");
        return 1;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    double timeout = atof(argv[2]) * 1000.0;
    double start = Now();
    pid_t child = fork();
    if (child == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    if (child < 0) return 1;
    int result = 1;
    int fd = ConnectionNumber(d);
    while (Now() - start < timeout) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            /* A title may be set after the map: property changes are watched too. */
            Window w = 0;
            if (e.type == MapNotify) {
                w = e.xmap.window;
                XSelectInput(d, w, PropertyChangeMask);
            } else if (e.type == PropertyNotify) {
                w = e.xproperty.window;
            }
            if (w != 0 && TitleHas(d, w, argv[1])) {
                double ms = Now() - start;
                printf("%.1f ms %.0f MB\n", ms, ResidentMb(child));
                result = 0;
                goto done;
            }
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval tv = {0, 20000};
        select(fd + 1, &set, NULL, NULL, &tv);
    }
    fprintf(stderr, "map_wait: no window titled like \"%s\" within %s s\n", argv[1], argv[2]);
done:
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(d);
    return result;
}
