/* The physical floor of each benchmark job: the least work the operating
 * system must do for it, written plainly, on one thread unless told more.
 *
 *   floor tree PATH SECONDS [THREADS]
 *                                   per entry (folders too): one stat and one
 *                                   utimensat moving access and modified time;
 *                                   with THREADS, the folders are shared out
 *                                   to that many threads (each lists a folder,
 *                                   handles its entries and queues its
 *                                   subfolders)
 *   floor photos PATH SECONDS OFFSET
 *                                   per file: the same stat, a read of its
 *                                   first 64 KiB, a 19-byte pwrite at OFFSET
 *                                   (the bytes that are there, so the content
 *                                   stays the same) and the utimensat
 *   floor raw PATH SECONDS          per file: the same stat, one sequential
 *                                   read to the end and the utimensat
 *   floor dates PATH SECONDS READS WRITES
 *                                   per file: the same stat, a pread of each
 *                                   range in READS, a pwrite of each range in
 *                                   WRITES (the bytes that are there) and the
 *                                   utimensat; ranges are OFFSET+LENGTH,
 *                                   comma-separated (a date rewritten in
 *                                   place: the bytes to parse and the date's
 *                                   own bytes)
 *
 * PATH is walked in pre-order: the folder itself, then its entries as the
 * file system lists them. Prints the number of entries handled. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum job { JOB_TREE, JOB_PHOTOS, JOB_RAW, JOB_DATES };

#define MAX_RANGES 32

struct range {
  long offset;
  long length;
};

struct ranges {
  int count;
  struct range items[MAX_RANGES];
};

struct settings {
  enum job job;
  long shift;
  long offset;
  struct ranges reads;
  struct ranges writes;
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

static void touch_dates(const char* path, const struct settings* s) {
  int fd = open(path, O_RDWR);
  if (fd < 0) fail("open", path);
  for (int i = 0; i < s->reads.count; i++) {
    const struct range* r = &s->reads.items[i];
    long done = 0;
    while (done < r->length) {
      long want = r->length - done;
      if (want > (long)sizeof buffer) want = sizeof buffer;
      ssize_t got = pread(fd, buffer, (size_t)want, r->offset + done);
      if (got < 0) fail("pread", path);
      if (got == 0) break;
      done += got;
    }
  }
  char bytes[4096];
  for (int i = 0; i < s->writes.count; i++) {
    const struct range* r = &s->writes.items[i];
    if (r->length > (long)sizeof bytes) continue;
    ssize_t got = pread(fd, bytes, (size_t)r->length, r->offset);
    if (got < 0) fail("pread", path);
    if (got == r->length && pwrite(fd, bytes, (size_t)got, r->offset) != got) fail("pwrite", path);
  }
  close(fd);
}

/* The stamps are written last, as Quillmark does: a write or read before
 * them would move them again. */
static void handle_file(const char* path, const struct stat* st, const struct settings* s) {
  if (s->job == JOB_PHOTOS) touch_photo_head(path, s->offset);
  if (s->job == JOB_RAW) read_to_end(path);
  if (s->job == JOB_DATES) touch_dates(path, s);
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

/* The tree on several threads: a shared stack of folders still to list.
 * `pending` counts the folders queued or being listed; the walk is over when
 * it falls to zero. */
struct folder_stack {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  char** items;
  size_t count, capacity;
  size_t pending;
  long shift;
};

static void push_folder(struct folder_stack* stack, const char* path) {
  char* copy = strdup(path);
  if (!copy) fail("strdup", path);
  pthread_mutex_lock(&stack->lock);
  if (stack->count == stack->capacity) {
    stack->capacity = stack->capacity ? 2 * stack->capacity : 1024;
    stack->items = realloc(stack->items, stack->capacity * sizeof *stack->items);
    if (!stack->items) fail("realloc", path);
  }
  stack->items[stack->count++] = copy;
  stack->pending++;
  pthread_cond_signal(&stack->changed);
  pthread_mutex_unlock(&stack->lock);
}

static char* pop_folder(struct folder_stack* stack) {
  pthread_mutex_lock(&stack->lock);
  while (stack->count == 0 && stack->pending > 0) pthread_cond_wait(&stack->changed, &stack->lock);
  char* path = stack->count ? stack->items[--stack->count] : NULL;
  pthread_mutex_unlock(&stack->lock);
  return path;
}

static void finish_folder(struct folder_stack* stack) {
  pthread_mutex_lock(&stack->lock);
  if (--stack->pending == 0) pthread_cond_broadcast(&stack->changed);
  pthread_mutex_unlock(&stack->lock);
}

struct worker {
  pthread_t thread;
  struct folder_stack* stack;
  long entries;
};

static void list_folder(struct worker* w, const char* folder) {
  static __thread char path[PATH_MAX];
  size_t length = strlen(folder);
  DIR* dir = opendir(folder);
  if (!dir) fail("opendir", folder);
  memcpy(path, folder, length);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    size_t name_length = strlen(name);
    if (length + 1 + name_length >= PATH_MAX) {
      errno = ENAMETOOLONG;
      fail("walk", folder);
    }
    path[length] = '/';
    memcpy(path + length + 1, name, name_length + 1);
    struct stat st;
    if (stat(path, &st) != 0) fail("stat", path);
    w->entries++;
    shift_stamps(path, &st, w->stack->shift);
    if (S_ISDIR(st.st_mode)) push_folder(w->stack, path);
  }
  closedir(dir);
}

static void* run_worker(void* argument) {
  struct worker* w = argument;
  char* folder;
  while ((folder = pop_folder(w->stack)) != NULL) {
    list_folder(w, folder);
    free(folder);
    finish_folder(w->stack);
  }
  return NULL;
}

static long walk_threads(const char* root, long shift, int threads) {
  struct stat st;
  if (stat(root, &st) != 0) fail("stat", root);
  shift_stamps(root, &st, shift);
  if (!S_ISDIR(st.st_mode)) return 1;
  struct folder_stack stack = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, 0, 0, 0, shift};
  push_folder(&stack, root);
  struct worker* workers = calloc((size_t)threads, sizeof *workers);
  if (!workers) fail("calloc", root);
  for (int i = 0; i < threads; i++) {
    workers[i].stack = &stack;
    errno = pthread_create(&workers[i].thread, NULL, run_worker, &workers[i]);
    if (errno != 0) fail("pthread_create", root);
  }
  long total = 1;
  for (int i = 0; i < threads; i++) {
    pthread_join(workers[i].thread, NULL);
    total += workers[i].entries;
  }
  free(workers);
  free(stack.items);
  return total;
}

static int parse_ranges(const char* text, struct ranges* out) {
  out->count = 0;
  while (*text) {
    char* end;
    if (out->count == MAX_RANGES) return 0;
    struct range* r = &out->items[out->count++];
    r->offset = strtol(text, &end, 10);
    if (*end != '+') return 0;
    r->length = strtol(end + 1, &end, 10);
    if (r->offset < 0 || r->length < 0 || (*end != ',' && *end != '\0')) return 0;
    text = *end ? end + 1 : end;
  }
  return 1;
}

static int usage(void) {
  fputs("usage: floor tree PATH SECONDS [THREADS]\n"
        "       floor photos PATH SECONDS OFFSET\n"
        "       floor raw PATH SECONDS\n"
        "       floor dates PATH SECONDS READS WRITES\n",
        stderr);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  static struct settings s;
  s.job = JOB_TREE;
  s.shift = atol(argv[3]);
  if (strcmp(argv[1], "tree") == 0 && argc == 5) {
    int threads = atoi(argv[4]);
    if (threads < 1 || threads > 1024) return usage();
    printf("%ld\n", walk_threads(argv[2], s.shift, threads));
    return 0;
  } else if (strcmp(argv[1], "tree") == 0 && argc == 4) {
    s.job = JOB_TREE;
  } else if (strcmp(argv[1], "photos") == 0 && argc == 5) {
    s.job = JOB_PHOTOS;
    s.offset = atol(argv[4]);
  } else if (strcmp(argv[1], "raw") == 0) {
    s.job = JOB_RAW;
  } else if (strcmp(argv[1], "dates") == 0 && argc == 6) {
    s.job = JOB_DATES;
    if (!parse_ranges(argv[4], &s.reads) || !parse_ranges(argv[5], &s.writes)) return usage();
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
