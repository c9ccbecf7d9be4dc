// File names in messages.
#pragma once

#include <string>

// A file name as UTF-8, for messages on standard error, always on one line
// and still recognisable: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 are written as \xNN, one for each byte (`ls -b` escapes
// them alike, in octal), so that no name can end a message line or forge
// one. Empty for an empty or unconvertible name.
std::string Display(const wchar_t* text);
