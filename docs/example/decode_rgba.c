/* Decodes a texture file to RGBA with libkestrane and prints its size and
 * each pixel as rrggbbaa, top row first.
 *   cc -std=c99 decode_rgba.c $(pkg-config --cflags --libs kestrane) */
#include <kestrane/kestrane.h>
#include <stdio.h>

int main(int argc, char** argv) {
    static unsigned char file[1 << 20];
    FILE* in = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (in == NULL) return 2;
    size_t size = fread(file, 1, sizeof file, in);
    fclose(in);
    kestrane_rgba_image image;
    kestrane_status status = kestrane_decode_rgba(file, size, NULL, NULL, &image);
    if (status != KESTRANE_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], kestrane_strerror(status));
        return 1;
    }
    printf("%d x %d\n", image.width, image.height);
    for (size_t i = 0; i < image.size; i += 4)
        printf("%02x%02x%02x%02x\n", image.pixels[i], image.pixels[i + 1], image.pixels[i + 2],
               image.pixels[i + 3]);
    kestrane_free(image.pixels);
    return 0;
}
