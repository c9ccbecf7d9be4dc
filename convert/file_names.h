// The parts of a file's name that outputs are named after. A name's folder
// part ends where the system's own rule (IsPathSeparator) says: at its last
// '/' here, where a backslash is a byte of a name like any other; at its
// last '/', '\' or drive's ':' on Windows. Its extension starts at its last
// '.', unless that is the name's first character (".hidden" has none).
#pragma once

#include <string>

// The path with its name's extension cut off: "a/b.c.pvr" -> "a/b.c".
std::wstring WithoutExtension(const std::wstring& path);

// The name alone, without folder or extension: "a/b.c.pvr" -> "b.c".
std::wstring FileStem(const std::wstring& path);

// FOLDER/NAME, with no second separator when FOLDER ends in one.
std::wstring InFolder(const std::wstring& folder, const std::wstring& name);

// Whether `name` ends in `tail` (lower case), its ASCII letters in any case:
// "A.PVR" ends in ".pvr".
bool EndsWithAnyCase(const std::wstring& name, const std::wstring& tail);
