// Replacing a file whole. The bytes are written into a new file of a unique
// name beside the output (created exclusively, so a link planted under that
// name is never followed), flushed when asked, and renamed over the output: a link
// named as the output is replaced, never written through, no reader ever
// finds part of the new bytes under the name, and any failure leaves the
// earlier file byte for byte and removes the new one. A process killed
// between the creation and the rename leaves its ".kestrane-PID-N.tmp".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

struct FilePart {
    const void* data;
    size_t size;
};

// Writes the parts in order as the whole new content of `output`. Returns
// false when the file cannot be created, written, flushed or moved into
// place; the output is then as it was, and GetLastError says why. Safe to call from several threads.
//
// Unflushed, as cp and compilers leave their files: a killed process still
// leaves the earlier file whole, and only a crash of the system can lose the
// new bytes. Flushed, the file reaches the disk before the rename and its
// folder after it, so that the new file is there after a crash (--sync).
enum ReplaceFlush { ReplaceUnflushed, ReplaceFlushed };
bool ReplaceFileWith(LPCWSTR output, const FilePart* parts, int count,
                     ReplaceFlush flush = ReplaceUnflushed);
