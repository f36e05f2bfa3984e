/* Start-up to first paint: starts a program and waits until a pixel of the given colour appears
 * on one row across the middle of the screen; prints the milliseconds from the start, then ends
 * the program's process group. Usage: paint_probe RRGGBB TIMEOUT_MS PROGRAM [ARGS...] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  unsigned long want = strtoul(argv[1], NULL, 16);
  double timeout = atof(argv[2]);
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) return 2;
  Window root = DefaultRootWindow(dpy);
  int width = DisplayWidth(dpy, DefaultScreen(dpy));
  int y = DisplayHeight(dpy, DefaultScreen(dpy)) / 2;
  double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  double seen = -1;
  struct timespec pause = {0, 2000000};
  while (now_ms() - start < timeout) {
    XImage *row = XGetImage(dpy, root, 0, y, (unsigned)width, 1, AllPlanes, ZPixmap);
    if (row) {
      for (int x = 0; x < width && seen < 0; x++)
        if ((XGetPixel(row, x, 0) & 0xffffff) == want) seen = now_ms() - start;
      XDestroyImage(row);
    }
    if (seen >= 0) break;
    nanosleep(&pause, NULL);
  }
  kill(-pid, SIGTERM);
  waitpid(pid, NULL, 0);
  if (seen < 0) return 1;
  printf("%.1f\n", seen);
  return 0;
}
