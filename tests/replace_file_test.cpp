// ReplaceFileWith's own promise, in this process: the new bytes go into a
// file made exclusively under a fresh name beside the output and are renamed
// over it, so a link planted at either name is never followed, a failure
// leaves the earlier file and no new one, and callers on several threads
// never share a new file. Which names are made is read from the folder's own
// inotify events, so the test does not rely on how the names are spelled.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/replace_file.h"
#include "platform/posix_text.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 7, 255};
const Bytes kTarget = {'t', 'a', 'r', 'g', 'e', 't', 0, 1, 2, 3};

Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

bool Replace(const std::string& output, const std::vector<Bytes>& parts) {
    std::vector<FilePart> list;
    for (const Bytes& part : parts) list.push_back({part.data(), part.size()});
    const std::wstring wide = WideFromUtf8(output.c_str());
    return ReplaceFileWith(wide.c_str(), list.data(), int(list.size()));
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRegularWithOneName(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// The names created in a folder, as its inotify events report them. The
// kernel queues an event before the call that caused it returns, so after a
// call every name it made can be read without waiting.
class Creations {
public:
    explicit Creations(const std::string& dir) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_CREATE), 0);
    }
    ~Creations() { close(fd_); }
    Creations(const Creations&) = delete;
    Creations& operator=(const Creations&) = delete;
    std::vector<std::string> Take() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[65536];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                EXPECT_EQ(e->mask & IN_Q_OVERFLOW, 0u) << "events were lost";
                if (e->len > 0) names.push_back(e->name);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int fd_;
};

// ---- the new content ------------------------------------------------------------

TEST(ReplaceFileWith, WritesThePartsInOrderAsTheWholeFile) {
    const struct {
        const char* name;
        std::string output;
        Bytes earlier;  // none when empty
        std::vector<Bytes> parts;
    } cases[] = {
        {"a new file", "out.bmp", {}, {Pattern(54, 1), Pattern(3000, 2)}},
        {"over a longer file", "out.bmp", Pattern(5000, 9), {Pattern(3, 3)}},
        {"over a shorter file", "out.bmp", kEarlier, {Pattern(70000, 4)}},
        {"empty parts among others", "out.bmp", kEarlier, {{}, Pattern(5, 5), {}, Pattern(9, 6)}},
        {"no parts: an empty file", "out.bmp", kEarlier, {}},
        {"a name as long as a file name may be", std::string(255, 'n'), kEarlier, {Pattern(100, 7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string output = dir.File(c.output);
        if (!c.earlier.empty()) WriteBytes(output, c.earlier);
        ASSERT_TRUE(Replace(output, c.parts));
        Bytes want;
        for (const Bytes& part : c.parts) want.insert(want.end(), part.begin(), part.end());
        EXPECT_EQ(ReadBytes(output), want);
        EXPECT_TRUE(IsRegularWithOneName(output));
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{c.output}) << "a new file was left behind";
    }
}

// ---- links -----------------------------------------------------------------------

// What a planted name leads to, in a folder of its own: it must stay as it
// was, and a dangling link's target must stay absent.
struct Planted {
    enum Kind { Symbolic, Dangling, Hard, ToFolder, Regular };
    Kind kind;
    const char* name;
};
const Planted kPlanted[] = {
    {Planted::Symbolic, "symbolic link to a file"},
    {Planted::Dangling, "dangling symbolic link"},
    {Planted::Hard, "hard link"},
    {Planted::ToFolder, "symbolic link to a folder"},
    {Planted::Regular, "file of someone else's"},
};

// Puts `planted` at `path`; returns what it leads to in `elsewhere`.
std::string Plant(const Planted& planted, const std::string& path, const std::string& elsewhere) {
    static int count = 0;
    const std::string target = elsewhere + "/target-" + std::to_string(++count);
    switch (planted.kind) {
    case Planted::Symbolic: WriteBytes(target, kTarget); EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0); break;
    case Planted::Dangling: EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0); break;
    case Planted::Hard: WriteBytes(target, kTarget); EXPECT_EQ(link(target.c_str(), path.c_str()), 0); break;
    case Planted::ToFolder:
        EXPECT_EQ(mkdir(target.c_str(), 0755), 0);
        EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
        break;
    case Planted::Regular: WriteBytes(path, kTarget); return path;
    }
    return target;
}

void ExpectUntouched(const Planted& planted, const std::string& target) {
    switch (planted.kind) {
    case Planted::Dangling: EXPECT_FALSE(PathExists(target)) << "the dangling link's target was made"; break;
    case Planted::ToFolder: EXPECT_EQ(Entries(target), std::vector<std::string>{}) << "written into the folder"; break;
    case Planted::Regular: EXPECT_EQ(ReadBytes(target), kTarget) << "opened for writing"; break;
    default: EXPECT_EQ(ReadBytes(target), kTarget) << "written through the link"; break;
    }
}

TEST(ReplaceFileWith, ALinkNamedAsTheOutputIsReplacedNotFollowed) {
    const Bytes bytes = Pattern(300, 10);
    for (const Planted& planted : kPlanted) {
        if (planted.kind == Planted::Regular) continue;  // that is the earlier file itself
        SCOPED_TRACE(planted.name);
        ScratchDir dir, elsewhere;
        const std::string target = Plant(planted, dir.File("out.bmp"), elsewhere.path);
        ASSERT_TRUE(Replace(dir.File("out.bmp"), {bytes}));
        ExpectUntouched(planted, target);
        EXPECT_TRUE(IsRegularWithOneName(dir.File("out.bmp"))) << "the link is still there";
        EXPECT_EQ(ReadBytes(dir.File("out.bmp")), bytes);
        if (planted.kind == Planted::Hard) {
            struct stat st;
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u) << "the target still shares its data with the output";
        }
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.bmp"});
    }
}

// Someone who learns how the new files are named can plant something under
// the names a caller will try next. Each is passed over untouched (never
// opened, so never truncated or written through) for a name not yet taken.
TEST(ReplaceFileWith, TheNewFileIsMadeExclusivelyPastPlantedNames) {
    ScratchDir dir, elsewhere;
    WriteBytes(dir.File("out.bmp"), kEarlier);
    Creations made(dir.path);
    ASSERT_TRUE(Replace(dir.File("out.bmp"), {Pattern(10, 11)}));
    const std::vector<std::string> first = made.Take();
    ASSERT_EQ(first.size(), 1u) << "one new file a call";
    // The name ends in the count of names tried so far: the next ones follow it.
    const std::string& name = first[0];
    const size_t dot = name.rfind('.'), before = name.rfind('.', dot - 1);
    ASSERT_TRUE(dot != std::string::npos && before != std::string::npos && before < dot) << name;
    const int next = std::stoi(name.substr(before + 1, dot - before - 1)) + 1;
    auto nameAt = [&](int n) { return TemporaryName(getpid(), unsigned(n)); };
    EXPECT_EQ(name, nameAt(next - 1));

    std::vector<std::string> targets, planted = {"out.bmp"};
    for (size_t i = 0; i < std::size(kPlanted); ++i) {
        planted.push_back(nameAt(next + int(i)));
        targets.push_back(Plant(kPlanted[i], dir.File(planted.back()), elsewhere.path));
    }
    made.Take();
    const Bytes bytes = Pattern(5000, 12);
    ASSERT_TRUE(Replace(dir.File("out.bmp"), {bytes}));
    EXPECT_EQ(made.Take(), std::vector<std::string>{nameAt(next + int(std::size(kPlanted)))});
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), bytes);
    EXPECT_TRUE(IsRegularWithOneName(dir.File("out.bmp")));
    for (size_t i = 0; i < std::size(kPlanted); ++i) {
        SCOPED_TRACE(kPlanted[i].name);
        ExpectUntouched(kPlanted[i], targets[i]);
    }
    EXPECT_EQ(Entries(dir.path), Sorted(planted));
}

// ---- failures --------------------------------------------------------------------

std::wstring g_output;
std::vector<Bytes> g_parts;

int ReplaceInChild() {
    std::vector<FilePart> list;
    for (const Bytes& part : g_parts) list.push_back({part.data(), part.size()});
    return ReplaceFileWith(g_output.c_str(), list.data(), int(list.size())) ? 1 : 0;
}

// A write that stops short (a full disk, as the file-size limit makes it):
// false, the earlier file byte for byte, and the new file gone.
TEST(ReplaceFileWith, AFailedWriteLeavesTheEarlierFileAndNoNewOne) {
    g_parts = {Pattern(54, 13), Pattern(100000, 14)};
    for (long long limit : {0LL, 1LL, 53LL, 54LL, 4096LL, 99999LL}) {
        for (bool earlier : {true, false}) {
            SCOPED_TRACE(std::to_string(limit) + (earlier ? " over an earlier file" : ""));
            ScratchDir dir;
            if (earlier) WriteBytes(dir.File("out.bmp"), kEarlier);
            const std::vector<std::string> before = Entries(dir.path);
            g_output = WideFromUtf8(dir.File("out.bmp").c_str());
            RunLimits limits;
            limits.fileSizeLimit = limit;
            EXPECT_EQ(RunInChild(ReplaceInChild, dir.path, limits).exitCode, 0) << "the call did not fail";
            EXPECT_EQ(Entries(dir.path), before);
            if (earlier) {
                EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
            }
        }
    }
}

// Content made while it is written: the producer's writes in order are the
// file; a producer that gives up after any number of writes leaves the
// earlier file and no new one.
struct Producer {
    std::vector<Bytes> parts;
    size_t giveUpAfter;  // parts written before it fails; parts.size() succeeds
    static bool Produce(void* user, HANDLE file) {
        const auto* p = static_cast<const Producer*>(user);
        for (size_t i = 0; i < p->parts.size(); ++i) {
            if (i == p->giveUpAfter) return false;
            if (!WriteFilePart(file, p->parts[i].data(), p->parts[i].size())) return false;
        }
        return true;
    }
};

TEST(ReplaceFileProducing, WritesWhatTheProducerWritesOrLeavesTheEarlierFile) {
    const std::vector<Bytes> parts = {Pattern(54, 21), Pattern(70000, 22), Pattern(3, 23)};
    Bytes whole;
    for (const Bytes& part : parts) whole.insert(whole.end(), part.begin(), part.end());
    for (size_t giveUpAfter : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
        SCOPED_TRACE("gives up after " + std::to_string(giveUpAfter) + " parts");
        ScratchDir dir;
        WriteBytes(dir.File("out.bmp"), kEarlier);
        Producer producer{parts, giveUpAfter};
        const std::wstring output = WideFromUtf8(dir.File("out.bmp").c_str());
        const bool done = giveUpAfter == parts.size();
        EXPECT_EQ(ReplaceFileProducing(output.c_str(), Producer::Produce, &producer), done);
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.bmp"});
        EXPECT_EQ(ReadBytes(dir.File("out.bmp")), done ? whole : kEarlier);
    }
}

TEST(ReplaceFileWith, AnOutputThatCannotBeReplacedIsLeftAsItWas) {
    {
        SCOPED_TRACE("the output is a folder");
        ScratchDir dir;
        ASSERT_EQ(mkdir(dir.File("out.bmp").c_str(), 0755), 0);
        WriteBytes(dir.File("out.bmp/inside"), kEarlier);
        EXPECT_FALSE(Replace(dir.File("out.bmp"), {Pattern(10, 15)}));
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.bmp"}) << "the new file was left";
        EXPECT_EQ(ReadBytes(dir.File("out.bmp/inside")), kEarlier);
    }
    {
        SCOPED_TRACE("the output's folder does not exist");
        ScratchDir dir;
        EXPECT_FALSE(Replace(dir.File("absent/out.bmp"), {Pattern(10, 16)}));
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{});
    }
}

// Permission bits do not bind root: there the call runs as "nobody", for
// whom the scratch folder is not writable either.
TEST(ReplaceFileWith, AFolderTheCallerMayNotWriteIsLeftAsItWas) {
    RunLimits limits;
    if (RunningAsRoot() && !(limits.asNobody = CanDropToNobody()))
        GTEST_SKIP() << "running as root without the right to switch user: permissions do not bind";
    ScratchDir dir;
    WriteBytes(dir.File("out.bmp"), kEarlier);
    chmod(dir.File("out.bmp").c_str(), 0644);
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    g_output = WideFromUtf8(dir.File("out.bmp").c_str());
    g_parts = {Pattern(10, 17)};
    EXPECT_EQ(RunInChild(ReplaceInChild, dir.path, limits).exitCode, 0) << "the call did not fail";
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
}

// ---- threads ---------------------------------------------------------------------

// Threads started together, each replacing its own output and one they all
// share, again and again: every call makes a new file no other call made,
// each output ends whole as one caller's bytes, and nothing is left over.
TEST(ReplaceFileWith, CallersOnThreadsGetDistinctNewFiles) {
    const int kThreads = 8, kRounds = 25;
    ScratchDir dir;
    Creations made(dir.path);
    std::vector<Bytes> contents;
    for (int t = 0; t < kThreads; ++t) contents.push_back(Pattern(size_t(20000 + 97 * t), uint8_t(20 + t)));
    std::atomic<int> waiting{kThreads}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (--waiting; waiting > 0;) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                if (!Replace(dir.File("own-" + std::to_string(t)), {contents[size_t(t)]})) ++failed;
                if (!Replace(dir.File("shared"), {contents[size_t(t)]})) ++failed;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    std::vector<std::string> outputs = {"shared"};
    for (int t = 0; t < kThreads; ++t) {
        outputs.push_back("own-" + std::to_string(t));
        EXPECT_EQ(ReadBytes(dir.File(outputs.back())), contents[size_t(t)]);
    }
    EXPECT_EQ(std::count(contents.begin(), contents.end(), ReadBytes(dir.File("shared"))), 1)
        << "the shared output is no caller's bytes";
    EXPECT_EQ(Entries(dir.path), Sorted(outputs)) << "a new file was left behind";
    // A name made twice means two calls took the same one, the later after
    // the earlier had renamed it away: exclusivity alone cannot see that.
    const std::vector<std::string> created = made.Take();
    EXPECT_EQ(created.size(), size_t(2 * kThreads * kRounds)) << "not one new file a call";
    EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), created.size())
        << "two calls used the same new file";
}

// ---- the two ways of making the new file ------------------------------------------

// Whether the folder's file system makes files without a name (O_TMPFILE).
bool MakesUnnamedFiles(const std::string& dir) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Where the file system has unnamed files, a new output is made in one step
// under its own name: no temporary name ever appears in the folder. Where
// the output exists, its replacement still takes one temporary name.
TEST(ReplaceFileWith, ANewOutputTakesNoTemporaryName) {
    ScratchDir dir;
    if (!MakesUnnamedFiles(dir.path)) GTEST_SKIP() << "this file system makes no unnamed files";
    Creations made(dir.path);
    const Bytes first = Pattern(7000, 30), second = Pattern(300, 31);
    ASSERT_TRUE(Replace(dir.File("out.bmp"), {first}));
    EXPECT_EQ(made.Take(), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), first);
    EXPECT_TRUE(IsRegularWithOneName(dir.File("out.bmp")));
    ASSERT_TRUE(Replace(dir.File("out.bmp"), {second}));
    const std::vector<std::string> again = made.Take();
    ASSERT_EQ(again.size(), 1u);
    const std::string start = ".kestrane." + ThisHostPart() + "." + std::to_string(getpid()) + ".";
    EXPECT_EQ(again[0].compare(0, start.size(), start), 0) << again[0];
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), second);
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.bmp"});
}

Refused g_refused;

int ReplaceWithCallRefused() {
    if (!RefuseInThisProcess(g_refused)) return 2;
    return ReplaceInChild();
}

// Without unnamed files, or without the link that names one, the output is
// replaced all the same, through a temporary name that is gone at the end:
// over an earlier file, over a link planted at its name, and with none there.
TEST(ReplaceFileWith, WithoutUnnamedFilesTheNamedWayReplacesAlike) {
#ifndef __x86_64__
    GTEST_SKIP() << "the refusing filter knows only x86-64's calls";
#endif
    const struct {
        const char* name;
        Refused refused;
    } ways[] = {{"no unnamed files", RefuseUnnamedFiles}, {"no link to name them", RefuseLinks}};
    g_parts = {Pattern(54, 32), Pattern(9000, 33)};
    Bytes whole = g_parts[0];
    whole.insert(whole.end(), g_parts[1].begin(), g_parts[1].end());
    for (const auto& way : ways) {
        for (int earlier = 0; earlier < 3; ++earlier) {
            SCOPED_TRACE(std::string(way.name) + (earlier == 1 ? ", over a file" : earlier == 2 ? ", over a link" : ""));
            ScratchDir dir, elsewhere;
            if (earlier == 1) WriteBytes(dir.File("out.bmp"), kEarlier);
            const std::string target = earlier == 2 ? Plant(kPlanted[0], dir.File("out.bmp"), elsewhere.path) : "";
            Creations made(dir.path);
            g_output = WideFromUtf8(dir.File("out.bmp").c_str());
            g_refused = way.refused;
            EXPECT_EQ(RunInChild(ReplaceWithCallRefused, dir.path).exitCode, 1) << "the call failed";
            EXPECT_EQ(ReadBytes(dir.File("out.bmp")), whole);
            EXPECT_TRUE(IsRegularWithOneName(dir.File("out.bmp")));
            EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.bmp"}) << "a new file was left";
            const std::vector<std::string> created = made.Take();
            ASSERT_EQ(created.size(), 1u);
            const std::string start = ".kestrane." + ThisHostPart() + ".";
            EXPECT_EQ(created[0].compare(0, start.size(), start), 0) << "not made under a temporary name";
            if (earlier == 2) ExpectUntouched(kPlanted[0], target);
        }
    }
}

}  // namespace

// ---- temporaries that ended runs left ------------------------------------------

// The host's name stands in a file name only as letters, digits and '-',
// at most 32, with a hash of the whole name (32-bit FNV-1a, worked out
// apart from the product) after any name that had to change.
TEST(TemporaryHostPart, KeepsOnlyLettersDigitsAndDashesWithinItsLength) {
    const struct {
        const char* host;
        const char* part;
    } cases[] = {
        {"vm", "vm"},
        {"Build-Box-7", "Build-Box-7"},
        {"box.example.org", "box-example-org-fb97eea2"},
        {"a.b", "a-b-108bf50c"},
        {"a_b", "a-b-1ba46871"},
        {"../x", "---x-5c237dda"},
        {"h\xc3\xa9", "h---cca64ccf"},
        {"", "-811c9dc5"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-eb83bc4d"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const std::wstring part = TemporaryHostPart(c.host);
        EXPECT_EQ(std::string(part.begin(), part.end()), c.part);
    }
}

// What one child sees: the folder it writes, the one beside it, and
// whether it asks for the removal first.
std::string g_sweptFolder;
bool g_askRemoval;

int ReplaceAfterAskingForRemoval() {
    if (g_askRemoval) RemoveTemporariesOfEndedRuns();
    const std::wstring output = WideFromUtf8((g_sweptFolder + "/out.bmp").c_str());
    const Bytes bytes = Pattern(100, 40);
    const FilePart part = {bytes.data(), bytes.size()};
    return ReplaceFileWith(output.c_str(), &part, 1) ? 1 : 0;
}

enum LeftKind { PlantFile, PlantSymbolicLink, PlantDanglingLink, PlantFolder, PlantFifo, PlantOthersFile };

void PlantEntry(LeftKind kind, const std::string& path, const std::string& elsewhere) {
    switch (kind) {
    case PlantFile: WriteBytes(path, kEarlier); break;
    case PlantSymbolicLink:
        WriteBytes(elsewhere + "/target", kTarget);
        ASSERT_EQ(symlink((elsewhere + "/target").c_str(), path.c_str()), 0);
        break;
    case PlantDanglingLink: ASSERT_EQ(symlink((elsewhere + "/none").c_str(), path.c_str()), 0); break;
    case PlantFolder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case PlantFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case PlantOthersFile:
        WriteBytes(path, kEarlier);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        break;
    }
}

// A run that asks removes, from the folder it writes, exactly the regular
// files of its own that are named as this host's temporaries of a process
// that has ended; everything else stays: a process that runs (this one,
// the child itself), another host, a name off the pattern by one
// character, a link (whose target stays too), a folder, a FIFO, another
// user's file, a folder it does not write. A run that does not ask (a
// viewer's) removes nothing.
TEST(TemporariesOfEndedRuns, OnlyTheOwnRegularFilesOfEndedProcessesOfThisHostAreRemoved) {
    const long ended = EndedProcess(), alive = long(getpid());
    const std::string host = ThisHostPart(), dead = std::to_string(ended);
    const struct {
        std::string name;
        LeftKind kind;
        bool removed;
    } cases[] = {
        {TemporaryName(ended, 0), PlantFile, true},
        {TemporaryName(ended, 4294967295u), PlantFile, true},
        {TemporaryName(alive, 0), PlantFile, false},
        {TemporaryName(1, 0), PlantFile, false},
        {TemporaryName(ended, 1, "other-host"), PlantFile, false},
        {TemporaryName(ended, 2, host + "x"), PlantFile, false},
        {TemporaryName(ended, 3, host.substr(0, host.size() - 1)), PlantFile, false},
        {TemporaryName(ended, 5) + ".bmp", PlantFile, false},
        {"x" + TemporaryName(ended, 5), PlantFile, false},
        {".kestrane." + host + ".0" + dead + ".6.tmp", PlantFile, false},
        {".kestrane." + host + "." + dead + ".06.tmp", PlantFile, false},
        {".kestrane." + host + "." + dead + ".tmp", PlantFile, false},
        {".kestrane." + host + "." + dead + ".7.TMP", PlantFile, false},
        {".kestrane." + host + "." + dead + ".42949672960.tmp", PlantFile, false},
        {".kestrane." + host + ".0.8.tmp", PlantFile, false},
        {".kestrane-" + dead + "-9.tmp", PlantFile, false},
        {TemporaryName(ended, 10), PlantSymbolicLink, false},
        {TemporaryName(ended, 11), PlantDanglingLink, false},
        {TemporaryName(ended, 12), PlantFolder, false},
        {TemporaryName(ended, 13), PlantFifo, false},
        {TemporaryName(ended, 14), PlantOthersFile, false},
    };
    for (const bool ask : {true, false}) {
        SCOPED_TRACE(ask ? "asked" : "not asked");
        ScratchDir dir, elsewhere;
        std::vector<std::string> kept = {"beside", "out.bmp"};
        for (const auto& c : cases) {
            if (c.kind == PlantOthersFile && !RunningAsRoot()) continue;
            PlantEntry(c.kind, dir.File(c.name), elsewhere.path);
            if (!ask || !c.removed) kept.push_back(c.name);
        }
        ASSERT_EQ(mkdir(dir.File("beside").c_str(), 0755), 0);
        WriteBytes(dir.File("beside/" + TemporaryName(ended, 0)), kEarlier);
        g_sweptFolder = dir.path;
        g_askRemoval = ask;
        ASSERT_EQ(RunInChild(ReplaceAfterAskingForRemoval, dir.path).exitCode, 1);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(Entries(dir.path), kept);
        EXPECT_EQ(Entries(dir.File("beside")), std::vector<std::string>{TemporaryName(ended, 0)});
        EXPECT_EQ(ReadBytes(elsewhere.File("target")), kTarget);
    }
}
