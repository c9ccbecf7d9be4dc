// Replacing a file whole. The bytes are written into a new file beside the
// output, which no one else can open: one without a name where the file
// system has them, else one created exclusively under a unique name (so a
// link planted under that name is never followed). Only once whole (and
// flushed, when asked) does it take the output's name: linked to it when
// nothing has that name, else named ".kestrane.HOST.PID.N.tmp" and renamed
// over the output. A link named as the output is replaced, never written
// through; no reader ever finds part of the new bytes under the name; any
// failure leaves the earlier file byte for byte and removes the new one. A
// process killed before the rename leaves either nothing or its
// ".kestrane.HOST.PID.N.tmp", which a later run that asks for it removes
// (RemoveTemporariesOfEndedRuns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The same for content made while it is written, so that it never has to
// be held whole: `produce` writes it into the new file (WriteFilePart) and
// returns false when it cannot, which leaves the output as it was, as does
// any other failure.
using FileProducer = bool (*)(void* user, HANDLE file);
bool ReplaceFileProducing(LPCWSTR output, FileProducer produce, void* user,
                          ReplaceFlush flush = ReplaceUnflushed);

// Writes `size` bytes at `data` into `file` at its position, however large.
bool WriteFilePart(HANDLE file, const void* data, size_t size);

// From now on, the first file this process replaces in a folder first
// removes the temporaries there that this host's runs left, whose process
// has ended (RemoveFilesOfEndedProcesses): a run killed between the making
// of its temporary and the rename. The tools ask for it once, at their
// start; the viewers do not, and touch nothing but their "out.bmp".
void RemoveTemporariesOfEndedRuns();

// The host's part of a temporary's name: only letters, digits and '-',
// at most 32 of them. A name that had other characters, or was longer, or
// empty, has each other character as '-', is cut at 32, and gets '-' and 8
// hexadecimal digits of a hash of the whole name after it.
std::wstring TemporaryHostPart(const std::string& host);
