/* The plug-in's own file handling: reads that never take more than a bound,
 * the palette beside a texture, and outputs replaced whole. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include "plugin.h"

/* Saves errno before anything else, since the calls that build the message may change it. The
   constant FALSE lets a caller report and return in one statement. */
static gboolean fail_errno(GError** error, const gchar* filename, const gchar* what) {
    const int code = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "%s: %s (%s)",
                gimp_filename_to_utf8(filename), what, g_strerror(code));
    return FALSE;
}

/* On success the caller owns *data, which is non-null even for an empty file; on failure it is
   NULL and *size is 0. A file over the limit is either refused or cut to the limit, as
   refuse_longer says. */
gboolean read_bounded(const gchar* filename, gsize limit, gboolean refuse_longer, guchar** data,
                      gsize* size, GError** error) {
    *data = NULL;
    *size = 0;
    const int fd = g_open(filename, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return fail_errno(error, filename, "cannot be opened");
    struct stat st;
    /* The check is made on the open descriptor, not on the name, so the file examined is the one
       that is read. */
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "%s: not a regular file",
                    gimp_filename_to_utf8(filename));
        return FALSE;
    }
    gsize want = (gsize)st.st_size;
    /* With a limit of 1 MiB, a 3 MiB file is an error if refuse_longer is set, and otherwise
       yields its first 1 MiB. read_palette passes one byte more than its limit, so an overlong
       file shows in the size it gets back. */
    if ((guint64)st.st_size > limit) {
        if (refuse_longer) {
            close(fd);
            g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                        "%s: %" G_GUINT64_FORMAT " bytes, more than the %" G_GSIZE_FORMAT " it may have",
                        gimp_filename_to_utf8(filename), (guint64)st.st_size, limit);
            return FALSE;
        }
        want = limit;
    }
    /* g_try_malloc(0) returns NULL, which would pass for a lack of memory, so an empty file gets
       one byte. */
    guchar* bytes = g_try_malloc(want ? want : 1);
    if (!bytes) {
        close(fd);
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, "%s: out of memory",
                    gimp_filename_to_utf8(filename));
        return FALSE;
    }
    /* A file that shrinks while it is read is read as far as it goes. */
    gsize done = 0;
    /* read may deliver less than was asked, so the loop goes on until the target or the end of the
       file. Bytes added to the file after fstat are not read. */
    while (done < want) {
        const ssize_t got = read(fd, bytes + done, want - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            g_free(bytes);
            close(fd);
            return fail_errno(error, filename, "cannot be read");
        }
        if (got == 0) break;
        done += (gsize)got;
    }
    close(fd);
    *data = bytes;
    *size = done;
    return TRUE;
}

/* The dot is looked for after the last slash and must not begin the name: "a.b/tex" and "dir/.pvr"
   come back unchanged, while "tex.old.pvr" gives "tex.old". The result is a new string in every
   case, for the caller to free. */
gchar* without_extension(const gchar* path) {
    const gchar* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    const gchar* dot = strrchr(name, '.');
    return dot && dot != name ? g_strndup(path, (gsize)(dot - path)) : g_strdup(path);
}

gchar* palette_beside(const gchar* texture) {
    gchar* stem = without_extension(texture);
    static const char letters[] = "pvp";
    /* Every case of "pvp", lower case first, as kestrane-convert looks. */
    for (int mask = 0; mask < 8; ++mask) {
        char ext[4];
        /* Bit i of the mask puts letter i in upper case: mask 0 gives "pvp", mask 5 (binary 101)
           gives "PvP" and mask 7 gives "PVP". */
        for (int i = 0; i < 3; ++i)
            ext[i] = (char)((mask >> i & 1) ? g_ascii_toupper(letters[i]) : letters[i]);
        ext[3] = '\0';
        gchar* name = g_strconcat(stem, ".", ext, NULL);
        if (g_file_test(name, G_FILE_TEST_IS_REGULAR)) {
            g_free(stem);
            return name;
        }
        g_free(name);
    }
    g_free(stem);
    return NULL;
}

/* A new temporary beside `filename`, created exclusively, so a name planted
 * there in advance is never written through. */
static int create_temporary(const gchar* filename, gchar** temporary) {
    /* The temporary has to be in the target's own folder, because a rename cannot cross file
       systems. */
    gchar* folder = g_path_get_dirname(filename);
    gchar* base = g_path_get_basename(filename);
    gchar* pattern = g_strdup_printf(".%s.XXXXXX", base);
    *temporary = g_build_filename(folder, pattern, NULL);
    g_free(folder);
    g_free(base);
    g_free(pattern);
    /* Mode 0666 is narrowed by the umask, so the output gets the permissions of an ordinary new
       file. The name is filled in within *temporary, which the caller frees even when no file was
       created. */
    return g_mkstemp_full(*temporary, O_WRONLY | O_CLOEXEC, 0666);
}

/* The target keeps its old content until the new bytes are all written and closed; the rename then
   swaps them in one step. A failure before that leaves the old file as it was. */
gboolean replace_file(const gchar* filename, const guchar* data, gsize size, GError** error) {
    gchar* temporary = NULL;
    const int fd = create_temporary(filename, &temporary);
    if (fd < 0) {
        g_free(temporary);
        return fail_errno(error, filename, "cannot be written");
    }
    gsize done = 0;
    gboolean ok = TRUE;
    /* A write may take only part of the data, so the loop continues from where it stopped. A
       result of 0 counts as failure, since retrying it might never end. */
    while (ok && done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        ok = put > 0;
        if (ok) done += (gsize)put;
    }
    /* Some file systems report a write error only on close, so its result decides whether the
       rename may go ahead. */
    if (close(fd) != 0) ok = FALSE;
    if (ok && g_rename(temporary, filename) != 0) ok = FALSE;
    if (!ok) {
        /* The error is built before the temporary is removed, because g_unlink may change errno. */
        fail_errno(error, filename, "cannot be written");
        g_unlink(temporary);
    }
    g_free(temporary);
    return ok;
}
