/* Decodes a texture file to RGBA with libkestrane and prints its size and
 * each pixel as rrggbbaa, top row first.
 *   cc -std=c99 decode_rgba.c $(pkg-config --cflags --libs kestrane) */
#include <kestrane/kestrane.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* More than any texture the library decodes to RGBA (64 Mi pixels) takes. */
#define MAX_FILE_BYTES ((size_t)512 << 20)

/* The whole file into *bytes (malloc'd), reading at most one byte more
 * than MAX_FILE_BYTES; 0 on success, else errno's value, or EFBIG for a
 * longer file. */
static int read_file(FILE* in, unsigned char** bytes, size_t* size) {
    size_t room = 0;
    *bytes = NULL;
    *size = 0;
    for (;;) {
        if (*size == room) {
            unsigned char* grown;
            if (room > MAX_FILE_BYTES) return EFBIG;
            room = room == 0 ? 65536 : 2 * room;
            if (room > MAX_FILE_BYTES) room = MAX_FILE_BYTES + 1;
            grown = realloc(*bytes, room);
            if (grown == NULL) return ENOMEM;
            *bytes = grown;
        }
        *size += fread(*bytes + *size, 1, room - *size, in);
        if (ferror(in)) return errno != 0 ? errno : EIO;
        if (feof(in)) return *size > MAX_FILE_BYTES ? EFBIG : 0;
    }
}

static int decode(const char* name, const unsigned char* file, size_t size) {
    kestrane_rgba_options options;
    kestrane_rgba_image image;
    char reason[256];
    size_t i;
    kestrane_rgba_options_init(&options);
    /* Refuses a texture whose texels this library has no decoder for,
     * rather than printing a black picture (since 1.1.0). */
    options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
    if (kestrane_decode_rgba(file, size, &options, NULL, &image) != KESTRANE_OK) {
        kestrane_rgba_reason(file, size, &options, reason, sizeof reason);
        fprintf(stderr, "%s: %s\n", name, reason);
        return 1;
    }
    printf("%d x %d\n", image.width, image.height);
    for (i = 0; i < image.size; i += 4)
        printf("%02x%02x%02x%02x\n", image.pixels[i], image.pixels[i + 1], image.pixels[i + 2],
               image.pixels[i + 3]);
    kestrane_free(image.pixels);
    return 0;
}

int main(int argc, char** argv) {
    FILE* in;
    unsigned char* file;
    size_t size;
    int error, status;
    if (argc != 2) {
        fprintf(stderr, "usage: %s TEXTURE.pvr\n", argv[0]);
        return 2;
    }
    in = fopen(argv[1], "rb");
    if (in == NULL) {
        fprintf(stderr, "%s: cannot be opened: %s\n", argv[1], strerror(errno));
        return 2;
    }
    error = read_file(in, &file, &size);
    fclose(in);
    if (error != 0) {
        fprintf(stderr, "%s: cannot be read: %s\n", argv[1], strerror(error));
        free(file);
        return 2;
    }
    status = decode(argv[1], file, size);
    free(file);
    return status;
}
