// The POSIX layer's command line: the arguments the process was given are
// joined into a Windows command line and split back by Windows' rules; and
// its locks between threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_text.h"

namespace {

std::vector<std::string> SplitBack() {
    int count = -1;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    EXPECT_NE(args, nullptr);
    std::vector<std::string> out;
    if (args == nullptr) return out;
    for (int i = 0; i < count; ++i) out.push_back(Utf8FromWide(args[i]));
    EXPECT_EQ(args[count], nullptr);
    LocalFree(args);
    return out;
}

std::vector<std::string> RecordAndSplit(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    PlatformRecordArguments(int(argv.size()), raw.data());
    return SplitBack();
}

TEST(CommandLine, GivesBackEveryArgumentExactly) {
    const std::vector<std::string> nasty = {
        "plain", "", " ", "two words", "\ttab", "trailing blank ", "\"", "\"\"", "a\"b",
        "\"quoted\"", "back\\slash", "trailing\\", "trailing\\\\", "\\\"", "a\\\\\"b", "\\\\server\\share\\",
        "a\\ b\\", "x\"\"y", "new\nline", "caf\xc3\xa9", "\xff\xfe", "raw \x80 byte", "\xed\xa0\x80",
        "\xc0\xaf", "\xf0\x9f\x98\x80", "\xe2\x82", "-o", "--",
    };
    std::vector<std::string> argv = {"/usr/bin/kestrane-convert"};
    argv.insert(argv.end(), nasty.begin(), nasty.end());
    EXPECT_EQ(RecordAndSplit(argv), argv);
    // One at a time too, so that one argument cannot hide another's fault.
    for (const std::string& a : nasty)
        EXPECT_EQ(RecordAndSplit({"prog", a}), (std::vector<std::string>{"prog", a})) << a;
}

TEST(CommandLine, ProgramNameWithBlanks) {
    const std::vector<std::string> argv = {"/opt/my tools/kestrane", "x y", ""};
    EXPECT_EQ(RecordAndSplit(argv), argv);
    EXPECT_EQ(RecordAndSplit({"prog"}), (std::vector<std::string>{"prog"}));
}

// Command lines as Windows itself splits them.
TEST(CommandLine, SplitsByWindowsRules) {
    const struct { const wchar_t* line; std::vector<std::string> args; } cases[] = {
        {L"p \"abc\" d e", {"p", "abc", "d", "e"}},
        {L"p a\\\\b d\"e f\"g h", {"p", "a\\\\b", "de fg", "h"}},
        {L"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
        {L"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
        {L"p a\"b\"\" c d", {"p", "ab\" c d"}},
        {L"\"C:\\My Programs\\k.exe\" \"\" x", {"C:\\My Programs\\k.exe", "", "x"}},
        {L"p   spaced\t\targs  ", {"p", "spaced", "args"}},
    };
    for (const auto& c : cases) {
        int count = 0;
        LPWSTR* args = CommandLineToArgvW(c.line, &count);
        ASSERT_NE(args, nullptr);
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) got.push_back(Utf8FromWide(args[i]));
        LocalFree(args);
        EXPECT_EQ(got, c.args) << Utf8FromWide(c.line);
    }
}

TEST(WideText, RawBytesSurviveTheRoundTrip) {
    for (const std::string s : {"\xff", "a\x80z", "\xc3", "\xc3\xa9", "\xed\xb2\x80", "\xf4\x90\x80\x80"})
        EXPECT_EQ(Utf8FromWide(WideFromUtf8(s.c_str()).c_str()), s);
}

// Threads that each add to a plain counter under one lock, entering it
// twice as a recursive lock allows: no addition may be lost.
struct Counted {
    CRITICAL_SECTION lock;
    long long count = 0;
};

DWORD AddUnderLock(LPVOID parameter) {
    auto* counted = static_cast<Counted*>(parameter);
    for (int i = 0; i < 200000; ++i) {
        EnterCriticalSection(&counted->lock);
        EnterCriticalSection(&counted->lock);
        counted->count = counted->count + 1;
        LeaveCriticalSection(&counted->lock);
        LeaveCriticalSection(&counted->lock);
    }
    return 0;
}

TEST(CriticalSection, NoAdditionIsLostBetweenThreads) {
    Counted counted;
    InitializeCriticalSection(&counted.lock);
    HANDLE threads[4];
    for (HANDLE& t : threads) {
        t = CreateThread(nullptr, 0, AddUnderLock, &counted, 0, nullptr);
        ASSERT_NE(t, nullptr);
    }
    for (HANDLE t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    DeleteCriticalSection(&counted.lock);
    EXPECT_EQ(counted.count, 4 * 200000);
}

}  // namespace
