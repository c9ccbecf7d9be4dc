// The one command-line parser of kestrane-convert and kestrane-encode, in
// the habits of the GNU tools people already use: "--name value" and
// "--name=value", short options alone or run together ("-rq"), a short
// option's value attached ("-j8") or next, "--" before operands that begin
// with a dash, and "-" an operand (standard input or output).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct OptionRule {
    const wchar_t* name;   // what the program compares: "--format", or "-o" for a short-only one
    wchar_t shortName;     // 0 for none
    const wchar_t* alias;  // a second long name, or null ("--quiet" for "-q")
    bool takesValue;
};

struct OptionUse {
    std::wstring name;     // the rule's name, however it was written
    const wchar_t* value;  // null for an option without one
    std::string shown;     // as it was written, for messages ("-j", "--jobs")
    size_t rule;           // the index of its rule, for a table that says what each does
};

struct CommandLine {
    std::vector<OptionUse> options;      // in the order given
    std::vector<const wchar_t*> operands;
    std::string fault;                   // the one line saying what is wrong
};

// False, with line->fault set ("unknown option --x", "-o needs a value",
// "--sync takes no value"), when an argument is no option of `rules`.
bool ParseCommandLine(int argc, wchar_t** argv, const std::vector<OptionRule>& rules, CommandLine* line);

// The lines of an argument error, as GNU tools print them: "PROGRAM: FAULT"
// and "Try 'PROGRAM --help'.", on standard error. Returns 2, the status of
// wrong arguments.
int WrongArguments(const char* program, const std::string& fault);
