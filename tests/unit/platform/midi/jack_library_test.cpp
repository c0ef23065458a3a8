// libjack as the program reaches it: what libjack and the Berkeley DB below it print goes to the
// verbose trace, never to standard error, also where libjack cannot keep its metadata; and when
// the system's libjack finds no server, PipeWire's JACK library is looked for and used, checked
// with a stub in place of the dynamic loader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/midi.h"
#include "platform/midi/jack/jack_library.h"
#include "platform/trace.h"
#include "support/test_support.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A stub dynamic loader: two libraries, the system's libjack and PipeWire's, whose opens answer
// as a case says and record what they were asked.

int systemLibrary; // their handles
int pipewireLibrary;
int systemClient; // the clients they open
int pipewireClient;

struct Stub {
    bool systemServer = false;   // the system's libjack finds a server
    bool pipewireServer = false; // PipeWire's finds its daemon
    std::string pipewireFile;    // the file that loads as PipeWire's library ("" none)
    std::string shm;             // the shared-memory folder the loader reports
    std::vector<std::string> loads;
    int systemOpens = 0;
    int pipewireOpens = 0;
    int systemCloses = 0;
    int pipewireCloses = 0;
    std::string server; // the server name the last open was given ("" none)
    void (*systemError)(const char*) = nullptr;
    void (*pipewireError)(const char*) = nullptr;
    bool openedUnrouted = false; // an open came before the library's error function was set
};
Stub stub;

void Unused() {}

jack_client_t* Open(bool pipewire, jack_options_t options, jack_status_t* status, va_list args) {
    stub.server = (options & JackServerName) ? va_arg(args, const char*) : "";
    if (!(pipewire ? stub.pipewireError : stub.systemError)) stub.openedUnrouted = true;
    ++(pipewire ? stub.pipewireOpens : stub.systemOpens);
    if (pipewire ? stub.pipewireServer : stub.systemServer) {
        *status = jack_status_t(0);
        return reinterpret_cast<jack_client_t*>(pipewire ? &pipewireClient : &systemClient);
    }
    *status = jack_status_t(JackFailure | JackServerFailed);
    return nullptr;
}
jack_client_t* SystemOpen(const char*, jack_options_t options, jack_status_t* status, ...) {
    va_list args;
    va_start(args, status);
    jack_client_t* client = Open(false, options, status, args);
    va_end(args);
    return client;
}
jack_client_t* PipeWireOpen(const char*, jack_options_t options, jack_status_t* status, ...) {
    va_list args;
    va_start(args, status);
    jack_client_t* client = Open(true, options, status, args);
    va_end(args);
    return client;
}
int SystemClose(jack_client_t*) {
    return ++stub.systemCloses, 0;
}
int PipeWireClose(jack_client_t*) {
    return ++stub.pipewireCloses, 0;
}
void SystemSetError(void (*f)(const char*)) {
    stub.systemError = f;
}
void PipeWireSetError(void (*f)(const char*)) {
    stub.pipewireError = f;
}

void* StubLoad(const char* file, int ownSymbols) {
    stub.loads.push_back(std::string(file) + (ownSymbols ? " (own symbols)" : ""));
    if (std::strcmp(file, "libjack.so.0") == 0) return &systemLibrary;
    if (stub.pipewireFile == "system") return &systemLibrary; // PipeWire's is the system's
    return stub.pipewireFile == file ? &pipewireLibrary : nullptr;
}

void* StubFind(void* library, const char* name) {
    const bool pipewire = library == &pipewireLibrary;
    const std::string n = name;
    if (n == "jack_client_open")
        return reinterpret_cast<void*>(pipewire ? &PipeWireOpen : &SystemOpen);
    if (n == "jack_client_close")
        return reinterpret_cast<void*>(pipewire ? &PipeWireClose : &SystemClose);
    if (n == "jack_set_error_function")
        return reinterpret_cast<void*>(pipewire ? &PipeWireSetError : &SystemSetError);
    if (n == "db_env_create") return pipewire ? nullptr : reinterpret_cast<void*>(&Unused);
    return reinterpret_cast<void*>(&Unused); // every other function of libjack
}

int StubFolder(void* library, char* buf, size_t size) {
    std::snprintf(buf, size, "%s", library == &systemLibrary ? "/stub/lib" : "");
    return library == &systemLibrary ? 0 : -1;
}

struct OpenCase {
    const char* name;
    bool systemServer;
    bool systemUsedBefore; // a client of the system's libjack was opened (its server went since)
    const char* pipewireFile;
    bool pipewireServer;
    bool shmUsable;
    const char* server; // JackServerName, or null
    // expected
    const char* client; // "system", "pipewire" or "none"
    bool pipewireServes;
    int systemOpens;
    int pipewireOpens;
};

const char kMultiarch[] = "/usr/$LIB/pipewire-0.3/jack/libjack.so.0";
const char kBesideSystem[] = "/stub/lib/pipewire-0.3/jack/libjack.so.0";

const OpenCase kOpenCases[] = {
    {"a server of the system's libjack", true, false, kMultiarch, true, true, nullptr, "system",
     false, 1, 0},
    {"no server: PipeWire's library in the loader's own folder", false, false, kMultiarch, true,
     true, nullptr, "pipewire", true, 1, 1},
    {"no server: PipeWire's library beside the system's libjack", false, false, kBesideSystem, true,
     true, nullptr, "pipewire", true, 1, 1},
    {"a named server goes to PipeWire's by that name", false, false, kMultiarch, true, true,
     "sorvane-remote", "pipewire", true, 1, 1},
    {"no server and no PipeWire library", false, false, "", false, true, nullptr, "none", false, 1,
     0},
    {"PipeWire's library without its daemon", false, false, kMultiarch, false, true, nullptr,
     "none", false, 1, 1},
    {"PipeWire's library is the system's libjack", false, false, "system", true, true, nullptr,
     "none", false, 1, 0},
    {"the system's libjack had a client once", false, true, kMultiarch, true, true, nullptr, "none",
     false, 2, 0},
    {"no metadata folder: the system's libjack is not asked", false, false, kMultiarch, true, false,
     nullptr, "pipewire", true, 0, 1},
    {"no metadata folder and no PipeWire", false, false, "", false, false, nullptr, "none", false,
     0, 0},
};

class JackLibraryChoice : public ::testing::TestWithParam<OpenCase> {
  protected:
    void TearDown() override { JackReloadForTest(nullptr); }
};

TEST_P(JackLibraryChoice, JackOpenTriesPipeWireWhenTheSystemLibraryFindsNoServer) {
    const OpenCase& c = GetParam();
    TempDir shm;
    stub = Stub();
    stub.pipewireFile = c.pipewireFile;
    stub.pipewireServer = c.pipewireServer;
    stub.shm = c.shmUsable ? shm.path() : shm.file("missing");
    const JackLoader loader = {StubLoad, StubFind, StubFolder, stub.shm.c_str()};
    JackReloadForTest(&loader);
    ASSERT_TRUE(Jack().ok);
    ASSERT_NE(stub.systemError, nullptr) << "libjack's messages are not routed";

    jack_status_t status{};
    if (c.systemUsedBefore) { // a server that went: its client was deleted with it
        stub.systemServer = true;
        ASSERT_EQ(Jack().open("Sorvane", JackNoStartServer, &status),
                  reinterpret_cast<jack_client_t*>(&systemClient));
    }
    stub.systemServer = c.systemServer;
    jack_client_t* client =
        c.server ? Jack().open("Sorvane", JackOptions(JackNoStartServer | JackServerName), &status,
                               c.server)
                 : Jack().open("Sorvane", JackNoStartServer, &status);

    std::string loads;
    for (const std::string& l : stub.loads)
        loads += "\n  " + l;
    const std::string got = client == reinterpret_cast<jack_client_t*>(&systemClient) ? "system"
                            : client == reinterpret_cast<jack_client_t*>(&pipewireClient)
                                ? "pipewire"
                            : client == nullptr ? "none"
                                                : "?";
    EXPECT_EQ(got, c.client) << c.name << "; loads:" << loads;
    EXPECT_EQ(JackUsesPipeWire(), c.pipewireServes ? 1 : 0) << c.name;
    EXPECT_EQ(Jack().close == &PipeWireClose, c.pipewireServes)
        << c.name << ": the other functions are not the opening library's";
    EXPECT_EQ(stub.systemOpens, c.systemOpens) << c.name;
    EXPECT_EQ(stub.pipewireOpens, c.pipewireOpens) << c.name << "; loads:" << loads;
    EXPECT_FALSE(stub.openedUnrouted) << c.name << ": an open came before the error function";
    if (c.server && client) {
        EXPECT_EQ(stub.server, c.server) << c.name;
    }
    if (!client) {
        EXPECT_TRUE(status & JackServerFailed) << c.name << ": status 0x" << std::hex << status;
    }
    EXPECT_EQ(stub.systemCloses + stub.pipewireCloses, 0) << c.name;
    EXPECT_EQ(JackSystemLibraryUsable(), c.shmUsable ? 1 : 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, JackLibraryChoice, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Where PipeWire's library is looked for, in order: below the dynamic loader's own library
// folder, as pw-jack does, then beside the system's libjack; once only, however often the
// system's libjack finds no server.
TEST(JackLibrary, JackPipeWireLibraryIsLookedForWhereTheSystemKeepsItOnce) {
    TempDir shm;
    stub = Stub();
    stub.shm = shm.path();
    const JackLoader loader = {StubLoad, StubFind, StubFolder, stub.shm.c_str()};
    JackReloadForTest(&loader);
    for (int i = 0; i < 3; ++i) {
        jack_status_t status{};
        EXPECT_EQ(Jack().open("Sorvane", JackNoStartServer, &status), nullptr);
    }
    const std::vector<std::string> expected = {
        "libjack.so.0",
        std::string(kMultiarch) + " (own symbols)",
        std::string(kBesideSystem) + " (own symbols)",
    };
    EXPECT_EQ(stub.loads, expected);
    EXPECT_EQ(stub.systemOpens, 3);
    JackReloadForTest(nullptr);
}

// Once PipeWire's library serves, a later open goes to it directly, and what it prints by
// itself reaches the verbose trace with the system's libjack's.
TEST(JackLibrary, JackPipeWireServesTheRestOfTheProcessAndIsTraced) {
    TempDir shm;
    stub = Stub();
    stub.shm = shm.path();
    stub.pipewireFile = kMultiarch;
    stub.pipewireServer = true;
    const JackLoader loader = {StubLoad, StubFind, StubFolder, stub.shm.c_str()};
    JackReloadForTest(&loader);
    jack_status_t status{};
    ASSERT_NE(Jack().open("Sorvane", JackNoStartServer, &status), nullptr);
    ASSERT_EQ(JackUsesPipeWire(), 1);
    stub.systemServer = true; // a jackd2 server started later is not switched to
    EXPECT_EQ(Jack().open("Sorvane", JackNoStartServer, &status),
              reinterpret_cast<jack_client_t*>(&pipewireClient));
    EXPECT_EQ(stub.systemOpens, 1);
    EXPECT_EQ(stub.pipewireOpens, 2);
    ASSERT_NE(stub.pipewireError, nullptr);
    TraceSetVerbose(1);
    {
        TraceCapture trace;
        StderrCapture standardError;
        stub.pipewireError("pw said this");
        stub.systemError("jackd2 said that");
        EXPECT_EQ(standardError.Stop(), "");
        EXPECT_NE(trace.text().find("jack: pw said this\n"), std::string::npos) << trace.text();
        EXPECT_NE(trace.text().find("jack: jackd2 said that\n"), std::string::npos) << trace.text();
    }
    TraceSetVerbose(0);
    JackReloadForTest(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The real libjack where it cannot keep its metadata: a read-only /dev/shm, as in a container or
// a fresh root without one. Berkeley DB, below libjack, then prints on standard error itself.

enum { CHILD_DONE = 10, CHILD_NO_NAMESPACE = 77 };

// In a child with a mount namespace of its own and a read-only /dev/shm: lists the devices with
// standard error and the trace caught, and writes both to out (standard error first, then a
// line "--trace--", then the trace).
[[noreturn]] void ListWithoutShm(const std::string& out, const std::string& alsaConfig) {
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount: a user namespace mapping the caller to its root.
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(CHILD_NO_NAMESPACE);
        char map[64];
        std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
        WriteFileText("/proc/self/uid_map", map);
        WriteFileText("/proc/self/setgroups", "deny");
        std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
        WriteFileText("/proc/self/gid_map", map);
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", MS_RDONLY, "size=64k") != 0)
        _exit(CHILD_NO_NAMESPACE);
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    setenv("JACK_DEFAULT_SERVER", ("sorvane-nobody-" + std::to_string(getpid())).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    TraceSetVerbose(1);
    std::string written, traced;
    {
        TraceCapture trace;
        StderrCapture standardError;
        MidiOutRescan();
        MidiOutCount();
        written = standardError.Stop();
        traced = trace.text();
    }
    WriteFileText(out, written + "--trace--\n" + traced);
    _exit(CHILD_DONE);
}

TEST(JackLibrary, JackWithoutAWritableShmFolderPrintsNothingOnStandardError) {
    TempDir dir;
    WriteFileText(dir.file("asound.conf"), "");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) ListWithoutShm(dir.file("out"), dir.file("asound.conf"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
    if (WEXITSTATUS(status) == CHILD_NO_NAMESPACE)
        GTEST_SKIP() << "no mount namespace can be made here";
    ASSERT_EQ(WEXITSTATUS(status), CHILD_DONE);
    const std::string out = ReadFileText(dir.file("out"));
    const size_t split = out.find("--trace--\n");
    ASSERT_NE(split, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, split), "") << "standard error";
    // Where libjack would have kept its metadata, and why no server was asked, for --verbose.
    const std::string trace = out.substr(split);
    EXPECT_NE(trace.find("jack: /dev/shm/jack_db-"), std::string::npos) << trace;
    EXPECT_NE(trace.find("cannot be written"), std::string::npos) << trace;
}

} // namespace
