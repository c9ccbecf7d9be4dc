// File names in messages.
#pragma once

#include <string>

// A file name as UTF-8, for messages on standard error, always on one line
// and standing for one name only: each byte of a control character (C0,
// DEL, C1) or of bytes that are not UTF-8 is written "\xNN" (two lower-case
// hexadecimal digits), and, where a backslash is a byte of a name (not on
// Windows, where it separates folders), a backslash is written "\\"; all
// else is written as it is. So no name can end a message line or forge
// one, and no two names print alike (but on Windows, where an unpaired
// surrogate is written as U+FFFD). Empty for an empty or unconvertible
// name.
std::string Display(const wchar_t* text);
