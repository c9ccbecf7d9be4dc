// The output is replaced, never written through, where it takes a process
// to show it (ReplaceFileWith's own promise within one process is checked in
// tests/replace_file_test.cpp): links named as the output of each program's
// route, processes ended in the middle of the write, readers and other
// converters at work in the same folder, sizes that no bitmap may take, and
// the viewers' turn with "out.bmp". Through the real kestrane-convert and, in
// a child, the viewer's ConvertTexture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer.h"
#include "tests/hostile/hostile_support.h"
#include "tests/model/texture_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 7, 255};
const Bytes kTarget = {'t', 'a', 'r', 'g', 'e', 't', 0, 1, 2, 3};

Bytes Twiddled(int side, uint32_t seed) {
    TextureSource s;
    s.pixelFormat = 1;
    s.dataFormat = 1;
    s.width = s.height = side;
    const Bytes r = Filler(size_t(2 * side * side), seed);
    for (int i = 0; i < side * side; ++i) s.texels.push_back(uint16_t(r[2 * size_t(i)] | r[2 * size_t(i) + 1] << 8));
    return EncodeTexture(s);
}

// A linear 5-6-5 texture of `width` by `height`: its bitmap is 3 bytes a
// pixel, written in one long write.
Bytes Linear(int width, int height, uint32_t seed) {
    std::vector<uint8_t> data = Filler(size_t(2) * size_t(width) * size_t(height), seed);
    return TextureBytes(1, 9, width, height, data);
}

// What a conversion of `texture` gives when nothing stands in its way.
Bytes CleanConversion(const Bytes& texture, bool keyed = true) {
    ScratchDir dir;
    WriteBytes(dir.File("t.pvr"), texture);
    std::vector<std::string> args = {ConverterPath(), dir.File("t.pvr")};
    if (!keyed) args.insert(args.begin() + 1, "--opaque");
    const ProcessResult run = RunProgram(args, dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(dir.File("out.bmp"));
}

bool IsRegularWithOneName(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

std::string TemporaryOf(pid_t pid, int n) { return TemporaryName(pid, unsigned(n)); }

std::vector<std::string> With(std::vector<std::string> names, const std::string& name) {
    names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the folder's file system makes files without a name (O_TMPFILE):
// there the new file has none until it is whole, and a process ended before
// that leaves nothing behind; elsewhere it leaves its named temporary file.
bool MakesUnnamedFiles(const std::string& dir) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// What a process ended inside its write leaves in the folder.
std::vector<std::string> LeftAfterAnEndedWrite(const std::string& dir, const std::vector<std::string>& before,
                                               pid_t pid) {
    return MakesUnnamedFiles(dir) ? before : With(before, TemporaryOf(pid, 0));
}


// ---- links named as the output -------------------------------------------------

enum LinkKind { Symbolic, Dangling, Hard };
const char* const kLinkNames[] = {"symbolic link", "dangling link", "hard link"};

// Puts a link of `kind` at `path`; the file it leads to lies in `elsewhere`.
// Returns the path that must stay as it was (or stay absent).
std::string PlantLink(LinkKind kind, const std::string& path, const std::string& elsewhere) {
    static int count = 0;
    const std::string target = elsewhere + "/target-" + std::to_string(++count);
    if (kind != Dangling) WriteBytes(target, kTarget);
    const int made = kind == Hard ? link(target.c_str(), path.c_str()) : symlink(target.c_str(), path.c_str());
    EXPECT_EQ(made, 0) << path;
    return target;
}

void ExpectTargetUntouched(LinkKind kind, const std::string& target) {
    if (kind == Dangling) {
        EXPECT_FALSE(PathExists(target)) << "the dangling link's target was created";
        return;
    }
    EXPECT_EQ(ReadBytes(target), kTarget) << "written through the link";
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << "the target still shares its data with the output";
}

struct OutputRoute {
    const char* name;
    // Runs a conversion of `source` whose output is `output` (in `dir`).
    bool (*run)(const std::string& dir, const std::string& source, std::string* output);
};

const OutputRoute kRoutes[] = {
    {"viewer out.bmp",
     [](const std::string& dir, const std::string& source, std::string* output) {
         *output = dir + "/out.bmp";
         return ViewerConversion(dir, source).exitCode == 0;
     }},
    {"kestrane-convert out.bmp",
     [](const std::string& dir, const std::string& source, std::string* output) {
         *output = dir + "/out.bmp";
         return RunProgram({ConverterPath(), source}, dir).exitCode == 0;
     }},
    {"kestrane-convert named output",
     [](const std::string& dir, const std::string& source, std::string* output) {
         *output = dir + "/picture.bmp";
         return RunProgram({ConverterPath(), source, "picture.bmp"}, dir).exitCode == 0;
     }},
    {"kestrane-convert -o",
     [](const std::string& dir, const std::string& source, std::string* output) {
         *output = dir + "/t.bmp";
         return RunProgram({ConverterPath(), "-o", dir, source}, "/").exitCode == 0;
     }},
};

TEST(OutputReplaced, LinkNamedAsTheOutputIsReplacedNotFollowed) {
    const Bytes texture = Twiddled(16, 1);
    const Bytes want = CleanConversion(texture);
    ASSERT_FALSE(want.empty());
    for (const OutputRoute& route : kRoutes)
        for (LinkKind kind : {Symbolic, Dangling, Hard}) {
            SCOPED_TRACE(std::string(route.name) + ", " + kLinkNames[kind]);
            ScratchDir dir, elsewhere;
            WriteBytes(elsewhere.File("t.pvr"), texture);
            std::string output;
            route.run(dir.path, elsewhere.File("t.pvr"), &output);  // learns the output's name
            ASSERT_EQ(unlink(output.c_str()), 0);
            const std::string target = PlantLink(kind, output, elsewhere.path);
            const std::vector<std::string> before = FolderEntries(dir.path);
            EXPECT_TRUE(route.run(dir.path, elsewhere.File("t.pvr"), &output));
            ExpectTargetUntouched(kind, target);
            EXPECT_TRUE(IsRegularWithOneName(output)) << "the link is still there";
            EXPECT_EQ(ReadBytes(output), want);
            EXPECT_EQ(FolderEntries(dir.path), before);
        }
}

// ---- processes ended in the middle of the write ---------------------------------

// The kernel ends the process (SIGXFSZ at its default) inside the write that
// crosses the limit: in each header, at the start of the rows and among
// them. The earlier out.bmp stays byte for byte; the only thing left, where
// the new file has a name while it is written, is that file.
TEST(OutputReplaced, ProcessEndedInsideTheWriteLeavesTheEarlierBitmap) {
    const Bytes texture = Linear(1000, 700, 3);  // 2,100,054 bytes out
    for (long long limit : {0LL, 10LL, 14LL, 40LL, 54LL, 1000LL, 1500000LL}) {
        for (bool viewer : {false, true}) {
            SCOPED_TRACE(std::to_string(limit) + (viewer ? " viewer" : " kestrane-convert"));
            ScratchDir dir;
            WriteBytes(dir.File("t.pvr"), texture);
            WriteBytes(dir.File("out.bmp"), kEarlier);
            const std::vector<std::string> before = FolderEntries(dir.path);
            RunLimits limits;
            limits.fileSizeLimit = limit;
            limits.killAtFileSizeLimit = true;
            int signalled = 0;
            pid_t pid = -1;
            if (viewer) {
                const ProcessResult run = ViewerConversion(dir.path, dir.File("t.pvr"), limits);
                signalled = run.signal, pid = run.pid;
            } else {
                const ProcessResult run = RunProgram({ConverterPath(), dir.File("t.pvr")}, dir.path, limits);
                signalled = run.signal, pid = run.pid;
            }
            EXPECT_EQ(signalled, SIGXFSZ);
            EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
            EXPECT_EQ(FolderEntries(dir.path), LeftAfterAnEndedWrite(dir.path, before, pid));
            if (MakesUnnamedFiles(dir.path)) continue;
            struct stat st;
            ASSERT_EQ(stat(dir.File(TemporaryOf(pid, 0)).c_str(), &st), 0);
            EXPECT_EQ(st.st_size, limit);
        }
    }
}

// Waits up to 60 s for an inotify event in `fd`; false on none.
bool NextEvents(int fd, std::vector<std::string>* created, int* modified) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return false;
    alignas(inotify_event) char buffer[8192];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((e->mask & IN_CREATE) && e->len > 0) created->push_back(e->name);
        if (e->mask & IN_MODIFY) ++*modified;
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    return n > 0;
}

// SIGKILL while the rows of a 48 MiB bitmap are being written: the moment is
// taken from the folder's own events (the new file made, its first header
// written), so the kill lands inside the long write or its flush. --sync
// keeps the flush before the rename, without which the page cache takes the
// rows too fast for the kill to land before the rename; the replacement is
// the same either way.
TEST(OutputReplaced, SigkillDuringALargeWriteLeavesTheEarlierBitmap) {
    const Bytes texture = Linear(4096, 4096, 4);
    const Bytes complete = CleanConversion(texture);
    ASSERT_EQ(complete.size(), 54u + 3u * 4096 * 4096);
    int landedInside = 0, partial = 0;
    for (int attempt = 0; attempt < 5 && landedInside < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ScratchDir dir, source;
        WriteBytes(source.File("t.pvr"), texture);
        WriteBytes(dir.File("out.bmp"), kEarlier);
        const std::vector<std::string> before = FolderEntries(dir.path);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE | IN_MODIFY), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            alarm(60);
            execl(ConverterPath().c_str(), ConverterPath().c_str(), "--sync", source.File("t.pvr").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::vector<std::string> created;
        int modified = 0;
        while (modified < 1 && NextEvents(watch, &created, &modified)) {
        }
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(watch);
        const bool unnamed = MakesUnnamedFiles(dir.path);
        ASSERT_EQ(created, unnamed ? std::vector<std::string>{} : std::vector<std::string>{TemporaryOf(pid, 0)});
        const Bytes now = ReadBytes(dir.File("out.bmp"));
        if (now == complete) {
            // The kill came after the rename: then nothing may be left over.
            EXPECT_EQ(FolderEntries(dir.path), before);
            continue;
        }
        EXPECT_EQ(now, kEarlier) << "out.bmp is neither the earlier file nor the whole new one";
        EXPECT_EQ(FolderEntries(dir.path), LeftAfterAnEndedWrite(dir.path, before, pid));
        ++landedInside;
        struct stat st;
        if (unnamed) continue;  // how far it got is not to be seen
        ASSERT_EQ(stat(dir.File(TemporaryOf(pid, 0)).c_str(), &st), 0);
        if (size_t(st.st_size) < complete.size()) ++partial;
    }
    EXPECT_GT(landedInside, 0) << "no kill landed before the rename";
    RecordProperty("kills_inside_a_partial_write", partial);
}

// A reader that opens out.bmp again and again while a 48 MiB bitmap replaces
// it finds the earlier file or the whole new one, never a part.
TEST(OutputReplaced, ReaderNeverSeesAPartialBitmap) {
    const Bytes texture = Linear(4096, 4096, 5);
    const Bytes complete = CleanConversion(texture);
    ScratchDir dir;
    WriteBytes(dir.File("t.pvr"), texture);
    WriteBytes(dir.File("out.bmp"), kEarlier);
    std::atomic<bool> done{false};
    int reads = 0, earlier = 0, whole = 0;
    std::thread reader([&] {
        while (!done) {
            const Bytes seen = ReadBytes(dir.File("out.bmp"));
            ++reads;
            if (seen == kEarlier) ++earlier;
            else if (seen == complete) ++whole;
        }
    });
    const ProcessResult run = RunProgram({ConverterPath(), dir.File("t.pvr")}, dir.path);
    done = true;
    reader.join();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(earlier + whole, reads) << reads - earlier - whole << " partial or mixed reads";
    EXPECT_GT(earlier, 0) << "the reader did not run while the conversion did";
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), complete);
}

// ---- several converters in one folder --------------------------------------------

// Eight kestrane-convert runs started together, each with its own texture,
// all into out.bmp of one folder: each succeeds, the last rename wins whole,
// and no new file is left behind.
TEST(OutputReplaced, ConvertersStartedTogetherDoNotMixTheirOutputs) {
    const int kRuns = 8;
    ScratchDir dir, sources;
    std::vector<Bytes> wanted;
    for (int i = 0; i < kRuns; ++i) {
        const Bytes texture = Linear(600 + 2 * i, 500, uint32_t(10 + i));
        WriteBytes(sources.File(std::to_string(i) + ".pvr"), texture);
        wanted.push_back(CleanConversion(texture));
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<int> status(kRuns, -1);
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back([&, i] {
                status[size_t(i)] = RunProgram({ConverterPath(), sources.File(std::to_string(i) + ".pvr")}, dir.path).exitCode;
            });
        for (std::thread& t : runs) t.join();
        EXPECT_EQ(status, std::vector<int>(kRuns, 0));
        const Bytes out = ReadBytes(dir.File("out.bmp"));
        EXPECT_EQ(std::count(wanted.begin(), wanted.end(), out), 1) << "out.bmp is none of the bitmaps";
        EXPECT_EQ(FolderEntries(dir.path), std::vector<std::string>{"out.bmp"});
    }
}

// ---- sizes -------------------------------------------------------------------------

TEST(OutputReplaced, SizesBeyondTheLimitsLeaveTheEarlierBitmap) {
    // The rows' bytes: 3 or 1 a pixel, each row padded to a multiple of 4.
    const struct { const char* name; Bytes header; const char* holds; } tooLarge[] = {
        {"16-byte header asking for a 4 GiB file", EncodeHeader(1, 0, 21846, 65532),
         "21846 x 65532 at 24 bits a pixel holds 4.00 GiB"},  // 65540 x 65532 = 4 GiB - 16
        {"8-bit rows one row past 256 MiB", EncodeHeader(6, 9, 16384, 16385),
         "16384 x 16385 at 8 bits a pixel holds 256.02 MiB"},  // 256 MiB + 16 KiB
        {"undecoded rows 8 KiB past 256 MiB", EncodeHeader(1, 10, 4096, 21846),
         "4096 x 21846 at 24 bits a pixel holds 256.01 MiB"},
    };
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteBytes(dir.File("t.pvr"), c.header);
        WriteBytes(dir.File("out.bmp"), kEarlier);
        const std::vector<std::string> before = FolderEntries(dir.path);
        const ProcessResult run = RunProgram({ConverterPath(), dir.File("t.pvr")}, dir.path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "kestrane-convert: " + dir.File("t.pvr") + ": too large: a bitmap of " + c.holds +
                               " of pixels; at most 256 MiB is written\n");
        EXPECT_EQ(ViewerConversion(dir.path, dir.File("t.pvr")).exitCode, 1);
        EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
        EXPECT_EQ(FolderEntries(dir.path), before);
    }
}

TEST(OutputReplaced, ExactlyTheLimitConverts) {
    ScratchDir dir;
    WriteBytes(dir.File("t.pvr"), EncodeHeader(6, 9, 16384, 16384));  // 8-bit rows: 256 MiB
    WriteBytes(dir.File("out.bmp"), kEarlier);
    for (bool viewer : {false, true}) {
        SCOPED_TRACE(viewer ? "viewer" : "kestrane-convert");
        ASSERT_EQ(unlink(dir.File("out.bmp").c_str()), 0);
        const int status = viewer ? ViewerConversion(dir.path, dir.File("t.pvr")).exitCode
                                  : RunProgram({ConverterPath(), dir.File("t.pvr")}, dir.path).exitCode;
        EXPECT_EQ(status, 0);
        const Bytes out = ReadBytes(dir.File("out.bmp"));
        ASSERT_EQ(out.size(), 54u + (1u << 28));
        EXPECT_EQ(U32At(out, 2), 54u + (1u << 28));
        EXPECT_EQ(U32At(out, 34), 1u << 28);
        EXPECT_EQ(std::count(out.begin() + 54, out.end(), 0), std::ptrdiff_t{1} << 28);
    }
}

// ---- the viewers' turn ----------------------------------------------------------------

// A child that takes the folder's turn, says so and keeps it until told to
// give it back; it ends when the parent's end of the pipe closes (or when
// it is killed).
struct TurnHolder {
    explicit TurnHolder(const std::string& dir) {
        int ready[2], release[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release), 0);
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(release[1]);
            alarm(60);
            if (chdir(dir.c_str()) != 0) _exit(126);
            HANDLE turn = TakeOutputTurn(kOutputTurnWaitMs);
            const char got = turn != nullptr ? 1 : 0;
            char order = 0;
            if (write(ready[1], &got, 1) != 1) _exit(126);
            if (read(release[0], &order, 1) == 1) EndOutputTurn(turn);
            while (read(release[0], &order, 1) == 1) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        toChild = release[1];
        char got = 0;
        EXPECT_EQ(read(ready[0], &got, 1), 1);
        EXPECT_EQ(got, 1) << "the child could not take its turn";
        close(ready[0]);
    }
    void Release() { EXPECT_EQ(write(toChild, "r", 1), 1); }
    ~TurnHolder() {
        close(toChild);
        waitpid(pid, nullptr, 0);
    }
    TurnHolder(const TurnHolder&) = delete;
    TurnHolder& operator=(const TurnHolder&) = delete;
    pid_t pid = -1;
    int toChild = -1;
};

TEST(OutputTurn, OneProcessAtATimeInAFolder) {
    ScratchDir dir, other;
    InDirectory here(dir.path);
    TurnHolder holder(dir.path);
    // Taken elsewhere: this folder's turn does not come, and a turn that
    // does not come costs nothing to give back.
    EXPECT_EQ(TakeOutputTurn(50), nullptr);
    {
        InDirectory there(other.path);
        HANDLE elsewhere = TakeOutputTurn(0);
        EXPECT_NE(elsewhere, nullptr) << "another folder's turn is independent";
        if (elsewhere) EndOutputTurn(elsewhere);
    }
    holder.Release();
    HANDLE mine = TakeOutputTurn(kOutputTurnWaitMs);
    ASSERT_NE(mine, nullptr);
    // Now the other way round: while this process holds it, a child waits.
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        const char got = TakeOutputTurn(50) != nullptr ? 1 : 0;
        _exit(got);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child had a turn that was taken";
    EndOutputTurn(mine);
}

TEST(OutputTurn, AKilledHolderGivesItUp) {
    ScratchDir dir;
    InDirectory here(dir.path);
    TurnHolder holder(dir.path);
    EXPECT_EQ(TakeOutputTurn(0), nullptr);
    kill(holder.pid, SIGKILL);
    HANDLE mine = TakeOutputTurn(kOutputTurnWaitMs);
    EXPECT_NE(mine, nullptr);
    if (mine) EndOutputTurn(mine);
}

}  // namespace
