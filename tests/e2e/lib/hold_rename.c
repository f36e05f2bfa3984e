/* Preloaded into the real program by an end-to-end test (LD_PRELOAD), to stop a move to the Trash
   at a known moment without any timing: the first renameat2 of an entry named $E2E_HOLD_NAME
   creates the file "held" in the folder $E2E_HOLD_DIR and waits until the test creates "go"
   there, then renames. A call of gtk_main_quit (the program leaving its event loop) creates
   "quitting". Programs without these variables are not affected. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int held_once;

static void mark(const char* name) {
  const char* dir = getenv("E2E_HOLD_DIR");
  if (!dir) return;
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

static int exists(const char* name) {
  const char* dir = getenv("E2E_HOLD_DIR");
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", dir ? dir : ".", name);
  return access(path, F_OK) == 0;
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
  static int (*real)(int, const char*, int, const char*, unsigned int);
  if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  const char* hold = getenv("E2E_HOLD_NAME");
  if (hold && !held_once && strcmp(oldpath, hold) == 0) {
    held_once = 1;
    mark("held");
    /* A bound against a test that never answers: ten minutes. */
    const struct timespec pause = {0, 5 * 1000 * 1000};
    for (int i = 0; i < 120000 && !exists("go"); ++i) nanosleep(&pause, NULL);
  }
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

void gtk_main_quit(void) {
  static void (*real)(void);
  if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "gtk_main_quit");
  mark("quitting");
  real();
}
