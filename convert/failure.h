// How a conversion fails: one kind, the file it concerns, and the words
// that say more than the kind's own, turned into a message line in one
// place. Callers tell failures apart by kind, never by the line's text.
#pragma once

#include <cstdint>
#include <string>

#include "decode/plan_words.h"  // ByteSizeText
#include "kestrane/kestrane.h"
#include "platform/platform.h"

enum ConvertResult {
    ConvertOk,
    ConvertCannotOpen,     // the source cannot be opened
    ConvertCannotRead,     // its length cannot be had, or reading it failed
    ConvertTooLarge,       // file of 2 GiB or more, or pixel rows beyond kMaxImageBytes
    ConvertNotTexture,     // no "PVRT" header where one must be
    ConvertTruncated,      // the data ends before the texture does
    ConvertUnsupported,    // dimensions outside what the layout's decoder handles
    ConvertNoMemory,       // a buffer cannot be had
    ConvertCannotWrite,    // the output cannot be created or written (the file is the output)
    ConvertEmptyImage,     // PNG: a side of 0, and no PNG holds no pixels
    ConvertBadPalette,     // PNG: the index texture's palette cannot be read or is malformed
    ConvertReplacesRead,   // the output would replace a file the run reads (convert/read_files.h)
    ConvertNoMipLevel,     // the mip level asked for is not stored as the texture's own texels
    ConvertNotDecoded,     // strict: the texels have no decoder, the picture would be black
    ConvertBankPastEnd,    // PNG: --bank starts past the last entry of the index texture's palette
    ConvertRefused,        // libkestrane refused the texture for a reason no kind above names
};

// A short plain-words reason, for messages such as "FILE: REASON". A kind
// that is one of libkestrane's statuses (LibraryStatusOf) is said in
// kestrane_strerror's words, so that the library and the programs never
// word one failure two ways.
const char* ConvertResultText(ConvertResult result);

// The library's status a failure kind is, or KESTRANE_OK for the
// program's own kinds (files, folders, the system, its own refusals).
kestrane_status LibraryStatusOf(ConvertResult result);

// The kind a status of libkestrane's is: every status named, so that a new
// one is a compile warning here rather than a silent fold into another.
ConvertResult FromLibrary(kestrane_status status);

struct ConvertFailure {
    ConvertResult kind = ConvertOk;  // ConvertOk: nothing failed
    std::string file;    // as messages name it (convert/display.h): a texture, palette or output
    std::string detail;  // said instead of the kind's own words; empty: ConvertResultText(kind)
    // The library's status whole when the failure is the texture's: a kind
    // of ConvertRefused is said in this status's words.
    kestrane_status status = KESTRANE_OK;
};

// The failure of a texture for libkestrane's `status`, said by `detail`
// or else by the status's own words.
ConvertFailure LibraryFailure(kestrane_status status, const std::string& file, const std::string& detail);

// "FILE: TEXT", without any program's name.
std::string FailureLine(const ConvertFailure& failure);

// The kind's words and the system's for `error` (GetLastError of the call
// that failed): "cannot be opened: No such file or directory"; the kind's
// words alone for error 0, a failure the system did not make; for
// ERROR_NOT_REGULAR_FILE, what the file is and that it is not read: "not a
// regular file (a FIFO); only regular files are read".
std::string SystemDetail(ConvertResult kind, DWORD error);

// The detail of a file refused for its length: "too large: a texture file
// of 3 GiB; at most 2 GiB - 1 is read", `what` naming the kind of file.
std::string FileSizeDetail(const char* what, uint64_t size, uint64_t limit);

// The same for a stream refused once it passed the limit, its length not
// known: "too large: a picture of more than 32 MiB; at most 32 MiB is read".
std::string StreamSizeDetail(const char* what, uint64_t limit);
