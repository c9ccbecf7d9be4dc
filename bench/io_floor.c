/* The I/O floor of one whole-process bitmap conversion: what any converter
 * must do at least, with no decoding. Reads INPUT whole with one read into
 * a buffer of its size, then writes SIZE bytes into a new file beside
 * OUTPUT, from one band-sized buffer, and renames it over OUTPUT. No flush,
 * as kestrane-convert without --sync.
 *   kestrane-bench-io-floor INPUT OUTPUT SIZE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBandBytes = 256 * 1024 };

static int ReadWhole(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 0;
    char* data = malloc((size_t)st.st_size + 1);
    const int ok = data != NULL && read(fd, data, (size_t)st.st_size) == st.st_size;
    free(data);
    close(fd);
    return ok;
}

static int WriteSized(const char* path, size_t size) {
    static char band[kBandBytes];
    /* Pages of their own, as any real output's bytes have: a buffer never
     * written would be the kernel's one page of zeros, always in the cache. */
    memset(band, 0x5A, sizeof band);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    int ok = 1;
    while (ok && size > 0) {
        const size_t chunk = size < sizeof band ? size : sizeof band;
        ok = write(fd, band, chunk) == (ssize_t)chunk;
        size -= chunk;
    }
    return close(fd) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: kestrane-bench-io-floor INPUT OUTPUT SIZE\n", stderr);
        return 2;
    }
    char temporary[4096];
    if (snprintf(temporary, sizeof temporary, "%s.floor-%ld.tmp", argv[2], (long)getpid()) >=
        (int)sizeof temporary)
        return 2;
    const size_t size = strtoull(argv[3], NULL, 10);
    if (!ReadWhole(argv[1]) || !WriteSized(temporary, size) || rename(temporary, argv[2]) != 0) {
        unlink(temporary);
        return 1;
    }
    return 0;
}
