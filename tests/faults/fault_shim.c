/* Loaded with LD_PRELOAD into the program under test: makes the Nth call of one file
 * operation on a regular file fail with a chosen errno, and can take unnamed temporary
 * files (O_TMPFILE) away, as FAT, exFAT and SMB file systems do.
 *
 *   QUORB_FAULT=fwrite:3:EIO   the 3rd fwrite to a regular file fails with EIO
 *   QUORB_FAULT_COUNT=path     writes "<calls>" of the chosen operation there at exit
 *   QUORB_NO_TMPFILE=1         open(O_TMPFILE) fails with EOPNOTSUPP
 *
 * Operations: fwrite, fflush, fsync (of files and folders), rename, linkat, fclose (after
 * the real close, as a network file system reports a deferred write error). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char chosen[16];
static long target = -1;
static int chosen_errno = EIO;
static atomic_long calls;

static void finish(void) {
    const char* path = getenv("QUORB_FAULT_COUNT");
    if (!path) return;
    FILE* out = fopen(path, "w");
    if (!out) return;
    fprintf(out, "%ld\n", atomic_load(&calls));
    fclose(out);
}

__attribute__((constructor)) static void setup(void) {
    const char* fault = getenv("QUORB_FAULT");
    if (!fault) return;
    char name[16], err[16];
    long n = 0;
    if (sscanf(fault, "%15[a-z]:%ld:%15s", name, &n, err) != 3) return;
    strcpy(chosen, name);
    target = n;
    chosen_errno = strcmp(err, "ENOSPC") == 0 ? ENOSPC : EIO;
    atexit(finish);
}

/* Regular files, and for fsync folders too. */
static int regular(int fd, int folders_too) {
    struct stat status;
    return fd >= 0 && fstat(fd, &status) == 0 &&
           (S_ISREG(status.st_mode) || (folders_too && S_ISDIR(status.st_mode)));
}

/* Whether this call of `name` is the one to fail. */
static int fails(const char* name, int fd) {
    if (strcmp(name, chosen) != 0 || (fd != -2 && !regular(fd, strcmp(name, "fsync") == 0))) {
        return 0;
    }
    return atomic_fetch_add(&calls, 1) + 1 == target;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

size_t fwrite(const void* data, size_t size, size_t count, FILE* file) {
    if (fails("fwrite", fileno(file))) {
        errno = chosen_errno;
        return 0;
    }
    return REAL(fwrite)(data, size, count, file);
}

int fflush(FILE* file) {
    if (file && fails("fflush", fileno(file))) {
        errno = chosen_errno;
        return EOF;
    }
    return REAL(fflush)(file);
}

int fsync(int fd) {
    if (fails("fsync", fd)) {
        errno = chosen_errno;
        return -1;
    }
    return REAL(fsync)(fd);
}

int rename(const char* from, const char* to) {
    if (fails("rename", -2)) {
        errno = chosen_errno;
        return -1;
    }
    return REAL(rename)(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (fails("linkat", -2)) {
        errno = chosen_errno;
        return -1;
    }
    return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

int fclose(FILE* file) {
    const int fail = fails("fclose", fileno(file));
    const int result = REAL(fclose)(file);
    if (fail) {
        errno = chosen_errno;
        return EOF;
    }
    return result;
}

static int refuse_tmpfile(int flags) {
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("QUORB_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return 1;
    }
    return 0;
}

typedef int (*open_function)(const char*, int, ...);

/* Both names glibc offers for open(). */
static int open_as(const char* name, const char* path, int flags, va_list args) {
    const mode_t mode = va_arg(args, mode_t);
    if (refuse_tmpfile(flags)) return -1;
    return ((open_function)dlsym(RTLD_NEXT, name))(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_as("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_as("open64", path, flags, args);
    va_end(args);
    return fd;
}
