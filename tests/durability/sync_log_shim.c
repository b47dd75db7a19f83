// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a program under test: writes every flush and rename it
// makes, in order, to the file named by ZELMINOR_SYNC_LOG, then does the
// real call. "flush INODE", "flush-dir PATH", "rename INODE NEWPATH".
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Slips logging in front of fsync, fdatasync, rename and renameat2 by defining functions of the
// same names, which the dynamic linker finds first when this library is preloaded. Each wrapper
// has logFlush or logRename build one line, logLine appends it, and only then does the real call
// run. Flush and rename lines both carry the file's inode, so a reader can tell whether a file was
// flushed before it took its final name.
static void logLine(const char* line) {
    const char* path = getenv("ZELMINOR_SYNC_LOG");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, line, strlen(line));
    close(fd);
}

static void logFlush(int fd) {
    struct stat st;
    char line[4200];
    if (fstat(fd, &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // The descriptor's link under /proc/self/fd gives the directory's path. readlink writes no
        // terminating zero, hence the one byte kept free for it.
        char link[64], path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        if (n < 0) return;
        path[n] = 0;
        snprintf(line, sizeof line, "flush-dir %s\n", path);
    } else {
        snprintf(line, sizeof line, "flush %llu\n", (unsigned long long)st.st_ino);
    }
    logLine(line);
}

static void logRename(int dirFd, const char* from, const char* to) {
    struct stat st;
    char line[4200];
    // Has to run before the real rename, after which `from` no longer names the file. A symlink is
    // not followed, since rename moves the link itself.
    if (fstatat(dirFd, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    snprintf(line, sizeof line, "rename %llu %s\n", (unsigned long long)st.st_ino, to);
    logLine(line);
}

int fsync(int fd) {
    logFlush(fd);
    // RTLD_NEXT finds the definition after this library's; calling fsync by name here would
    // recurse without end.
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

int fdatasync(int fd) {
    logFlush(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}

int rename(const char* from, const char* to) {
    logRename(AT_FDCWD, from, to);
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    logRename(fromDir, from, to);
    (void)toDir;
    int (*real)(int, const char*, int, const char*, unsigned) =
        (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    return real(fromDir, from, toDir, to, flags);
}
