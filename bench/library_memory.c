/* The memory one call of libkestrane holds: the peak resident set the call
 * adds to a process that already holds its input (the texture's bytes, or
 * the picture to encode), against 64 MiB + 2 x the RGBA of the picture the
 * call has in flight (bench/library_memory.sh runs the worst cases).
 *   library_memory probe|rgba|rgba-refuse|bitmap|write PF DF W H [LEVEL]
 *   library_memory encode LAYOUT PF W H EFFORT MIPS DITHER
 * A texture is its 16-byte header and as many bytes as the probe says its
 * layout reads, pseudo-random; a picture is pseudo-random RGBA. Prints one
 * line: the call, its status, the resident set before and at the peak, what
 * the call added, the bound and the verdict. */
#include <kestrane/kestrane.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static long peak_kib(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static void fill(unsigned char* bytes, size_t size) {
    uint32_t state = 2463534242u;
    size_t i;
    for (i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = (unsigned char)state;
    }
}

static void put16(unsigned char* at, unsigned v) {
    at[0] = (unsigned char)v;
    at[1] = (unsigned char)(v >> 8);
}

/* The header, then the bytes its layout reads (none past 4 GiB). */
static unsigned char* make_texture(int pf, int df, int w, int h, size_t* size) {
    unsigned char header[16] = {'P', 'V', 'R', 'T'};
    kestrane_texture_info info;
    unsigned char* file;
    header[8] = (unsigned char)pf;
    header[9] = (unsigned char)df;
    put16(header + 12, (unsigned)w);
    put16(header + 14, (unsigned)h);
    kestrane_texture_info_init(&info);
    kestrane_probe(header, sizeof header, &info);
    *size = info.bytes_needed > (uint64_t)1 << 32 ? 16 : (size_t)info.bytes_needed;
    file = malloc(*size);
    if (file == NULL) return NULL;
    fill(file, *size);
    memcpy(file, header, sizeof header);
    return file;
}

static int discard(void* user, const void* bytes, size_t size) {
    (void)user, (void)bytes, (void)size;
    return 0;
}

static kestrane_status decode(const char* mode, const unsigned char* file, size_t size, int level) {
    kestrane_buffer out = {NULL, 0};
    kestrane_rgba_image image;
    kestrane_rgba_options options;
    kestrane_texture_info info;
    kestrane_status status;
    kestrane_rgba_options_init(&options);
    options.mip_level = level;
    if (strcmp(mode, "probe") == 0) {
        kestrane_texture_info_init(&info);
        return kestrane_probe(file, size, &info);
    }
    if (strcmp(mode, "bitmap") == 0) {
        status = kestrane_decode_bitmap_level(file, size, 1, level, NULL, &out);
        kestrane_free(out.data);
        return status;
    }
    if (strcmp(mode, "write") == 0) return kestrane_write_bitmap(file, size, 1, NULL, discard, NULL);
    if (strcmp(mode, "rgba-refuse") == 0) options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
    status = kestrane_decode_rgba(file, size, &options, NULL, &image);
    kestrane_free(image.pixels);
    return status;
}

static kestrane_status encode(char** argv, int w, int h, long* before) {
    kestrane_encode_options options;
    kestrane_encoded out;
    kestrane_status status;
    size_t bytes = (size_t)4 * (size_t)w * (size_t)h;
    unsigned char* picture = malloc(bytes ? bytes : 1);
    if (picture == NULL) return KESTRANE_ERROR_NO_MEMORY;
    fill(picture, bytes);
    kestrane_encode_options_init(&options);
    options.layout = atoi(argv[2]);
    options.pixel_format = atoi(argv[3]);
    options.effort = atoi(argv[6]);
    options.mips = atoi(argv[7]);
    options.dither = atoi(argv[8]);
    *before = peak_kib();
    status = kestrane_encode(&options, picture, bytes, w, h, NULL, &out);
    if (status == KESTRANE_ERROR_REFUSED) printf("(%s) ", out.reason);
    kestrane_free(out.texture.data);
    kestrane_free(out.palette.data);
    free(picture);
    return status;
}

int main(int argc, char** argv) {
    const int encoding = argc == 9 && strcmp(argv[1], "encode") == 0;
    int w, h;
    long before = 0, peak;
    double picture_kib, bound_kib;
    kestrane_status status;
    if (!encoding && argc != 6 && argc != 7) {
        fprintf(stderr, "usage: %s probe|rgba|rgba-refuse|bitmap|write PF DF W H [LEVEL]\n"
                        "       %s encode LAYOUT PF W H EFFORT MIPS DITHER\n", argv[0], argv[0]);
        return 2;
    }
    w = atoi(argv[4]);
    h = atoi(argv[5]);
    if (encoding) {
        status = encode(argv, w, h, &before);
    } else {
        const int level = argc == 7 ? atoi(argv[6]) : 0;
        size_t size;
        unsigned char* file = make_texture(atoi(argv[2]), atoi(argv[3]), w, h, &size);
        if (file == NULL) return 2;
        before = peak_kib();
        status = decode(argv[1], file, size, level);
        w >>= level, h = level > 0 ? w : h;
        free(file);
    }
    peak = peak_kib();
    picture_kib = 4.0 * w * h / 1024;
    bound_kib = 64 * 1024 + 2 * picture_kib;
    printf("before %ld KiB  peak %ld KiB  status %d (%s)  the call: %ld KiB  bound %.0f KiB  %s\n", before, peak, status,
           kestrane_strerror(status), peak - before, bound_kib,
           peak - before <= bound_kib ? "ok" : "MISSES");
    return 0;
}
