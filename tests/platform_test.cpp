// The POSIX layer's command line: the arguments the process was given are
// joined into a Windows command line and split back by Windows' rules. Its
// locks between threads, its file identities, and the opens and listings of
// the folder walk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_text.h"
#include "tests/support.h"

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

// The system's words for the last error are those of the errno behind it,
// though the Windows codes are fewer (ENOENT and ENOTDIR are both "file not
// found"); a code that is not the thread's last error gets the words of the
// errno it stands for.
TEST(SystemErrorText, SaysTheErrnoBehindTheLastError) {
    ScratchDir dir;
    WriteBytes(dir.File("file"), {1});
    const struct { const char* name; std::string path; int error; } cases[] = {
        {"missing", dir.File("none"), ENOENT},
        {"a file on the way", dir.File("file/inner"), ENOTDIR},
        {"a folder", dir.path, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring wide = WideFromUtf8(c.path.c_str());
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(SystemErrorText(GetLastError()), ErrnoText(c.error));
    }
    EXPECT_EQ(SystemErrorText(ERROR_FILE_EXISTS), ErrnoText(EEXIST));  // not the last error
    SetLastError(ERROR_DISK_FULL);
    EXPECT_EQ(SystemErrorText(GetLastError()), ErrnoText(ENOSPC));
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

// ---- Files and folders that are not followed -----------------------------------

namespace {

std::wstring Wide(const std::string& path) { return WideFromUtf8(path.c_str()); }

HANDLE OpenFolderHandle(const std::string& path) {
    return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The volume and index of what `path` names, or {0, 0, 0}.
std::vector<DWORD> IdOf(const std::string& path, DWORD flags) {
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {0, 0, 0};
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return {0, 0, 0};
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::string ReadAll(HANDLE h) {
    char buffer[64];
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) return "";
    return std::string(buffer, got);
}

}  // namespace

TEST(FileIdentity, TwoNamesOfOneFileAgreeAndALinkIsItselfWhenNotFollowed) {
    ScratchDir dir;
    WriteBytes(dir.File("a"), {1, 2, 3});
    WriteBytes(dir.File("b"), {1, 2, 3});
    ASSERT_EQ(link(dir.File("a").c_str(), dir.File("hard").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("a").c_str(), dir.File("soft").c_str()), 0);
    const std::vector<DWORD> a = IdOf(dir.File("a"), 0), none = {0, 0, 0};
    ASSERT_NE(a, none);
    EXPECT_EQ(IdOf(dir.File("hard"), 0), a);
    EXPECT_EQ(IdOf(dir.File("soft"), 0), a);
    EXPECT_NE(IdOf(dir.File("soft"), FILE_FLAG_OPEN_REPARSE_POINT), a);
    EXPECT_NE(IdOf(dir.File("soft"), FILE_FLAG_OPEN_REPARSE_POINT), none);
    EXPECT_NE(IdOf(dir.File("b"), 0), a);
    EXPECT_NE(IdOf(dir.path, 0), a);  // a folder opens with FILE_FLAG_BACKUP_SEMANTICS
    EXPECT_EQ(IdOf(dir.File("missing"), 0), none);
}

// The entry is looked up in the folder the handle holds, whatever its path
// names by then, and a link in the entry's place is not opened.
TEST(OpenInFolder, OpensFromTheHandleAndFollowsNoLink) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("walked").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0755), 0);
    WriteBytes(dir.File("walked/x"), {'i', 'n'});
    WriteBytes(dir.File("elsewhere/x"), {'o', 'u', 't'});
    ASSERT_EQ(symlink(dir.File("elsewhere/x").c_str(), dir.File("walked/link").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("walked/linked").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("walked/sub").c_str(), 0755), 0);
    HANDLE folder = OpenFolderHandle(dir.File("walked"));
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    // The walked folder moves away and a link to another takes its name.
    ASSERT_EQ(rename(dir.File("walked").c_str(), dir.File("moved").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("walked").c_str()), 0);
    const std::wstring path = Wide(dir.File("walked"));
    HANDLE x = OpenInFolder(folder, path.c_str(), L"x", 0);
    ASSERT_NE(x, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(x), "in");
    CloseHandle(x);
    const struct { const wchar_t* name; DWORD flags; } refused[] = {
        {L"link", 0}, {L"linked", FILE_FLAG_BACKUP_SEMANTICS}, {L"linked", 0},
        {L"sub", 0},  {L"x", FILE_FLAG_BACKUP_SEMANTICS},      {L"..", FILE_FLAG_BACKUP_SEMANTICS},
        {L"../elsewhere/x", 0}};
    for (const auto& r : refused)
        EXPECT_EQ(OpenInFolder(folder, path.c_str(), r.name, r.flags), INVALID_HANDLE_VALUE)
            << Utf8FromWide(r.name);
    HANDLE sub = OpenInFolder(folder, path.c_str(), L"sub", FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_NE(sub, INVALID_HANDLE_VALUE);
    if (sub != INVALID_HANDLE_VALUE) CloseHandle(sub);
    CloseHandle(folder);
}

// An empty folder, the end of a listing and a folder that lists names but
// cannot be searched are three different answers.
TEST(FindFirstInFolder, TellsAFailureFromTheEnd) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("full").c_str(), 0755), 0);
    WriteBytes(dir.File("full/one"), {1});
    WIN32_FIND_DATAW found;
    HANDLE empty = OpenFolderHandle(dir.File("empty"));
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstInFolder(empty, L"", &found), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    CloseHandle(empty);
    HANDLE full = OpenFolderHandle(dir.File("full"));
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    HANDLE find = FindFirstInFolder(full, L"", &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Utf8FromWide(found.cFileName), "one");
    EXPECT_FALSE(FindNextFileW(find, &found));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(find);
    CloseHandle(full);
}

// Run as "nobody" in a child, since permission bits do not bind root.
TEST(FindFirstInFolder, AFolderWithoutSearchRightFails) {
    if (RunningAsRoot() && !CanDropToNobody())
        GTEST_SKIP() << "running as root without the right to switch user: permissions do not bind";
    static ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("noexec").c_str(), 0755), 0);
    WriteBytes(dir.File("noexec/one"), {1});
    ASSERT_EQ(chmod(dir.File("noexec").c_str(), 0644), 0);
    RunLimits limits;
    limits.asNobody = RunningAsRoot();
    const ProcessResult r = RunInChild(
        [] {
            HANDLE folder = OpenFolderHandle(dir.File("noexec"));
            if (folder == INVALID_HANDLE_VALUE) return 10;  // reading the names is allowed
            WIN32_FIND_DATAW found;
            const bool listed = FindFirstInFolder(folder, L"", &found) != INVALID_HANDLE_VALUE;
            const DWORD error = GetLastError();
            return listed ? 11 : error == ERROR_FILE_NOT_FOUND ? 12 : 0;
        },
        dir.path, limits);
    EXPECT_EQ(r.exitCode, 0);
}
