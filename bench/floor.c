/* The physical floor of each benchmark job: the least work the operating
 * system must do for it, written plainly, on one thread.
 *
 *   floor tree PATH SECONDS         per entry (folders too): one stat and one
 *                                   utimensat moving access and modified time
 *   floor photos PATH SECONDS OFFSET
 *                                   per file: the same stat, a read of its
 *                                   first 64 KiB, a 19-byte pwrite at OFFSET
 *                                   (the bytes that are there, so the content
 *                                   stays the same) and the utimensat
 *   floor raw PATH SECONDS          per file: the same stat, one sequential
 *                                   read to the end and the utimensat
 *
 * PATH is walked in pre-order: the folder itself, then its entries as the
 * file system lists them. Prints the number of entries handled. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum job { JOB_TREE, JOB_PHOTOS, JOB_RAW };

struct settings {
  enum job job;
  long shift;
  long offset;
};

static char buffer[1 << 20];
static long entries;

static void fail(const char* what, const char* path) {
  fprintf(stderr, "floor: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void shift_stamps(const char* path, const struct stat* st, long shift) {
  struct timespec times[2] = {st->st_atim, st->st_mtim};
  times[0].tv_sec += shift;
  times[1].tv_sec += shift;
  if (utimensat(AT_FDCWD, path, times, 0) != 0) fail("utimensat", path);
}

static void touch_photo_head(const char* path, long offset) {
  int fd = open(path, O_RDWR);
  if (fd < 0) fail("open", path);
  ssize_t got = read(fd, buffer, 64 * 1024);
  if (got < 0) fail("read", path);
  if (offset + 19 <= got && pwrite(fd, buffer + offset, 19, offset) != 19) fail("pwrite", path);
  close(fd);
}

static void read_to_end(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) fail("open", path);
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
  }
  if (got < 0) fail("read", path);
  close(fd);
}

/* The stamps are written last, as Quillmark does: a write or read before
 * them would move them again. */
static void handle_file(const char* path, const struct stat* st, const struct settings* s) {
  if (s->job == JOB_PHOTOS) touch_photo_head(path, s->offset);
  if (s->job == JOB_RAW) read_to_end(path);
  shift_stamps(path, st, s->shift);
}

static void walk(char* path, size_t length, const struct settings* s) {
  struct stat st;
  if (stat(path, &st) != 0) fail("stat", path);
  entries++;
  if (!S_ISDIR(st.st_mode)) {
    handle_file(path, &st, s);
    return;
  }
  shift_stamps(path, &st, s->shift);
  DIR* dir = opendir(path);
  if (!dir) fail("opendir", path);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    size_t name_length = strlen(name);
    if (length + 1 + name_length >= PATH_MAX) {
      errno = ENAMETOOLONG;
      fail("walk", path);
    }
    path[length] = '/';
    memcpy(path + length + 1, name, name_length + 1);
    walk(path, length + 1 + name_length, s);
    path[length] = '\0';
  }
  closedir(dir);
}

static int usage(void) {
  fputs("usage: floor tree|photos|raw PATH SECONDS [OFFSET]\n", stderr);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  struct settings s = {JOB_TREE, atol(argv[3]), 0};
  if (strcmp(argv[1], "tree") == 0) {
    s.job = JOB_TREE;
  } else if (strcmp(argv[1], "photos") == 0 && argc == 5) {
    s.job = JOB_PHOTOS;
    s.offset = atol(argv[4]);
  } else if (strcmp(argv[1], "raw") == 0) {
    s.job = JOB_RAW;
  } else {
    return usage();
  }
  static char path[PATH_MAX];
  size_t length = strlen(argv[2]);
  if (length >= sizeof path) return usage();
  memcpy(path, argv[2], length + 1);
  walk(path, length, &s);
  printf("%ld\n", entries);
  return 0;
}
