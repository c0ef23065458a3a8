// The device list against a real JACK server (the dummy backend, started by the CTest fixture):
// a JACK MIDI input appears in the list as "JACK: client:port", and a reset and a note sent to
// it arrive byte for byte and in order, followed on close by the silencing of every channel; the
// virtual port "Sorvane" mirrors the same bytes and is not itself a device of the list.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "jack_receiver.h"
#include "platform/midi.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string Dump(const std::vector<Bytes>& messages) {
    std::string text;
    for (const Bytes& m : messages)
        text += "[" + Hex(m) + "] ";
    return text;
}

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    for (int i = 0; i < MidiOutCount(); ++i) {
        char buf[MIDIOUT_NAME_MAX + 1];
        names.push_back(MidiOutName(i, buf, sizeof buf) == 0 ? buf : "<error>");
    }
    return names;
}

int FindDevice(const std::string& name) {
    std::vector<std::string> names = DeviceNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

const Bytes kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kNoteOn = {0x90, 0x3C, 0x64};

// All Notes Off and All Sound Off on channels 1 to 16, as the device sends on close.
std::vector<Bytes> Silence() {
    std::vector<Bytes> silence;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        silence.push_back({static_cast<uint8_t>(0xB0 | ch), 123, 0});
        silence.push_back({static_cast<uint8_t>(0xB0 | ch), 120, 0});
    }
    return silence;
}

class IntegrationJack : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr)
            << "run through ctest: the fixture names the dummy server";
        setenv("JACK_NO_START_SERVER", "1", 1);
        receiver_ = new JackReceiver("sorvane-rx", {"in", "mirror"});
        ASSERT_TRUE(receiver_->ok()) << receiver_->error();
        MidiOutRescan();
    }
    void TearDown() override { delete receiver_; }
    JackReceiver* receiver_ = nullptr;
};

TEST_F(IntegrationJack, IntegrationJackDeviceReceivesResetAndNoteInOrder) {
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    EXPECT_EQ(MidiOutFind("sorvane-rx:in"), device) << "the name a settings file held before";

    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    ASSERT_EQ(MidiOutLong(port, kGsReset.data(), kGsReset.size()), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_TRUE(receiver_->waitFor(0, 2, 3000)) << "got " << Dump(receiver_->messages(0));
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);
    // Closing waits until the queued messages have gone out.
    ASSERT_TRUE(receiver_->waitFor(0, 2 + Silence().size(), 3000))
        << "got " << Dump(receiver_->messages(0));

    std::vector<Bytes> expected = {kGsReset, kNoteOn};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    EXPECT_EQ(receiver_->messages(0), expected) << "got " << Dump(receiver_->messages(0));
}

TEST_F(IntegrationJack, IntegrationJackVirtualPortMirrorsAndIsNotListed) {
    for (const std::string& name : DeviceNames())
        EXPECT_NE(name.rfind("Sorvane", 0), 0u) << "own port listed: " << name;

    // The virtual port is the output "Sorvane" of a client named Sorvane.
    const char** found = jack_get_ports(receiver_->client(), "^Sorvane[-0-9]*:Sorvane$",
                                        JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    ASSERT_NE(found, nullptr) << "no virtual port Sorvane on the JACK server";
    const std::string mirror = found[0];
    jack_free(found);
    ASSERT_EQ(jack_connect(receiver_->client(), mirror.c_str(), receiver_->portName(1).c_str()), 0);

    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    ASSERT_EQ(MidiOutLong(port, kGsReset.data(), kGsReset.size()), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);

    std::vector<Bytes> expected = {kGsReset, kNoteOn};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    ASSERT_TRUE(receiver_->waitFor(1, expected.size(), 3000))
        << "mirror got " << Dump(receiver_->messages(1));
    EXPECT_EQ(receiver_->messages(1), expected) << "mirror got " << Dump(receiver_->messages(1));
    EXPECT_EQ(receiver_->messages(0), expected) << "device got " << Dump(receiver_->messages(0));
}

TEST_F(IntegrationJack, IntegrationJackPortThatWentAwayFailsToOpen) {
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    delete receiver_;
    receiver_ = nullptr;
    MidiOut port = nullptr;
    EXPECT_EQ(MidiOutOpen(device, &port), MIDIOUT_BADDEVICEID);
    EXPECT_EQ(port, nullptr);
    MidiOutRescan();
    EXPECT_EQ(FindDevice("JACK: sorvane-rx:in"), -1);
}

// A JACK server of the test's own beside the fixture's, so that stopping it leaves the fixture's
// server running: named after the fixture's server and a suffix, so that each build tree has its
// own. The name is fixed: JACK reclaims a dead server's registry entry only for a server of that
// name.
class OwnServer {
  public:
    explicit OwnServer(const char* suffix) {
        const char* fixture = std::getenv("JACK_DEFAULT_SERVER");
        name_ = std::string(fixture ? fixture : "sorvane-test") + "-" + suffix;
    }
    ~OwnServer() { stop(SIGTERM); }
    const std::string& name() const { return name_; }

    // Starts jackd (dummy backend) and waits until it answers. Returns false when it did not.
    bool start() {
        const char* argv[] = {"jackd", "-n",    name_.c_str(), "-r",  "-d",   "dummy",
                              "-r",    "48000", "-p",          "256", nullptr};
        if (posix_spawnp(&pid_, "jackd", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            jack_status_t status{};
            jack_client_t* probe =
                jack_client_open("sorvane-probe", JackOptions(JackNoStartServer | JackServerName),
                                 &status, name_.c_str());
            if (probe) {
                jack_client_close(probe);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop(SIGKILL);
        return false;
    }
    // Ends the server with signal (SIGTERM lets it leave JACK's registry of servers clean) and
    // waits for it.
    void stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    std::string name_;
    pid_t pid_ = -1;
};

// A JACK server that dies under an open port: the sends that follow fail instead of waiting for
// a process cycle that never comes, more of them than the port's queue holds, and the port still
// closes. The alarm ends a send that hangs.
TEST(IntegrationJackGone, IntegrationJackServerThatDiesFailsSendsInsteadOfHanging) {
    const char* fixture = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(fixture, nullptr) << "run through ctest: the fixture names the dummy server";
    const std::string fixtureServer = fixture;
    setenv("JACK_NO_START_SERVER", "1", 1);
    OwnServer server("gone");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    JackReceiver* receiver = new JackReceiver("sorvane-gone-rx", {"in"});
    ASSERT_TRUE(receiver->ok()) << receiver->error();
    MidiOutRescan();
    const int device = FindDevice("JACK: sorvane-gone-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_TRUE(receiver->waitFor(0, 1, 3000)) << "the live server delivered nothing";

    server.stop(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // libjack sees the end

    struct Case {
        const char* name;
        int count; // sends; more than the queue of a port holds
        bool sysEx;
    };
    const Case cases[] = {
        {"note on", 8000, false},
        {"reset message", 2000, true},
    };
    alarm(8);
    for (const Case& c : cases) {
        int last = MIDIOUT_OK;
        for (int i = 0; i < c.count; ++i) {
            last = c.sysEx ? MidiOutLong(port, kGsReset.data(), kGsReset.size())
                           : MidiOutShort(port, 0x643C90);
        }
        EXPECT_NE(last, MIDIOUT_OK) << c.name << ": a send to a server that is gone succeeded";
    }
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
    alarm(0);

    delete receiver;
    setenv("JACK_DEFAULT_SERVER", fixtureServer.c_str(), 1);
    MidiOutRescan();
    EXPECT_EQ(FindDevice("JACK: sorvane-gone-rx:in"), -1);
}

} // namespace
