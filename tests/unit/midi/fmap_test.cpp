// Mapped files and shared memory blocks: sizes, replacement, cutting to length, and failures that
// leave nothing open and no file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "midi/fmap.h"
#include "support/test_support.h"

namespace {

// Gives -1 when stat fails, so a missing file (-1) can be told from an empty one (0); the tests
// below rely on that to show that no file was left.
long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// One row drives two checks: what the call returns, and what is on disk once the mapping is closed
// or refused.
struct CreateCase {
    const char* name;
    const char* existing; // contents of a file present before, or null for none
    uint32_t size;
    uint32_t mode;
    int64_t result;       // -1 or the size after mapping
    const char* keptText; // what the file must still begin with afterwards, or null
};

// The requested size is exact for a replaced file but a minimum for a kept one: asking for 8 over
// 16 bytes with FMAP_CREATE_ALWAYS gives 8, while asking for 4 over the same 16 bytes with mode 0
// gives 16.
TEST(FmapMapFileCreate, ModesOpenCreateOrReplaceAsAsked) {
    const CreateCase cases[] = {
        {"replace on a missing file creates it", nullptr, 4096, FMAP_CREATE_ALWAYS, 4096, nullptr},
        {"replace on a longer file gives the requested size", "0123456789abcdef", 8,
         FMAP_CREATE_ALWAYS, 8, nullptr},
        {"open-existing on a missing file fails", nullptr, 100, FMAP_OPEN_EXISTING, -1, nullptr},
        {"open-existing keeps contents and grows to size", "keep me", 100, FMAP_OPEN_EXISTING, 100,
         "keep me"},
        {"create-new on an existing file fails and keeps it", "old text", 100, FMAP_CREATE_NEW, -1,
         "old text"},
        {"create-new on a missing file creates it", nullptr, 64, FMAP_CREATE_NEW, 64, nullptr},
        {"open-always on a longer file keeps its length", "0123456789abcdef", 4, 0, 16,
         "0123456789abcdef"},
        {"size 0 maps a whole existing file", "twelve bytes", 0, FMAP_OPEN_EXISTING, 12,
         "twelve bytes"},
        {"size 0 on an empty new file fails", nullptr, 0, FMAP_CREATE_ALWAYS, -1, nullptr},
        {"read-only maps an existing file", "read me", 0, FMAP_OPEN_EXISTING | FMAP_READ_ONLY, 7,
         "read me"},
        {"read-only cannot grow a file", "short", 100, FMAP_OPEN_EXISTING | FMAP_READ_ONLY, -1,
         "short"},
    };
    for (const CreateCase& c : cases) {
        TempDir dir;
        std::string path = dir.file("f.bin");
        // A null entry leaves the path absent, which is a different case from an empty file.
        if (c.existing) WriteFileText(path, c.existing);
        MappedFile record;
        // Starts as a non-null value that is never dereferenced, so the null check after a failure
        // proves that the call itself cleared it.
        void* view = reinterpret_cast<void*>(1);
        int64_t got = MapFileCreate(path.c_str(), c.size, c.mode, &view, &record);
        EXPECT_EQ(got, c.result) << c.name;
        if (got < 0) {
            EXPECT_EQ(view, nullptr) << c.name;
        } else {
            // Must stop the test here, because memcmp reads through the pointer next.
            ASSERT_NE(view, nullptr) << c.name;
            if (c.keptText) {
                EXPECT_EQ(memcmp(view, c.keptText, strlen(c.keptText)), 0) << c.name;
            }
            // Closing at the returned size keeps the file's length, so the text check after it
            // still sees the whole text, such as the 7 bytes of "read me".
            EXPECT_EQ(MapFileClose(&record, (uint32_t)got), 0) << c.name;
        }
        // Runs for refused rows too: a failed create-new must leave "old text" on disk, and a
        // refused read-only growth must leave "short".
        if (c.keptText) {
            EXPECT_EQ(ReadFileText(path).substr(0, strlen(c.keptText)), c.keptText) << c.name;
        }
    }
}

TEST(FmapMapFileCreate, RefusedPathsGiveMinusOneAndCreateNothing) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing directory", dir.file("no/such/dir/f.mid")},
        {"a directory", dir.path()},
        {"empty path", ""},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so a trace from an earlier refusal cannot satisfy the check for
        // a later one.
        TraceCapture trace;
        MappedFile record;
        void* view = reinterpret_cast<void*>(1);
        EXPECT_EQ(MapFileCreate(c.path.c_str(), 100, FMAP_CREATE_ALWAYS, &view, &record), -1)
            << c.name;
        EXPECT_EQ(view, nullptr) << c.name;
        EXPECT_NE(trace.text().find("fmap"), std::string::npos) << c.name << ": not traced";
    }
    // "no" is the first missing component of the first row's path; its absence shows that the
    // refused call did not build parent directories either.
    EXPECT_EQ(FileSize(dir.file("no")), -1);

    MappedFile record;
    void* view = reinterpret_cast<void*>(1);
    // A null path is refused like a bad one, and the view is still cleared.
    EXPECT_EQ(MapFileCreate(nullptr, 100, FMAP_CREATE_ALWAYS, &view, &record), -1);
    EXPECT_EQ(view, nullptr);
    // With no place to return the view the call must refuse before it touches the disk, which the
    // size check on "x" confirms.
    EXPECT_EQ(MapFileCreate(dir.file("x").c_str(), 100, FMAP_CREATE_ALWAYS, nullptr, &record), -1);
    EXPECT_EQ(FileSize(dir.file("x")), -1) << "a refused call created the file";
}

// Child exit codes of the full-disk cases.
enum { CHILD_REFUSED = 10, CHILD_WRITTEN = 11, CHILD_NO_NAMESPACE = 77 };

// In a child with a mount namespace of its own: a 64 KiB file system at dir, filled with
// filler bytes as asked, then a mapping of size bytes written through in full. Exits with
// CHILD_REFUSED when the create gave -1, CHILD_WRITTEN when every byte went through and the file
// closed at its size; a write the disk cannot hold kills the child with SIGBUS.
[[noreturn]] void MapOnSmallFileSystem(const std::string& dir, uint32_t filler, uint32_t size) {
    // The mount made below must stay out of the namespace the test runner lives in, so the child
    // leaves that namespace first.
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount: a user namespace mapping the caller to its root.
        uid_t uid = getuid();
        // Both ids are read before the second unshare: inside a new user namespace without a
        // mapping, getuid and getgid report the overflow id instead.
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(CHILD_NO_NAMESPACE);
        char map[64];
        // The fields are the id inside, the id outside and the count, so a caller with uid 1000
        // writes "0 1000 1" and becomes root within the namespace.
        snprintf(map, sizeof map, "0 %u 1", (unsigned)uid);
        WriteFileText("/proc/self/uid_map", map);
        // The kernel lets an unprivileged process write gid_map only after setgroups has been
        // denied, so this has to come before the group mapping.
        WriteFileText("/proc/self/setgroups", "deny");
        snprintf(map, sizeof map, "0 %u 1", (unsigned)gid);
        WriteFileText("/proc/self/gid_map", map);
    }
    // Mount propagation is turned off for the whole tree before the tmpfs is mounted, otherwise a
    // shared mount could carry it back to the parent namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        _exit(CHILD_NO_NAMESPACE);
    std::string fill = dir + "/filler";
    int fd = open(fill.c_str(), O_WRONLY | O_CREAT, 0600);
    static const char block[4096] = {};
    // Short writes are counted by what really went out, and a failed write ends the loop. A filler
    // of 1 << 20 therefore means "until full": at most 16 blocks of 4096 bytes fit in 64 KiB.
    for (uint32_t left = filler; fd >= 0 && left > 0;) {
        ssize_t n = write(fd, block, left < sizeof block ? left : sizeof block);
        if (n <= 0) break;
        left -= (uint32_t)n;
    }
    if (fd >= 0) close(fd);
    MappedFile record;
    void* view = nullptr;
    std::string path = dir + "/take.mid";
    if (MapFileCreate(path.c_str(), size, FMAP_CREATE_ALWAYS, &view, &record) < 0)
        _exit(CHILD_REFUSED);
    // tmpfs hands out pages when they are first touched, so a file that was given its length
    // without its space would fault here rather than in the create call.
    memset(view, 0x5A, size);
    int closed = MapFileClose(&record, size);
    struct stat st;
    // _exit skips the exit handlers and stdio buffers copied from the parent. Code 1 marks a
    // mapping that was written but closed with an error or at the wrong size.
    _exit(closed == 0 && stat(path.c_str(), &st) == 0 && st.st_size == (off_t)size ? CHILD_WRITTEN
                                                                                   : 1);
}

// Each row runs in a forked child, so that its mounts, and a SIGBUS if one comes, end with that
// child and the parent can report them.
TEST(FmapMapFileCreate, FullFileSystemRefusesTheMappingInsteadOfFaulting) {
    struct Case {
        const char* name;
        uint32_t filler; // bytes written to the 64 KiB file system first (until it is full)
        uint32_t size;   // bytes mapped and written through
        int exitCode;
    };
    // The last row leaves 64 - 48 = 16 KiB free for a 32 KiB file, so the space runs out partway;
    // the second row has none left at all.
    const Case cases[] = {
        {"room for the file", 0, 32 * 1024, CHILD_WRITTEN},
        {"a full disk", 1 << 20, 32 * 1024, CHILD_REFUSED},
        {"a disk with less room than the file", 48 * 1024, 32 * 1024, CHILD_REFUSED},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Pending output is flushed before the fork, so the child does not inherit a copy that
        // could be printed twice.
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The call never returns, which keeps the child from running on into the parent's checks
        // and the remaining rows.
        if (child == 0) MapOnSmallFileSystem(dir.path(), c.filler, c.size);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Checked first because a host that forbids namespaces says nothing about mapping; the
        // skip leaves the test, with any rows still to come.
        if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_NO_NAMESPACE)
            GTEST_SKIP() << "no mount namespace for a small file system here";
        // Has to stop the test, since WEXITSTATUS below has a meaning only for a child that exited
        // normally.
        ASSERT_FALSE(WIFSIGNALED(status))
            << c.name << ": killed by signal " << WTERMSIG(status) << " writing the mapped file";
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
    }
}

TEST(FmapMapFileClose, LeavesExactlyTheFinalLengthWithTheWrittenBytes) {
    struct Case {
        uint32_t mapped;
        uint32_t finalLength;
    };
    // The rows cut within the mapping, cut to nothing, extend past the mapping, and drop a single
    // byte.
    const Case cases[] = {{4096, 10}, {4096, 0}, {100, 5000}, {1 << 20, (1 << 20) - 1}};
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("cut.bin");
        // The filler makes stale data visible: for {100, 5000} the old file holds 300 bytes of
        // 'x', and bytes 100 to 299 must read back as zero.
        WriteFileText(path, std::string(3 * c.mapped, 'x')); // a longer file is replaced
        MappedFile record;
        void* view = nullptr;
        ASSERT_EQ(MapFileCreate(path.c_str(), c.mapped, FMAP_CREATE_ALWAYS, &view, &record),
                  c.mapped);
        // The smaller of the two lengths keeps the writes inside the view: {100, 5000} writes 100
        // bytes and expects the other 4900 to be zero.
        uint32_t written = c.mapped < c.finalLength ? c.mapped : c.finalLength;
        // The pattern wraps at 256, so byte 37 holds 259 - 256 = 3; neighbouring bytes differ,
        // which exposes shifted data.
        for (uint32_t i = 0; i < written; ++i)
            static_cast<uint8_t*>(view)[i] = (uint8_t)(i * 7);
        EXPECT_EQ(MapFileClose(&record, c.finalLength), 0);
        std::string text = ReadFileText(path);
        // The loop below indexes the text up to finalLength, so a wrong length must end the test
        // here.
        ASSERT_EQ(text.size(), c.finalLength) << "mapped " << c.mapped;
        for (uint32_t i = 0; i < c.finalLength; ++i) {
            uint8_t want = i < written ? (uint8_t)(i * 7) : 0;
            if ((uint8_t)text[i] != want) {
                ADD_FAILURE() << "mapped " << c.mapped << " byte " << i;
                break;
            }
        }
    }
}

// The final length of 1 would normally leave a one-byte file; the delete flag has to win over it.
TEST(FmapMapFileClose, DeleteOnCloseLeavesNoFile) {
    TempDir dir;
    std::string path = dir.file("gone.bin");
    MappedFile record;
    void* view = nullptr;
    ASSERT_EQ(
        MapFileCreate(path.c_str(), 64, FMAP_CREATE_ALWAYS | FMAP_DELETE_ON_CLOSE, &view, &record),
        64);
    static_cast<char*>(view)[0] = 'a';
    EXPECT_EQ(MapFileClose(&record, 1), 0);
    EXPECT_EQ(FileSize(path), -1);
}

TEST(FmapSharedMemory, BlocksAreZeroFilledAndOnePerRecord) {
    SharedMemory record;
    void* view = reinterpret_cast<void*>(1);
    // The refused calls use the same record as the successful one below, so they also show that a
    // refusal does not leave the record taken.
    EXPECT_EQ(SharedMemoryCreate(0, 0, &view, &record), -1) << "size 0";
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(SharedMemoryCreate(16, 0, nullptr, &record), -1) << "null view";

    const uint32_t size = 0xA00000;
    ASSERT_EQ(SharedMemoryCreate(size, 0, &view, &record), 0);
    ASSERT_NE(view, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(view);
    uint32_t nonZero = 0;
    // A step of 4093, just under 4096, samples at least one byte in each 4 KiB page of the 10 MiB
    // block without reading it all.
    for (uint32_t i = 0; i < size; i += 4093)
        nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    // Writing the last byte shows that the full size is mapped, and leaves a mark to look for
    // after the refused second create.
    static_cast<uint8_t*>(view)[size - 1] = 0x5A;
    char name[FMAP_NAME_SIZE];
    // The name comes from the low 32 bits of the record's address: a record at 0x7FFC12345678
    // gives "sm12345678". This ties a block to the record's place in memory.
    snprintf(name, sizeof name, "sm%08X", (unsigned)(uintptr_t)&record);
    EXPECT_STREQ(record.name, name);

    // A second block for the same record is refused and the first stays usable.
    void* second = reinterpret_cast<void*>(1);
    EXPECT_EQ(SharedMemoryCreate(64, 0, &second, &record), -1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(record.view, view);
    EXPECT_EQ(static_cast<uint8_t*>(view)[size - 1], 0x5A);

    // Created while the first block is still open, so the limit is shown to be per record and not
    // for the whole process.
    SharedMemory other;
    void* otherView = nullptr;
    EXPECT_EQ(SharedMemoryCreate(64, 0, &otherView, &other), 0) << "another record";
    SharedMemoryClose(&other);

    SharedMemoryClose(&record);
    // Closing clears the view in the record, which is what lets the second close and the later
    // create go through.
    EXPECT_EQ(record.view, nullptr);
    SharedMemoryClose(&record); // a second close is harmless
    ASSERT_EQ(SharedMemoryCreate(64, 0, &view, &record), 0) << "the record is free again";
    EXPECT_EQ(static_cast<uint8_t*>(view)[0], 0);
    SharedMemoryClose(&record);
}

} // namespace
