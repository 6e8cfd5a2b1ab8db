#include "judge/Sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ReadFile.h"
#include "support/TempDir.h"

namespace kelvara::judge {
namespace {

class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!Sandbox::Check(why)) GTEST_FAIL() << why;
    }

    // A run of Python `code`, its output in the work folder's `output`.
    SandboxJob Python(const std::string& code) const {
        SandboxJob job;
        job.command = {"/usr/bin/python3", "-c", code};
        job.output = work.File("output");
        job.errors = work.File("errors");
        job.limits.memoryBytes = std::int64_t{512} << 20;
        return job;
    }

    test::TempDir work;
};

// The command is not the namespace's first process: its own signals act on it, and its
// exit code and a signal are never folded into one number.
TEST_F(SandboxTest, AnExitCodeAndASignalArriveApart) {
    struct Case {
        const char* name;
        const char* code;
        SandboxResult::End end;
        int value;  // the exit code or the signal
    };
    const Case cases[] = {
        {"exit 0", "pass", SandboxResult::End::Exited, 0},
        {"exit 152, which 128 + SIGXCPU would read as", "import os; os._exit(152)",
         SandboxResult::End::Exited, 152},
        {"exit 255", "import os; os._exit(255)", SandboxResult::End::Exited, 255},
        {"its own SIGSEGV", "import os, signal; os.kill(os.getpid(), signal.SIGSEGV)",
         SandboxResult::End::Signalled, SIGSEGV},
        {"its own SIGKILL", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)",
         SandboxResult::End::Signalled, SIGKILL},
        {"abort()", "import os; os.abort()", SandboxResult::End::Signalled, SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxJob job = Python(c.code);
        job.limits.fileBytes = 4096;
        const SandboxResult result = Sandbox::Run(job);
        ASSERT_EQ(result.end, c.end) << result.error << test::ReadFile(job.errors);
        EXPECT_EQ(c.end == SandboxResult::End::Exited ? result.exitCode : result.signal, c.value);
    }
}

// Output of exactly the file limit is kept whole; past it, the write that goes further
// gets SIGXFSZ, as anywhere, and one byte past the limit is kept to tell it apart.
TEST_F(SandboxTest, AFileMayReachTheLimitExactly) {
    struct Case {
        int bytes;
        SandboxResult::End end;
        std::size_t kept;
    };
    for (const Case& c : {Case{4096, SandboxResult::End::Exited, 4096},
                          Case{4097, SandboxResult::End::Exited, 4097},
                          Case{10000, SandboxResult::End::Signalled, 4097}}) {
        SCOPED_TRACE(c.bytes);
        SandboxJob job;
        job.command = {"/usr/bin/head", "-c", std::to_string(c.bytes), "/dev/zero"};
        job.output = work.File("output");
        job.errors = work.File("errors");
        job.limits.fileBytes = 4096;
        const SandboxResult result = Sandbox::Run(job);
        ASSERT_EQ(result.end, c.end) << result.error << test::ReadFile(job.errors);
        if (c.end == SandboxResult::End::Signalled) {
            EXPECT_EQ(result.signal, SIGXFSZ);
        }
        EXPECT_EQ(test::ReadFile(job.output).size(), c.kept);
    }
}

// /tmp holds a bounded number of files, not only bytes: empty files cost none of its
// bytes but memory of the kernel's own.
TEST_F(SandboxTest, TmpIsBoundedInFilesAndMayBeNone) {
    const std::string flood =
        "n = 0\n"
        "try:\n"
        "    while n < 100000:\n"
        "        open('/tmp/f%d' % n, 'w').close()\n"
        "        n += 1\n"
        "except OSError:\n"
        "    pass\n"
        "print(n)\n";
    struct Case {
        std::int64_t bytes;
        int files;
        int atLeast, atMost;
    };
    for (const Case& c : {Case{1 << 20, 100, 90, 100}, Case{0, 100, 0, 0}}) {
        SCOPED_TRACE(c.bytes);
        SandboxJob job = Python(flood);
        job.limits.tmpBytes = c.bytes;
        job.limits.tmpFiles = c.files;
        const SandboxResult result = Sandbox::Run(job);
        ASSERT_EQ(result.end, SandboxResult::End::Exited) << result.error;
        const int made = std::stoi(test::ReadFile(job.output));
        EXPECT_GE(made, c.atLeast);
        EXPECT_LE(made, c.atMost);
    }
}

// Two runs at once share the read-only /usr: a lock one of them held there would be a
// message the other could read.
TEST_F(SandboxTest, TwoRunsAtOnceSeeNoLockOfTheOther) {
    // Takes every kind of lock on a file of /usr, says which it got, and holds them.
    const std::string holder =
        "import fcntl, time\n"
        "f = open('/usr/bin/true', 'rb')\n"
        "got = []\n"
        "for name, take in [('flock', lambda: fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)),\n"
        "                   ('posix', lambda: fcntl.lockf(f, fcntl.LOCK_SH | fcntl.LOCK_NB))]:\n"
        "    try:\n"
        "        take()\n"
        "        got.append(name)\n"
        "    except OSError as e:\n"
        "        got.append(name + ' refused: ' + e.strerror)\n"
        "print(got, flush=True)\n"
        "time.sleep(1.5)\n";
    // Looks for a lock held on the same file, as a reader of the message would.
    const std::string looker =
        "import fcntl, struct, time\n"
        "time.sleep(0.5)\n"
        "f = open('/usr/bin/true', 'rb')\n"
        "try:\n"
        "    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
        "    print('flock free')\n"
        "except BlockingIOError:\n"
        "    print('flock held by the other')\n"
        "except OSError as e:\n"
        "    print('flock refused: ' + e.strerror)\n"
        "query = struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0)\n"
        "try:\n"
        "    seen = struct.unpack('hhqqi', fcntl.fcntl(f, fcntl.F_GETLK, query))\n"
        "    print('posix held by the other' if seen[0] != fcntl.F_UNLCK else 'posix free')\n"
        "except OSError as e:\n"
        "    print('posix refused: ' + e.strerror)\n";
    test::TempDir other;
    SandboxJob holding = Python(holder);
    holding.output = other.File("output");
    holding.errors = other.File("errors");
    SandboxJob looking = Python(looker);
    SandboxResult held;
    std::thread first([&] { held = Sandbox::Run(holding); });
    const SandboxResult looked = Sandbox::Run(looking);
    first.join();
    ASSERT_EQ(held.end, SandboxResult::End::Exited) << test::ReadFile(holding.errors);
    ASSERT_EQ(looked.end, SandboxResult::End::Exited) << test::ReadFile(looking.errors);
    const std::string heldSays = test::ReadFile(holding.output);
    const std::string seen = test::ReadFile(looking.output);
    EXPECT_NE(heldSays.find("flock refused"), std::string::npos) << heldSays;
    EXPECT_NE(heldSays.find("posix refused"), std::string::npos) << heldSays;
    EXPECT_EQ(seen.find("held by the other"), std::string::npos)
        << seen << "\nthe other: " << heldSays;
}

// Nothing inside names the host's folders: not the mount table, not the links of the
// program's descriptors.
TEST_F(SandboxTest, NoHostPathShowsInside) {
    test::TempDir box;
    box.Write("program.py",
              "import os\n"
              "print(open('/proc/self/mountinfo').read())\n"
              "for fd in os.listdir('/proc/self/fd'):\n"
              "    try:\n"
              "        print(os.readlink('/proc/self/fd/' + fd))\n"
              "    except OSError:\n"
              "        pass\n");
    work.Write("input", "1 2\n");
    SandboxJob job;
    job.command = {"/usr/bin/python3", "/box/program.py"};
    job.box = {box.Path(), "/box", false};
    job.input = work.File("input");
    job.output = work.File("output");
    job.errors = work.File("errors");
    const SandboxResult result = Sandbox::Run(job);
    ASSERT_EQ(result.end, SandboxResult::End::Exited) << result.error << test::ReadFile(job.errors);
    const std::string seen = test::ReadFile(job.output);
    EXPECT_NE(seen.find(" /box "), std::string::npos) << seen;
    EXPECT_EQ(seen.find(box.Path()), std::string::npos) << seen;
    EXPECT_EQ(seen.find(work.Path()), std::string::npos) << seen;
}

// A writable box gives back what the command left in it, and only regular files.
TEST_F(SandboxTest, AWritableBoxGivesItsFilesBack) {
    test::TempDir box;
    box.Write("source", "made");
    SandboxJob job;
    job.command = {"/usr/bin/python3", "-c",
                   "import os\n"
                   "open('/box/program', 'w').write(open('/box/source').read() + ' here')\n"
                   "os.symlink('/etc/passwd', '/box/link')\n"
                   "os.mkdir('/box/folder')\n"};
    job.box = {box.Path(), "/box", true};
    job.output = job.errors = work.File("output");
    const SandboxResult result = Sandbox::Run(job);
    ASSERT_EQ(result.end, SandboxResult::End::Exited) << result.error << test::ReadFile(job.output);
    EXPECT_EQ(test::ReadFile(box.File("program")), "made here");
    EXPECT_FALSE(std::filesystem::exists(box.File("link")));
    EXPECT_FALSE(std::filesystem::exists(box.File("folder")));
}

}  // namespace
}  // namespace kelvara::judge
