/* libkestrane: PVR textures in memory, from C.
 *
 * A texture is a "PVRT" block (a 16-byte header and the texel data behind
 * it), optionally behind a "GBIX" block ("GBIX", a 32-bit body length L, L
 * body bytes, the first four of which hold the global index). The library
 * reads such textures from a caller's bytes and writes them back: it probes
 * the header, decodes the image to RGBA or to the Windows bitmap the viewer
 * writes as "out.bmp", and encodes RGBA pictures into textures. It is the
 * code the kestrane programs themselves run, so its bytes are theirs.
 *
 * Every input is untrusted: each function reads only the bytes it is given,
 * bounds every size a header states before anything is allocated, and
 * refuses with a status rather than crashing. There is no global state;
 * every function may be called from any number of threads at once, as long
 * as no two calls write the same output record.
 *
 * Memory. Results are taken through the caller's allocator when one is
 * passed (kestrane_allocator), else with malloc; a result taken with malloc
 * is given back with kestrane_free, one taken through the caller's
 * allocator with that allocator's free. On failure a function leaves every
 * result pointer NULL and nothing allocated. Working memory inside one call
 * (the encoder's training, a palette being read) comes from the C++ heap of
 * the library and is given back before the call returns.
 *
 * Records that may grow start with `struct_size`, which the caller sets to
 * sizeof the record it was compiled with; a later library reads and writes
 * only the fields that size covers. The *_init macros do it: each passes the
 * caller's own sizeof to its *_init_sized function, so no library ever
 * zeroes more than the caller's record holds. The functions of the macros'
 * names, which programs built against version 1.0.0 call, set up the first
 * version's record. A struct_size
 * smaller than the first version's record is refused with
 * KESTRANE_ERROR_INVALID_ARGUMENT, and so is one between the sizes of two
 * versions of the record.
 *
 * Versions. What a later version added is marked "since" it; the rest is
 * version 1.0.0's. A function added later is exported under its version's
 * symbol version (KESTRANE_1.1 for 1.1.0), so a program that calls it does
 * not load under an older library; a status or a record's field added later
 * reaches only callers that ask for it, and a caller built against an older
 * header keeps the behaviour that header describes.
 *
 * The numbers PixelFormat and DataFormat are the header's own bytes 8 and 9;
 * the README's table of supported textures lists them. */
#ifndef KESTRANE_KESTRANE_H
#define KESTRANE_KESTRANE_H

#include <stddef.h>
#include <stdint.h>

#include "kestrane/version.h" /* KESTRANE_VERSION_MAJOR, _MINOR, _PATCH, _STRING */

#if defined(KESTRANE_SHARED_BUILD) && defined(__GNUC__)
#define KESTRANE_API __attribute__((visibility("default")))
#else
#define KESTRANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status ------------------------------------------------------------ */

typedef enum kestrane_status {
    KESTRANE_OK = 0,
    /* A pointer the function refuses as NULL, a struct_size too small, an
     * option value out of its range, or pixels fewer than the sides need. */
    KESTRANE_ERROR_INVALID_ARGUMENT = 1,
    /* No "PVRT" header at 0 or right behind a "GBIX" block at 0. */
    KESTRANE_ERROR_NOT_TEXTURE = 2,
    /* The data ends before the texture does. */
    KESTRANE_ERROR_TRUNCATED = 3,
    /* Sides outside what the layout's decoder handles. */
    KESTRANE_ERROR_OUTSIDE_LIMITS = 4,
    /* An output beyond the library's limits (see each function). */
    KESTRANE_ERROR_TOO_LARGE = 5,
    /* The allocator gave no memory. */
    KESTRANE_ERROR_NO_MEMORY = 6,
    /* A palette that is malformed or ends early. */
    KESTRANE_ERROR_BAD_PALETTE = 7,
    /* A mip level the texture does not store, or not as its own texels. */
    KESTRANE_ERROR_MIP_LEVEL = 8,
    /* The encoder refuses the picture with these options; the result's
     * `reason` says why. */
    KESTRANE_ERROR_REFUSED = 9,
    /* The caller's writer refused bytes (kestrane_write_bitmap). */
    KESTRANE_ERROR_WRITE = 10,
    /* Since 1.1.0: the texture decodes, but this library has no decoder for
     * its texels (kestrane_probe's `undecoded`); returned only to callers
     * that set KESTRANE_RGBA_REFUSE_UNDECODED. */
    KESTRANE_ERROR_NOT_DECODED = 11
} kestrane_status;

/* A short phrase in plain words for any value, such as "data ends before the
 * texture does"; "unknown status" for any other integer. Never NULL; the
 * text is static. The argument is an int, which a kestrane_status is passed
 * as, so that any value may be asked about. */
KESTRANE_API const char* kestrane_strerror(int status);

/* The library's version as KESTRANE_VERSION_MAJOR * 10000 + MINOR * 100 +
 * PATCH, for comparing with the header a program was built against. */
KESTRANE_API unsigned kestrane_version(void);

/* ---- Memory ------------------------------------------------------------ */

/* A caller's allocator. alloc returns a block of at least `size` bytes
 * (size is never 0) or NULL; free takes blocks alloc returned. `user` is
 * passed to both untouched. */
typedef struct kestrane_allocator {
    void* (*alloc)(void* user, size_t size);
    void (*free)(void* user, void* block);
    void* user;
} kestrane_allocator;

/* Gives back a result taken without a caller's allocator. NULL is allowed. */
KESTRANE_API void kestrane_free(void* block);

/* Bytes a function hands back: `size` bytes at `data`, owned by the caller. */
typedef struct kestrane_buffer {
    unsigned char* data;
    size_t size;
} kestrane_buffer;

/* ---- Probe ------------------------------------------------------------- */

typedef struct kestrane_texture_info {
    size_t struct_size;
    int has_gbix;          /* 1 when a "GBIX" block comes first */
    uint32_t gbix_index;   /* its index: the body's first 4 bytes (fewer when
                              the body is shorter), little-endian; else 0 */
    uint64_t header_offset; /* where the "PVRT" block starts */
    int pixel_format;      /* header byte 8, 0 to 255 */
    int data_format;       /* header byte 9, 0 to 255 */
    int width, height;     /* 0 to 65535 */
    int mip_levels;        /* levels stored, the full image included: 1 for
                              layouts without a mip chain */
    uint64_t bytes_needed; /* bytes from the buffer's start to the end of the
                              texture's data, as its layout reads it */
    uint64_t bytes_present; /* the size passed in */
    /* What kestrane_decode_bitmap would return for these bytes given
     * enough memory; `decodes` is 1 exactly when that is KESTRANE_OK. */
    kestrane_status verdict;
    int decodes;
    /* Fields added to the first record, filled when struct_size covers them: */
    uint64_t block_present; /* bytes the buffer holds after the "PVRT" block's
                               length field: the block's actual length */
    uint32_t block_length;  /* the "PVRT" block's length field, as stored */
    uint32_t gbix_length;   /* the "GBIX" block's length field (its body
                               bytes); 0 without one */
    int index_bits;         /* 4 or 8 for index textures (PixelFormats 5 and
                               6), whose texels need a palette; else 0 */
    int palette_entries;    /* entries one bank of it holds: 16 or 256; else 0 */
    /* Whether the texels themselves are decoded, for a texture that decodes:
     * KESTRANE_UNDECODED_NONE, or the code this library has no decoder for,
     * whose bitmap and RGBA image are then black (the keyed bitmap but for
     * its colour key): KESTRANE_UNDECODED_PIXEL_FORMAT (a PixelFormat, or one
     * the layout does not hold, such as 4, the bump maps) or
     * KESTRANE_UNDECODED_DATA_FORMAT (a layout, such as 11, stride). The
     * decoding calls still return KESTRANE_OK for such textures; a caller
     * that must not show a black picture probes first, or (since 1.1.0)
     * sets KESTRANE_RGBA_REFUSE_UNDECODED. KESTRANE_UNDECODED_NONE when the
     * texture does not decode at all. */
    int undecoded;
} kestrane_texture_info;

enum { /* kestrane_texture_info.undecoded */
    KESTRANE_UNDECODED_NONE = 0,
    KESTRANE_UNDECODED_PIXEL_FORMAT = 1,
    KESTRANE_UNDECODED_DATA_FORMAT = 2
};

/* Sets struct_size to `size` and zeroes the fields it covers (every field,
 * through the macro). */
KESTRANE_API void kestrane_texture_info_init_sized(kestrane_texture_info* info, size_t size);
KESTRANE_API void kestrane_texture_info_init(kestrane_texture_info* info);
#define kestrane_texture_info_init(info) kestrane_texture_info_init_sized((info), sizeof *(info))

/* Reads the header facts of the texture in data[0..size) without decoding
 * it. Returns KESTRANE_OK with *info filled when a "PVRT" header is found
 * (whatever its verdict), KESTRANE_ERROR_NOT_TEXTURE when none is (every
 * field 0 then but struct_size and bytes_present), and
 * KESTRANE_ERROR_INVALID_ARGUMENT when info is NULL or too small (*info is
 * then untouched), or data is NULL with a size above 0. */
KESTRANE_API kestrane_status kestrane_probe(const void* data, size_t size,
                                            kestrane_texture_info* info);

/* One stored mip level. Level 0 is the full image; level k of a texture
 * with a mip chain is a square of side width >> k (the chain follows the
 * width alone), stored ahead of the full image, smallest first. */
typedef struct kestrane_mip_level {
    size_t struct_size;
    int level;
    int width, height;
    uint64_t offset; /* its first byte in the buffer (the byte holding the
                        first half byte, for 4-bit elements) */
    uint64_t size;   /* bytes it takes, a half byte counted as one */
    /* What kestrane_decode_bitmap_level would return for this level given
     * enough memory (KESTRANE_ERROR_MIP_LEVEL for a chain whose elements are
     * not the image's texels, such as 16-bit texels before 8-bit indices);
     * `decodes` is 1 exactly when that is KESTRANE_OK. */
    kestrane_status verdict;
    int decodes;
} kestrane_mip_level;

/* Sets struct_size to `size` and zeroes the fields it covers (every field,
 * through the macro). */
KESTRANE_API void kestrane_mip_level_init_sized(kestrane_mip_level* level, size_t size);
KESTRANE_API void kestrane_mip_level_init(kestrane_mip_level* level);
#define kestrane_mip_level_init(level) kestrane_mip_level_init_sized((level), sizeof *(level))

/* Describes mip level `level` of the texture in data[0..size), 0 to the
 * probe's mip_levels - 1, without decoding it. Returns KESTRANE_OK with
 * *out filled, KESTRANE_ERROR_NOT_TEXTURE when there is no "PVRT" header,
 * KESTRANE_ERROR_MIP_LEVEL for a level the texture does not store, and
 * KESTRANE_ERROR_INVALID_ARGUMENT when out is NULL or too small, or data is
 * NULL with a size above 0; on every failure *out is all zero but its
 * struct_size (untouched for a NULL or too small out). */
KESTRANE_API kestrane_status kestrane_probe_mip_level(const void* data, size_t size, int level,
                                                      kestrane_mip_level* out);

/* Since 1.1.0. kestrane_probe and kestrane_probe_mip_level of a texture of
 * which the caller holds only the first `size` bytes out of `total` (a
 * file's length, say): every fact and verdict is what the probe of all
 * `total` bytes gives, bytes_present and block_present included, so a
 * caller need not read a texture's data, however large, to describe it.
 * data[0..size) must reach the header's end (else NOT_TEXTURE, as the
 * probe of those bytes says); INVALID_ARGUMENT, besides the probes' own
 * cases, for a total below size. */
KESTRANE_API kestrane_status kestrane_probe_within(const void* data, size_t size, uint64_t total,
                                                   kestrane_texture_info* info);
KESTRANE_API kestrane_status kestrane_probe_mip_level_within(const void* data, size_t size, uint64_t total,
                                                             int level, kestrane_mip_level* out);

/* Since 1.1.0. The short, stable names of a header's codes, which scripts
 * may read (kestrane-info prints them): for a PixelFormat (info.pixel_format)
 * "argb1555", "rgb565", "argb4444", "yuv422", "bump-map", "index4" or
 * "index8"; for a DataFormat (info.data_format) "twiddled" (1, and
 * "twiddled-5", "twiddled-7" for its aliases), "twiddled-mips16",
 * "twiddled-mips4", "twiddled-mips8", "vq", "vq-mips", "linear", "stride"
 * (11), "twiddled-rect" (13), "small-vq" or "small-vq-mips". "unknown" for
 * any other integer. Never NULL; the text is static. A code is named whether
 * or not this library decodes it. */
KESTRANE_API const char* kestrane_pixel_format_name(int pixel_format);
KESTRANE_API const char* kestrane_data_format_name(int data_format);

/* ---- Decoding ------------------------------------------------------------ */

/* The viewer's bitmap: the bytes of the "out.bmp" that `kestrane` (keyed
 * not 0) or `kestrane-opaque` (keyed 0) writes for this texture, a 14-byte
 * file header, a 40-byte info header and the bottom-up pixel rows (24, 8 or
 * 4 bits a pixel, no colour table). With keyed, texels the texture marks as
 * transparent are magenta (255, 0, 255).
 *
 * On KESTRANE_OK *out holds the file's bytes, owned by the caller. Fails
 * with NOT_TEXTURE, TRUNCATED, OUTSIDE_LIMITS, TOO_LARGE (pixel rows above
 * 256 MiB), NO_MEMORY, or INVALID_ARGUMENT for a NULL out, or NULL data with
 * a size above 0; *out is then {NULL, 0}. A texture whose texels have no
 * decoder gives KESTRANE_OK and a black bitmap: kestrane_probe's `undecoded`
 * tells it. */
KESTRANE_API kestrane_status kestrane_decode_bitmap(const void* data, size_t size, int keyed,
                                                    const kestrane_allocator* allocator,
                                                    kestrane_buffer* out);

/* The bitmap of mip level `level` (see kestrane_probe_mip_level), by the
 * same rules as the full image's; level 0 is kestrane_decode_bitmap. Fails
 * as kestrane_decode_bitmap does, and with MIP_LEVEL for a level the
 * texture does not store or does not store as its own texels. */
KESTRANE_API kestrane_status kestrane_decode_bitmap_level(const void* data, size_t size, int keyed,
                                                          int level,
                                                          const kestrane_allocator* allocator,
                                                          kestrane_buffer* out);

/* Where kestrane_write_bitmap hands its bytes: `size` bytes at `bytes`,
 * valid only during the call. Returns 0 when they were taken, anything else
 * to stop the writing. */
typedef int (*kestrane_write_fn)(void* user, const void* bytes, size_t size);

/* The same file as kestrane_decode_bitmap, handed to `write` in order, the
 * headers first and then a band of rows at a time (at most 256 KiB each,
 * or 4 rows where 4 rows are longer; fewer rows for the last band; the
 * rectangular twiddled layout, DataFormat 13, whose square blocks lie side
 * by side, in one band of at most 1.5 MiB), so that
 * no buffer of the whole image is ever taken: the concatenation of the calls is the file, byte for byte. `user`
 * is passed to `write` untouched. The band's buffer comes from the
 * allocator (or malloc) and is given back before the call returns.
 *
 * Every check of kestrane_decode_bitmap comes before the first call of
 * `write`: NOT_TEXTURE, TRUNCATED, OUTSIDE_LIMITS, TOO_LARGE, and
 * INVALID_ARGUMENT for a NULL write or NULL data with a size above 0, and
 * nothing is written then. NO_MEMORY (no band) also comes before it.
 * KESTRANE_ERROR_WRITE: `write` returned non-zero, and was not called
 * again; the bytes it took so far are only part of the file. */
KESTRANE_API kestrane_status kestrane_write_bitmap(const void* data, size_t size, int keyed,
                                                   const kestrane_allocator* allocator,
                                                   kestrane_write_fn write, void* user);

typedef struct kestrane_rgba_options {
    size_t struct_size;
    /* Index textures (PixelFormats 5 and 6): the bytes of a palette file
     * ("PVPL", JASC or GIMP), or NULL for none, when each index v shows as
     * opaque grey (4-bit v * 17, 8-bit v). Ignored for other textures. */
    const void* palette;
    size_t palette_size;
    /* Index i reads entry i + 16 bank (4-bit) or i + 256 bank (8-bit); an
     * entry past the palette's end is transparent black. */
    uint32_t bank;
    /* The mip level: 0 the full image (see kestrane_probe_mip_level). */
    int mip_level;
    /* Not 0: every alpha is 255. */
    int opaque;
    /* Since 1.1.0, read only when struct_size covers it (version 1.0.0's
     * record ends before it): KESTRANE_RGBA_ flags, or 0. Bits not defined
     * are refused with KESTRANE_ERROR_INVALID_ARGUMENT. */
    uint64_t flags;
} kestrane_rgba_options;

enum { /* kestrane_rgba_options.flags, since 1.1.0 */
    /* A texture (at the chosen mip level) whose texels this library does
     * not decode (kestrane_probe's `undecoded` is not NONE) is refused with
     * KESTRANE_ERROR_NOT_DECODED, allocating nothing, instead of decoding
     * to the black picture. */
    KESTRANE_RGBA_REFUSE_UNDECODED = 1
};

/* Sets struct_size, and every option to its default (no palette, bank 0,
 * level 0, the texture's own alpha, no flags). The function of the macro's
 * name sets up version 1.0.0's record, without flags. */
KESTRANE_API void kestrane_rgba_options_init_sized(kestrane_rgba_options* options, size_t size);
KESTRANE_API void kestrane_rgba_options_init(kestrane_rgba_options* options);
#define kestrane_rgba_options_init(options) kestrane_rgba_options_init_sized((options), sizeof *(options))

typedef struct kestrane_rgba_image {
    /* width x height pixels of red, green, blue, alpha at 8 bits each, top
     * row first, rows packed: size is 4 x width x height. For an image with
     * a side of 0, pixels is NULL and size 0. */
    unsigned char* pixels;
    size_t size;
    int width, height;
    /* Texels whose index lay past the palette's end. */
    uint64_t missing_entries;
    /* 1 for an index texture decoded without a palette (grey levels). */
    int grey;
} kestrane_rgba_image;

/* The texture's texels as RGBA at full range (a 5-bit v becomes
 * (v << 3) | (v >> 2), 6-bit (v << 2) | (v >> 4), 4-bit v * 17) with the
 * texel's own alpha (1-5-5-5: bit 15 set 255, clear 0; 4-4-4-4: the top 4
 * bits times 17; 5-6-5: 255), as kestrane-convert's PNG keeps them; YUV
 * 4:2:2 (PixelFormat 3) as its conversion gives it, opaque.
 * Combinations the bitmap leaves black are opaque black. options may be NULL
 * for the defaults.
 *
 * On KESTRANE_OK *out is filled and its pixels are owned by the caller.
 * Fails with NOT_TEXTURE, TRUNCATED, OUTSIDE_LIMITS, TOO_LARGE (more than
 * 64 Mi pixels), BAD_PALETTE (palette bytes that are not a palette),
 * MIP_LEVEL (a level the texture does not store as its own texels),
 * NOT_DECODED (since 1.1.0, with KESTRANE_RGBA_REFUSE_UNDECODED only),
 * NO_MEMORY, or INVALID_ARGUMENT for a NULL out, NULL data with a size
 * above 0, a NULL palette with a size above 0, options too small or of a
 * size between two versions' records, or flags not defined; *out is then
 * all zero. kestrane_rgba_reason says why in words. */
KESTRANE_API kestrane_status kestrane_decode_rgba(const void* data, size_t size,
                                                  const kestrane_rgba_options* options,
                                                  const kestrane_allocator* allocator,
                                                  kestrane_rgba_image* out);

/* Since 1.1.0. Why kestrane_decode_rgba with these options (NULL: the
 * defaults) refuses data[0..size), in one line without a line end, in the
 * words kestrane-convert prints after a file's name for the same fault,
 * with the value and the limit where there is one: "not a PVR texture",
 * "too large: 65535 x 1400 is 91749000 pixels; at most 64 Mi pixels are
 * written", "dimensions not supported by its layout: 2048 x 2048 is beyond
 * the twiddled layouts' 1024 x 1024". For a texture that decodes but whose
 * texels are not decoded, with the flag or without it, "PixelFormat 4 (bump
 * map) is not decoded" or the same of the DataFormat; "" for one that
 * decodes fully. (NO_MEMORY, which depends on the allocator, has no words.)
 *
 * Writes at most text_size bytes, the NUL included, into text (NULL when
 * text_size is 0) and returns the whole line's length, as snprintf does.
 * Never fails, and takes no memory but a small bounded amount (a palette's
 * entries, when there is one to check). */
KESTRANE_API size_t kestrane_rgba_reason(const void* data, size_t size,
                                         const kestrane_rgba_options* options, char* text,
                                         size_t text_size);

/* Since 1.1.0. The verdict of kestrane_decode_rgba with these options
 * (NULL: the defaults) on a texture of which data[0..size) are only the
 * first bytes, the rest taken as present, so that a reader can refuse a
 * texture at its header, before its texels arrive:
 *
 *  - NOT_TEXTURE: these bytes begin no texture: their first four (as many
 *    as there are) are neither "PVRT" nor "GBIX", or those where a "GBIX"
 *    block's length puts the header (as many as there are) are not "PVRT";
 *  - TRUNCATED: they may still begin one, but do not hold its whole 16-byte
 *    header (behind the "GBIX" block, if any): no verdict yet, give more;
 *  - INVALID_ARGUMENT: as kestrane_decode_rgba (options, NULL pointers);
 *  - otherwise, once the header is whole, what kestrane_decode_rgba returns
 *    for these bytes followed by every other byte the header calls for
 *    (kestrane_probe's bytes_needed): OK, OUTSIDE_LIMITS, TOO_LARGE,
 *    MIP_LEVEL, BAD_PALETTE (the palette is in the options, so it is judged
 *    now), or NOT_DECODED with KESTRANE_RGBA_REFUSE_UNDECODED, by the header
 *    alone; never TRUNCATED, and never NO_MEMORY but where the library's own
 *    few words of memory fail. The texels themselves are never read.
 *
 * The line written to reason is kestrane_rgba_reason's for that same whole
 * texture ("" when it decodes fully), or, while there is no verdict yet
 * (TRUNCATED) and for NOT_TEXTURE, its line for these bytes as they stand,
 * which is what the file gets should it end there ("not a PVR texture").
 * Writes at most reason_size bytes, the NUL included (reason may be NULL
 * when reason_size is 0), cut as snprintf cuts; 256 bytes hold every
 * line but a palette's. Takes no memory but kestrane_rgba_reason's. */
KESTRANE_API kestrane_status kestrane_rgba_header_verdict(const void* data, size_t size,
                                                          const kestrane_rgba_options* options,
                                                          char* reason, size_t reason_size);

/* ---- Encoding ------------------------------------------------------------ */

enum {
    KESTRANE_LAYOUT_TWIDDLED = 0,
    KESTRANE_LAYOUT_VQ = 1,       /* 256 codes of 2 x 2 texels */
    KESTRANE_LAYOUT_SMALL_VQ = 2, /* 16 codes */
    KESTRANE_LAYOUT_LINEAR = 3
};

enum { /* PixelFormat, header byte 8 */
    KESTRANE_PIXEL_ARGB1555 = 0,
    KESTRANE_PIXEL_RGB565 = 1,
    KESTRANE_PIXEL_ARGB4444 = 2,
    KESTRANE_PIXEL_YUV422 = 3, /* pairs of pixels; even widths, no mips, twiddled or linear */
    KESTRANE_PIXEL_INDEX4 = 5,
    KESTRANE_PIXEL_INDEX8 = 6
};

enum { /* a "PVPL" palette's colours, its byte 8 */
    KESTRANE_PALETTE_AUTO = -1, /* 8-8-8-8, with alpha or without */
    KESTRANE_PALETTE_1555 = 0,
    KESTRANE_PALETTE_565 = 1,
    KESTRANE_PALETTE_4444 = 2,
    KESTRANE_PALETTE_8888 = 6
};

enum { KESTRANE_EFFORT_FAST = 0, KESTRANE_EFFORT_NORMAL = 1, KESTRANE_EFFORT_MAX = 2 };

/* A picture of width x height pixels, 4 bytes each, as kestrane_encode takes. */
typedef struct kestrane_picture {
    const void* rgba;
    size_t rgba_size;
    int width, height;
} kestrane_picture;

typedef struct kestrane_encode_options {
    size_t struct_size;
    int layout;           /* a KESTRANE_LAYOUT_ value */
    int pixel_format;     /* a KESTRANE_PIXEL_ value */
    int mips;             /* not 0: store the mip chain (square power-of-two pictures) */
    int gbix;             /* not 0: a "GBIX" block first, holding global_index */
    uint32_t global_index;
    int palette_encoding; /* index formats: a KESTRANE_PALETTE_ value */
    int dither;           /* index formats, not 0: Floyd-Steinberg */
    int effort;           /* a KESTRANE_EFFORT_ value: how hard codebooks and palettes train */
    /* Read only when struct_size covers them (none, when it does not): */
    const kestrane_picture* mip_images; /* hand-made mip levels, largest first, each half the one
                                           before it; the rest are box reductions of the last */
    int mip_image_count;                /* 0 to 15 */
    const unsigned char* palette_rgba;  /* index formats: map to these entries (4 bytes RGBA
                                           each) instead of training a palette; no palette made */
    int palette_entries;                /* 0, or 1 to 65536 (the first 16 or 256 are used) */
} kestrane_encode_options;

/* Sets struct_size and kestrane-encode's defaults: twiddled, 5-6-5, no
 * mips, no GBIX, palette AUTO (8-8-8-8), no dither, NORMAL effort. */
KESTRANE_API void kestrane_encode_options_init_sized(kestrane_encode_options* options, size_t size);
KESTRANE_API void kestrane_encode_options_init(kestrane_encode_options* options);
#define kestrane_encode_options_init(options) kestrane_encode_options_init_sized((options), sizeof *(options))

typedef struct kestrane_encoded {
    kestrane_buffer texture; /* the whole texture file */
    kestrane_buffer palette; /* index formats: the "PVPL" palette file; else {NULL, 0} */
    /* KESTRANE_ERROR_REFUSED: one line without a line end saying why, such
     * as "a vq texture needs even sides; this one is 5 x 3"; else "". */
    char reason[256];
} kestrane_encoded;

/* Encodes a picture of width x height pixels, 4 bytes each (red, green,
 * blue, alpha; top row first, rows packed), read from rgba[0..rgba_size).
 * Colours are rounded to the nearest value the pixel format holds, so a
 * picture whose colours it can hold comes back exactly.
 *
 * On KESTRANE_OK *out holds the texture (and the palette of an index
 * format), owned by the caller; free both. Fails with REFUSED (option
 * values or sides the layouts cannot store; out->reason says which),
 * NO_MEMORY, or INVALID_ARGUMENT for NULL options or out, options too
 * small, negative sides, or rgba NULL or shorter than 4 x width x height
 * bytes; its buffers are then {NULL, 0}. */
KESTRANE_API kestrane_status kestrane_encode(const kestrane_encode_options* options,
                                             const void* rgba, size_t rgba_size, int width,
                                             int height, const kestrane_allocator* allocator,
                                             kestrane_encoded* out);

/* Since 1.1.0. Whether kestrane_encode would take these options and sides
 * given 4 x width x height bytes of pixels, without any: KESTRANE_OK when
 * it would encode them (but for running out of memory), REFUSED with the
 * line its result's `reason` would hold when it would refuse them, and
 * INVALID_ARGUMENT where it returns that for anything but the pixels (NULL
 * options, a struct_size no version's, negative sides, hand-made levels or
 * a given palette whose sizes do not add up). The line (REFUSED only; else
 * "") goes to reason as kestrane_rgba_header_verdict writes its line; 256
 * bytes hold every one. Takes no memory of the picture's size. */
KESTRANE_API kestrane_status kestrane_encode_check(const kestrane_encode_options* options, int width,
                                                   int height, char* reason, size_t reason_size);

/* ---- The colour key (since 1.1.0) ---------------------------------------- */

/* The keyed bitmap (kestrane_decode_bitmap with keyed not 0, the viewer's
 * "out.bmp") paints the colour key over every texel of the twiddled
 * layouts' 16-bit path whose high byte is 0 to 15 or 255, whatever its
 * alpha, and over no other texel. A texel's stored alpha is 0 where bit 15
 * of 1-5-5-5 is clear or the top 4 bits of 4-4-4-4 are 0; 5-6-5 and YUV
 * 4:2:2 store none (opaque). The two differ for some texels: an opaque
 * 4-4-4-4 red (0xFF00) is keyed, a transparent 1-5-5-5 texel with red above
 * 3 is drawn. */
typedef struct kestrane_key_counts {
    size_t struct_size;
    /* Over every stored level the keyed bitmap keys (the twiddled layouts'
     * 16-bit texels, PixelFormats 0 to 3, within their limits), a texel
     * that two levels share counted for each: */
    uint64_t shown_transparent; /* stored alpha 0, drawn all the same */
    uint64_t keyed_opaque;      /* stored alpha above 0 (or none), keyed all the same */
} kestrane_key_counts;

/* Since 1.1.0. Sets struct_size to `size` and zeroes the fields it covers
 * (every field, through the macro). */
KESTRANE_API void kestrane_key_counts_init_sized(kestrane_key_counts* counts, size_t size);
#define kestrane_key_counts_init(counts) kestrane_key_counts_init_sized((counts), sizeof *(counts))

/* Since 1.1.0. Counts the texels of the texture in data[0..size) whose
 * see-through in the keyed bitmap differs from their stored alpha being 0,
 * both ways, into *out. Textures without such texels (other layouts and
 * PixelFormats) count 0. Fails with NOT_TEXTURE, TRUNCATED, OUTSIDE_LIMITS
 * (the layout outside its decoder's limits), or INVALID_ARGUMENT for a NULL
 * out, a struct_size below the record's, or NULL data with a size above 0;
 * the counts are then 0 (untouched for a NULL or too small out). */
KESTRANE_API kestrane_status kestrane_count_key_mismatches(const void* data, size_t size,
                                                           kestrane_key_counts* out);

/* Since 1.1.0. Counts as kestrane_count_key_mismatches does, and changes
 * each texel counted in place so that the keyed bitmap keys exactly the
 * texels whose stored alpha is 0 (in 5-6-5 and YUV 4:2:2, none): only its
 * high byte, which decides the key, moves, to the value whose colour lies
 * nearest (an opaque 4-4-4-4 0xFF00 becomes 0xFE00, a 5-6-5 black 0x1000),
 * and the bits that store alpha are kept. *out holds the counts of the
 * texture as it was. Fails as kestrane_count_key_mismatches does, changing
 * nothing. */
KESTRANE_API kestrane_status kestrane_match_key(void* data, size_t size, kestrane_key_counts* out);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_KESTRANE_H */
