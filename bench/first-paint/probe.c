/* Launches a viewer and reports the milliseconds until its picture is on the
 * screen: the first poll of the root window (MIT-SHM, every millisecond or so)
 * that shows at least MIN_PIXELS pixels of the marker colour.
 *
 *   probe MIN_PIXELS TIMEOUT_MS program [args...]
 *
 * Prints the time on standard output, or "timeout"; the viewer is then killed. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The marker: magenta, with room for JPEG's error. */
static int is_marker(unsigned long p) {
    unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 200 && g < 70 && b > 200;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: probe MIN_PIXELS TIMEOUT_MS program [args...]\n");
        return 2;
    }
    long need = atol(argv[1]);
    double timeout = atof(argv[2]);
    Display* d = XOpenDisplay(NULL);
    if (!d || !XShmQueryExtension(d)) {
        fprintf(stderr, "probe: no display with MIT-SHM\n");
        return 2;
    }
    int screen = DefaultScreen(d);
    Window root = RootWindow(d, screen);
    int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    XShmSegmentInfo shm;
    XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                  NULL, &shm, w, h);
    shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * h, IPC_CREAT | 0600);
    shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(d, &shm);
    shmctl(shm.shmid, IPC_RMID, NULL);

    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int shown = 0;
    double t = 0;
    while ((t = now_ms() - t0) < timeout) {
        XShmGetImage(d, root, img, 0, 0, AllPlanes);
        long count = 0;
        const unsigned* px = (const unsigned*)img->data;
        /* Every second pixel of every second row is enough for a block. */
        for (int y = 0; y < h && count < need; y += 2)
            for (int x = 0; x < w; x += 2)
                count += is_marker(px[(size_t)y * (img->bytes_per_line / 4) + x]);
        if (count * 4 >= need) {
            shown = 1;
            break;
        }
        usleep(500);
    }
    if (shown)
        printf("%.1f\n", t);
    else
        printf("timeout\n");
    fflush(stdout);
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    XShmDetach(d, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(d);
    return shown ? 0 : 1;
}
