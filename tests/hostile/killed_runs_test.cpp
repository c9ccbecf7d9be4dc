// Runs killed between the making of a temporary and its rename, on both
// routes (files without a name, and named temporaries where the system has
// none), and the later run that removes what they left: never a temporary
// of another host nor one of a process that runs, never anything in a
// viewer's folder. Through the real kestrane-convert and kestrane-encode.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/hostile/hostile_support.h"
#include "tests/model/texture_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 7, 255};
const int kTextures = 16;
const int kRounds = 10;

bool IsTemporary(const std::string& name) { return name.compare(0, 10, ".kestrane.") == 0; }

std::vector<std::string> TemporariesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : FolderEntries(dir))
        if (IsTemporary(name)) found.push_back(name);
    return found;
}

// Waits until `count` temporaries have been made in the watched folder
// (linked or created there); false when the run ends first.
bool AwaitTemporaries(int watch, int count) {
    int made = 0;
    while (made < count) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) return false;
        alignas(inotify_event) char buffer[8192];
        const ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_CREATE) && e->len > 0 && IsTemporary(e->name)) ++made;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return true;
}

struct Batch {
    ScratchDir source, out;
    std::vector<std::string> args;
    std::vector<Bytes> complete;  // each output as a run to its end writes it

    Batch() {
        args = {ConverterPath(), "-q", "-j", "8", "-o", out.path};
        for (int i = 0; i < kTextures; ++i) {
            const std::string name = "t" + std::to_string(i) + ".pvr";
            WriteBytes(source.File(name), TextureBytes(1, 9, 512, 256, Filler(2 * 512 * 256, uint32_t(i))));
            args.push_back(source.File(name));
        }
        EXPECT_EQ(RunProgram(args, out.path).exitCode, 0);
        for (int i = 0; i < kTextures; ++i) complete.push_back(ReadBytes(Output(i)));
    }
    std::string Output(int i) const { return out.File("t" + std::to_string(i) + ".bmp"); }
    void ResetOutputs() const {
        for (int i = 0; i < kTextures; ++i) WriteBytes(Output(i), kEarlier);
    }
    void ExpectOutputsWhole() const {
        for (int i = 0; i < kTextures; ++i) {
            const Bytes now = ReadBytes(Output(i));
            EXPECT_TRUE(now == kEarlier || now == complete[size_t(i)]) << Output(i) << " is neither file whole";
        }
    }
};

// The batch in a child, on the named route when `named`; killed once it has
// made `temporaries` of them. Returns the child's number.
pid_t RunKilled(const Batch& batch, bool named, int temporaries) {
    const int watch = inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, batch.out.path.c_str(), IN_CREATE), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (named && !RefuseInThisProcess(RefuseUnnamedFiles)) _exit(125);
        std::vector<char*> argv;
        for (const std::string& a : batch.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        alarm(60);
        execv(argv[0], argv.data());
        _exit(127);
    }
    AwaitTemporaries(watch, temporaries);
    kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    close(watch);
    return pid;
}

// SIGKILL at -j 8 over outputs that exist, ten rounds on each route, each
// killed after a different number of temporaries made: every output is
// always one file or the other whole, and every temporary left is the
// killed run's own. A later run, to its end, leaves none of them; a
// temporary of another host, and one of a process that runs (this test),
// stay, as does one planted for a process that has ended in a folder the
// later run does not write.
TEST(KilledRuns, ALaterRunRemovesWhatTheyLeftAndNothingElse) {
#ifndef __x86_64__
    GTEST_SKIP() << "the refusing filter knows only x86-64's calls";
#endif
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "files without a name");
        Batch batch;
        ScratchDir unwritten;
        const std::string other = TemporaryName(EndedProcess(), 0, "other-host"), alive = TemporaryName(getpid(), 0);
        WriteBytes(batch.out.File(other), kEarlier);
        WriteBytes(batch.out.File(alive), kEarlier);
        int left = 0;
        std::vector<std::string> killed;  // the start of each killed run's names
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            batch.ResetOutputs();
            const pid_t pid = RunKilled(batch, named, 1 + round % 8);
            const std::string own = TemporaryName(pid, 0);
            killed.push_back(own.substr(0, own.size() - 5));  // without "0.tmp"
            batch.ExpectOutputsWhole();
            for (const std::string& name : TemporariesIn(batch.out.path)) {
                if (name == other || name == alive) continue;
                const bool ours = std::any_of(killed.begin(), killed.end(),
                                              [&](const std::string& start) { return name.compare(0, start.size(), start) == 0; });
                EXPECT_TRUE(ours) << name << " is no killed run's";
                left += name.compare(0, killed.back().size(), killed.back()) == 0;
            }
        }
        const std::string ended = TemporaryName(EndedProcess(), 0);
        WriteBytes(batch.out.File(ended), kEarlier);
        WriteBytes(unwritten.File(ended), kEarlier);
        ASSERT_EQ(RunProgram(batch.args, batch.out.path).exitCode, 0);
        std::vector<std::string> expected = {other, alive};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(TemporariesIn(batch.out.path), expected);
        EXPECT_EQ(FolderEntries(unwritten.path), std::vector<std::string>{ended});
        for (int i = 0; i < kTextures; ++i) EXPECT_EQ(ReadBytes(batch.Output(i)), batch.complete[size_t(i)]);
        RecordProperty(named ? "left_by_kills_named" : "left_by_kills_unnamed", left);
    }
}

// kestrane-encode removes them too, from the folder of the texture it
// writes; the viewer, which touches nothing but its "out.bmp", does not.
TEST(KilledRuns, KestraneEncodeRemovesThemAndTheViewerDoesNot) {
    ScratchDir dir, pictures;
    const std::string ended = TemporaryName(EndedProcess(), 0), other = TemporaryName(EndedProcess(), 1, "other-host");
    WriteBytes(dir.File(ended), kEarlier);
    WriteBytes(dir.File(other), kEarlier);
    WriteBytes(pictures.File("t.pvr"), TextureBytes(1, 9, 8, 8, Filler(128, 7)));
    ASSERT_EQ(RunProgram({ConverterPath(), pictures.File("t.pvr"), pictures.File("p.png")}, pictures.path).exitCode, 0);
    ASSERT_EQ(ViewerConversion(dir.path, pictures.File("t.pvr")).exitCode, 0);
    std::vector<std::string> both = {ended, other};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(TemporariesIn(dir.path), both);
    const ProcessResult run = RunProgram({KESTRANE_ENCODE_PATH, pictures.File("p.png"), dir.File("p.pvr")}, dir.path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TemporariesIn(dir.path), std::vector<std::string>{other});
}

}  // namespace
