// The device list under a headless PipeWire (started by the CTest fixture, no jackd): the
// system's libjack finds no server there, so PipeWire's JACK library serves, as on a PipeWire
// desktop where the program is started from the menu without pw-jack. A JACK MIDI input of
// PipeWire's (jack_midi_dump run through pw-jack) appears in the list and gets a note sent to
// it, and the virtual port "Sorvane" appears on PipeWire.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi.h"
#include "platform/midi/jack/jack_library.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"

extern char** environ;

namespace {

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    for (int i = 0; i < MidiOutCount(); ++i) {
        char buf[MIDIOUT_NAME_MAX + 1];
        names.push_back(MidiOutName(i, buf, sizeof buf) == 0 ? buf : "<error>");
    }
    return names;
}

int FindDevice(const std::string& name) {
    const std::vector<std::string> names = DeviceNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// The JACK ports PipeWire has now, as a client of PipeWire's own library sees them.
std::string PipeWirePorts() {
    return RunCommand("pw-jack jack_lsp 2>/dev/null");
}

bool WaitFor(const std::string& path, const std::string& text, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (ReadFileText(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class IntegrationPipeWire : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "PipeWire's JACK library is left out under the address sanitizer";
#endif
        const char* fixture = std::getenv("SORVANE_PIPEWIRE");
        ASSERT_NE(fixture, nullptr) << "run through ctest: the fixture starts PipeWire";
        const std::string folderAndName = fixture;
        const size_t colon = folderAndName.rfind(':');
        ASSERT_NE(colon, std::string::npos) << folderAndName;
        const std::string name = folderAndName.substr(colon + 1);
        // PipeWire's socket NAME in the fixture's runtime folder; JACK_DEFAULT_SERVER names it
        // too: no jackd runs by that name, and PipeWire's JACK library takes it as the remote.
        setenv("XDG_RUNTIME_DIR", folderAndName.substr(0, colon).c_str(), 1);
        setenv("PIPEWIRE_REMOTE", name.c_str(), 1);
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        if (RunCommand("command -v pw-jack").empty()) SKIP_OR_FAIL_WITHOUT_PEER("pw-jack");
        dump_ = dir_.file("dump");
        // jack_midi_dump's input "midi-monitor:input", on PipeWire through pw-jack.
        const std::string command = "exec pw-jack jack_midi_dump >" + dump_ + " 2>&1";
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&receiver_, "/bin/sh", nullptr, nullptr,
                              const_cast<char* const*>(argv), environ),
                  0);
        for (int i = 0; i < 250 && PipeWirePorts().find(kInput) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(PipeWirePorts().find(kInput), std::string::npos)
            << "jack_midi_dump did not appear on PipeWire: " << ReadFileText(dump_);
    }
    void TearDown() override {
        if (receiver_ > 0) {
            kill(receiver_, SIGTERM);
            waitpid(receiver_, nullptr, 0);
        }
    }
    static constexpr const char* kInput = "midi-monitor:input";
    TempDir dir_;
    std::string dump_;
    pid_t receiver_ = -1;
};

TEST_F(IntegrationPipeWire, IntegrationPipeWireListsItsJackInputsAndPlaysToThem) {
    MidiOutRescan();
    const int device = FindDevice(std::string("JACK: ") + kInput);
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    EXPECT_EQ(JackUsesPipeWire(), 1);

    // The virtual port, on PipeWire beside PipeWire's own ports.
    EXPECT_NE(PipeWirePorts().find("Sorvane:Sorvane"), std::string::npos)
        << "no virtual port; PipeWire has:\n"
        << PipeWirePorts();

    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    EXPECT_TRUE(WaitFor(dump_, "90 3c 64", 3000)) << "jack_midi_dump got:\n" << ReadFileText(dump_);
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);
}

} // namespace
