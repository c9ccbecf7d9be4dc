// LoadImageW for the X11 window layer: a bitmap file read whole and parsed
// by the bounds-checked reader of bmp_reader.cpp. A file or a bitmap whose
// memory cannot be had is a failed load, like one that is no bitmap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/bmp_reader.h"
#include "platform/posix_text.h"
#include "platform/x11_internal.h"

namespace {

// Larger files hold no bitmap that the window could show.
const off_t kMaxBitmapFile = off_t{1} << 30;

struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// The whole of a regular file; a FIFO or device is refused without blocking.
bool ReadWholeFile(const std::string& path, FileBytes* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxBitmapFile;
    const size_t length = ok ? size_t(st.st_size) : 0;
    if (ok) bytes->data.reset(new (std::nothrow) uint8_t[length + 1]);  // + 1: never empty
    ok = ok && bytes->data != nullptr;
    size_t done = 0;
    while (ok && done < length) {
        const ssize_t n = read(fd, bytes->data.get() + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a file that shrank is read as far as it goes
        done += size_t(n);
    }
    close(fd);
    bytes->size = done;
    return ok;
}

}  // namespace

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    // Only files, at their own size.
    if (name == nullptr || type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) == 0 || width != 0 ||
        height != 0)
        return nullptr;
    FileBytes bytes;
    if (!ReadWholeFile(Utf8FromWide(name), &bytes)) return nullptr;
    ParsedBitmap parsed;
    if (!ParseBitmapFile(bytes.data.get(), bytes.size, &parsed)) return nullptr;
    auto* bitmap = new (std::nothrow) PlatformBitmap{GdiBitmapKind, parsed.width, parsed.height,
                                                     parsed.pixels.get(), nullptr};
    if (bitmap != nullptr) parsed.pixels.release();  // the bitmap is never released
    return bitmap;
}
