#include "cli/arguments.h"

#include <cstdio>

#include "convert/display.h"

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::wstring& name) {
    for (const OptionSpec& spec : specs)
        if (name == spec.name || (spec.alias != nullptr && name == spec.alias)) return &spec;
    return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, wchar_t letter) {
    for (const OptionSpec& spec : specs)
        if (spec.shortName == letter) return &spec;
    return nullptr;
}

// The next argument as an option's value; false, with the fault set, when
// there is none.
bool NextValue(int argc, wchar_t** argv, int* i, const std::string& shown, const wchar_t** value,
               CommandLine* line) {
    if (*i + 1 >= argc) {
        line->fault = shown + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

// "--name", "--name=value" or "--name value"; advances *i past a value taken
// from the next argument.
bool TakeLong(int argc, wchar_t** argv, int* i, const std::vector<OptionSpec>& specs, CommandLine* line) {
    const std::wstring arg = argv[*i];
    const size_t equals = arg.find(L'=');
    const std::wstring name = arg.substr(0, equals);
    const std::string shown = Display(name.c_str());
    const OptionSpec* spec = FindLong(specs, name);
    if (spec == nullptr) {
        line->fault = "unknown option " + shown;
        return false;
    }
    const wchar_t* value = nullptr;
    if (equals != std::wstring::npos) {
        if (!spec->takesValue) {
            line->fault = shown + " takes no value";
            return false;
        }
        value = argv[*i] + equals + 1;
    } else if (spec->takesValue && !NextValue(argc, argv, i, shown, &value, line)) {
        return false;
    }
    line->options.push_back({spec->name, value, shown});
    return true;
}

// "-x", "-xyz" (options without values run together), "-jVALUE" or
// "-j VALUE".
bool TakeShort(int argc, wchar_t** argv, int* i, const std::vector<OptionSpec>& specs, CommandLine* line) {
    const wchar_t* arg = argv[*i];
    for (size_t at = 1; arg[at] != L'\0'; ++at) {
        const wchar_t letter[] = {L'-', arg[at], L'\0'};
        const std::string shown = Display(letter);
        const OptionSpec* spec = FindShort(specs, arg[at]);
        if (spec == nullptr) {
            line->fault = "unknown option " + shown;
            return false;
        }
        if (!spec->takesValue) {
            line->options.push_back({spec->name, nullptr, shown});
            continue;
        }
        const wchar_t* value = arg + at + 1;
        if (*value == L'\0' && !NextValue(argc, argv, i, shown, &value, line)) return false;
        line->options.push_back({spec->name, value, shown});
        return true;
    }
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, wchar_t** argv, const std::vector<OptionSpec>& specs, CommandLine* line) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (endOfOptions || arg.size() < 2 || arg[0] != L'-') {
            line->operands.push_back(argv[i]);
        } else if (arg == L"--") {
            endOfOptions = true;
        } else if (arg[1] == L'-' ? !TakeLong(argc, argv, &i, specs, line)
                                  : !TakeShort(argc, argv, &i, specs, line)) {
            return false;
        }
    }
    return true;
}

int WrongArguments(const char* program, const std::string& fault) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, fault.c_str(), program);
    return 2;
}
