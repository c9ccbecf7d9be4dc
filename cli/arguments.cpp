/*
 * Sorts the arguments, left to right, into options and operands against the caller's table of
 * rules. ParseCommandLine hands each dashed argument to TakeLong or TakeShort, which look up its
 * rule, append to line->options and move the shared index past a value taken from the next
 * argument. The first fault ends the pass, and what was gathered before it stays in the
 * CommandLine.
 */
#include "cli/arguments.h"

#include <cstdio>

#include "convert/display.h"

namespace {

// Names match whole, so "--form" does not find "--format"; the first matching rule wins.
const OptionRule* FindLong(const std::vector<OptionRule>& rules, const std::wstring& name) {
    for (const OptionRule& rule : rules)
        if (name == rule.name || (rule.alias != nullptr && name == rule.alias)) return &rule;
    return nullptr;
}

const OptionRule* FindShort(const std::vector<OptionRule>& rules, wchar_t letter) {
    // A rule with shortName 0 cannot match: TakeShort stops at the terminator, so letter is never
    // 0.
    for (const OptionRule& rule : rules)
        if (rule.shortName == letter) return &rule;
    return nullptr;
}

// The next argument as an option's value; false, with the fault set, when
// there is none.
bool NextValue(int argc, wchar_t** argv, int* i, const std::string& shown, const wchar_t** value,
               CommandLine* line) {
    // Whatever comes next is taken, even if it begins with a dash: "-o --" gives the value "--".
    if (*i + 1 >= argc) {
        line->fault = shown + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

// "--name", "--name=value" or "--name value"; advances *i past a value taken
// from the next argument.
bool TakeLong(int argc, wchar_t** argv, int* i, const std::vector<OptionRule>& rules, CommandLine* line) {
    const std::wstring arg = argv[*i];
    const size_t equals = arg.find(L'=');
    // Without an equals sign, npos makes this the whole argument.
    const std::wstring name = arg.substr(0, equals);
    const std::string shown = Display(name.c_str());
    const OptionRule* rule = FindLong(rules, name);
    if (rule == nullptr) {
        line->fault = "unknown option " + shown;
        return false;
    }
    const wchar_t* value = nullptr;
    if (equals != std::wstring::npos) {
        if (!rule->takesValue) {
            line->fault = shown + " takes no value";
            return false;
        }
        // Points into argv, not into arg, which dies on return. "--format=png" has equals at 8, so
        // the value starts at 9; "--format=" gives an empty value, not null.
        value = argv[*i] + equals + 1;
    } else if (rule->takesValue && !NextValue(argc, argv, i, shown, &value, line)) {
        return false;
    }
    line->options.push_back({rule->name, value, shown, size_t(rule - rules.data())});
    return true;
}

// "-x", "-xyz" (options without values run together), "-jVALUE" or
// "-j VALUE".
bool TakeShort(int argc, wchar_t** argv, int* i, const std::vector<OptionRule>& rules, CommandLine* line) {
    const wchar_t* arg = argv[*i];
    // With -j taking a value, "-rqj8" records r, then q, then j with "8", and ends there.
    for (size_t at = 1; arg[at] != L'\0'; ++at) {
        const wchar_t letter[] = {L'-', arg[at], L'\0'};
        const std::string shown = Display(letter);
        const OptionRule* rule = FindShort(rules, arg[at]);
        if (rule == nullptr) {
            line->fault = "unknown option " + shown;
            return false;
        }
        if (!rule->takesValue) {
            line->options.push_back({rule->name, nullptr, shown, size_t(rule - rules.data())});
            continue;
        }
        const wchar_t* value = arg + at + 1;
        if (*value == L'\0' && !NextValue(argc, argv, i, shown, &value, line)) return false;
        line->options.push_back({rule->name, value, shown, size_t(rule - rules.data())});
        return true;
    }
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, wchar_t** argv, const std::vector<OptionRule>& rules, CommandLine* line) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // A lone "-" and an empty argument are operands.
        if (endOfOptions || arg.size() < 2 || arg[0] != L'-') {
            line->operands.push_back(argv[i]);
        } else if (arg == L"--") {
            // Only the first "--" is dropped; a later one is an operand.
            endOfOptions = true;
        } else if (arg[1] == L'-' ? !TakeLong(argc, argv, &i, rules, line)
                                  : !TakeShort(argc, argv, &i, rules, line)) {
            return false;
        }
    }
    return true;
}

int WrongArguments(const char* program, const std::string& fault) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, fault.c_str(), program);
    return 2;
}
