/* The floor of a folder walk for bench/perf.sh: getdents64 on each folder's descriptor and one
 * fstatat per entry, links never followed. Prints "bytes files" like tools_bench --measure, or
 * with --large the number of regular files of at least 50 MiB. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long long bytes, files, large;

static void walk(int fd) {
  char buf[32768];
  long got;
  while ((got = getdents64(fd, buf, sizeof buf)) > 0) {
    for (long at = 0; at < got;) {
      struct dirent64 *d = (struct dirent64 *)(buf + at);
      at += d->d_reclen;
      if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
      struct stat st;
      if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        int child = openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          walk(child);
          close(child);
        }
        continue;
      }
      files++;
      bytes += (unsigned long long)st.st_size;
      if (S_ISREG(st.st_mode) && st.st_size >= 52428800) large++;
    }
  }
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  walk(fd);
  if (argc > 2 && strcmp(argv[2], "--large") == 0)
    printf("%llu\n", large);
  else
    printf("%llu %llu\n", bytes, files);
  return 0;
}
