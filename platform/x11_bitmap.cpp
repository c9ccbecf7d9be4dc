// LoadImageW for the X11 window layer: a bitmap file read whole and parsed
// by the bounds-checked reader of bmp_reader.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/bmp_reader.h"
#include "platform/posix_text.h"
#include "platform/x11_internal.h"

namespace {

// Larger files hold no bitmap that the window could show.
const off_t kMaxBitmapFile = off_t{1} << 30;

// The whole of a regular file; a FIFO or device is refused without blocking.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxBitmapFile;
    if (ok) bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a file that shrank is read as far as it goes
        done += size_t(n);
    }
    close(fd);
    bytes->resize(done);
    return ok;
}

}  // namespace

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    // Only files, at their own size.
    if (name == nullptr || type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) == 0 || width != 0 ||
        height != 0)
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(Utf8FromWide(name), &bytes)) return nullptr;
    ParsedBitmap parsed;
    if (!ParseBitmapFile(bytes.data(), bytes.size(), &parsed)) return nullptr;
    auto* bitmap = new PlatformBitmap{GdiBitmapKind, parsed.width, parsed.height, {}, nullptr};
    bitmap->pixels.swap(parsed.pixels);
    return bitmap;
}
