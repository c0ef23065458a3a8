// The take's toggle in play mode: the start and stop of a take, its save dialog with the retry
// loop, questions and messages, and the notes it ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "midi/channel.h"
#include "midi/midi_port.h"
#include "midi/recorder.h"
#include "midi/smf_test_reader.h"
#include "platform/file_dialog.h"
#include "platform/test_hooks.h"
#include "play/play_mode.h"
#include "support/capture_device.h"
#include "support/take_events.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

using Event = HeldEvent;

std::string Hex(const std::vector<uint8_t>& b) {
    return CaptureHex(b);
}

// Gives each test an empty recorder on the test's own clock and an open port on the capture
// device. The tests set takeClockNow by hand, so recorded times and file ticks are exact.
class PlayTakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A block left held by an earlier test would make the next start of a take fail.
        RecorderDiscard();
        RecorderSetClock(TakeClock);
        takeClockNow = 1000;
        int device = CaptureInstall();
        ASSERT_GE(device, 0);
        ASSERT_EQ(MidiOpen(&port_, device), 0);
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
    }
    // The responder goes first because it points at a script local to the test body, which no
    // longer exists here. The port is closed before its capture device is uninstalled.
    void TearDown() override {
        FileDialogSetResponder(nullptr, nullptr);
        RecorderDiscard();
        RecorderSetClock(nullptr);
        if (port_) MidiClose(port_);
        CaptureUninstall();
    }
    // Null whenever no port is open, which TearDown relies on to avoid closing one twice.
    MidiPort port_ = nullptr;
};

// Answers the save dialog from a list: an empty string cancels; records every request.
struct DialogScript {
    std::vector<std::string> answers;
    size_t next = 0;
    std::vector<FileDialogRequest> asked;
    std::vector<std::string> titles, descriptions, patterns, extensions;
    std::vector<int32_t> capturing; // whether the take still captured when the dialog asked
    // Returns 0 with the path filled in, or -1 for a cancelled dialog. The texts are also kept as
    // strings so that the checks compare their contents.
    static int Answer(const FileDialogRequest* r, char* path, size_t size, void* context) {
        auto* self = static_cast<DialogScript*>(context);
        self->asked.push_back(*r);
        self->capturing.push_back(RecorderIsCapturing());
        self->titles.push_back(r->title);
        self->descriptions.push_back(r->filterDescription);
        self->patterns.push_back(r->filterPattern);
        self->extensions.push_back(r->defaultExtension);
        // Once the list is used up, further dialogs are cancelled too, so a loop that asks too
        // often shows up in the number of requests.
        std::string a = self->next < self->answers.size() ? self->answers[self->next++] : "";
        // The path needs room for its terminating zero: a buffer of 260 takes at most 259
        // characters. A longer answer counts as a cancel.
        if (a.empty() || a.size() >= size) return -1;
        memcpy(path, a.c_str(), a.size() + 1);
        return 0;
    }
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string text = ReadFileText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs the toggle twice per case, to start and to end a take, and compares the dialogs, message
// boxes and resulting file with the table. In the second case the empty answer cancels, No brings
// the dialog back, the next empty answer cancels again and Yes discards: two dialogs, two boxes,
// no file.
TEST_F(PlayTakeTest, ToggleRecordingAsksUntilAPathOrAConfirmedDiscard) {
    TempDir dir;
    const std::string saved = dir.file("take.mid");
    struct Case {
        const char* name;
        std::vector<std::string> dialogAnswers;
        std::vector<int> promptAnswers;
        size_t dialogs;
        std::vector<std::string> captions; // of the message boxes, in order
        bool fileWritten;
    };
    // The folder "missing" is not created in the temporary directory, so writing to a path inside
    // it fails and leads to the warning box.
    const Case cases[] = {
        {"path chosen: saved", {saved}, {}, 1, {}, true},
        {"cancel, No, cancel, Yes: discarded",
         {"", ""},
         {ANSWER_NO, ANSWER_YES},
         2,
         {"データ破棄確認", "データ破棄確認"},
         false},
        {"cancel, No, path: saved", {"", saved}, {ANSWER_NO}, 2, {"データ破棄確認"}, true},
        {"save fails: told, then offered again and saved",
         {dir.file("missing/take.mid"), saved},
         {ANSWER_OK},
         2,
         {"保存失敗"},
         true},
        {"save fails, then cancel and Yes: discarded only when confirmed",
         {dir.file("missing/take.mid"), ""},
         {ANSWER_OK, ANSWER_YES},
         2,
         {"保存失敗", "データ破棄確認"},
         false},
    };
    for (const Case& c : cases) {
        // The cases share one path, so a file saved by an earlier case would make a discarding
        // case look as if it had written one.
        std::remove(saved.c_str());
        DialogScript script;
        script.answers = c.dialogAnswers;
        // The responder keeps a pointer to this round's script, so it has to be set again in every
        // round.
        FileDialogSetResponder(DialogScript::Answer, &script);
        PromptRecorder prompts(c.promptAnswers);
        // The toggle returns 1 when it has started a take and 2 when it has ended one, whether the
        // take was saved or discarded.
        ASSERT_EQ(ToggleRecording(nullptr, port_), 1) << c.name;
        EXPECT_EQ(RecorderTakeRunning(), 1) << c.name;
        takeClockNow += 10;
        MidiNote(port_, 2, 60, 100);
        EXPECT_EQ(ToggleRecording(nullptr, port_), 2) << c.name;
        EXPECT_EQ(RecorderTakeRunning(), 0) << c.name;
        const uint8_t* base;
        uint32_t length;
        // Saving and discarding must both give the block up, or the next case could not start its
        // take.
        EXPECT_EQ(RecorderEvents(&base, &length), -1) << c.name << ": block still held";
        ASSERT_EQ(script.asked.size(), c.dialogs) << c.name;
        for (size_t i = 0; i < script.asked.size(); ++i) {
            EXPECT_EQ(script.capturing[i], 0) << c.name << ": the take captured during the dialog";
            EXPECT_EQ(script.titles[i], "MIDIファイルに保存") << c.name;
            EXPECT_EQ(script.asked[i].kind, FILE_DIALOG_SAVE) << c.name;
            EXPECT_EQ(script.descriptions[i], "MIDI files(*.mid)") << c.name;
            EXPECT_EQ(script.patterns[i], "*.mid") << c.name;
            EXPECT_EQ(script.extensions[i], "mid") << c.name;
        }
        // Stops the test on a wrong count, since the loop below indexes the prompts by the
        // expected captions.
        ASSERT_EQ(prompts.asked().size(), c.captions.size()) << c.name;
        for (size_t i = 0; i < c.captions.size(); ++i) {
            const AskedPrompt& p = prompts.asked()[i];
            EXPECT_EQ(p.caption, c.captions[i]) << c.name;
            if (p.caption == "データ破棄確認") {
                EXPECT_EQ(p.text,
                          "ファイルパスが取得できませんでした。保存せずデータを破棄しますか?")
                    << c.name;
                EXPECT_EQ(p.buttons, PROMPT_YES_NO) << c.name;
                EXPECT_EQ(p.icon, PROMPT_ICON_QUESTION) << c.name;
                EXPECT_EQ(p.defaultButton, 1) << c.name << ": No must be preselected";
            } else {
                EXPECT_EQ(p.text, "MIDIファイルの保存に失敗しました。") << c.name;
                EXPECT_EQ(p.buttons, PROMPT_OK) << c.name;
                EXPECT_EQ(p.icon, PROMPT_ICON_WARNING) << c.name;
            }
        }
        struct stat st;
        EXPECT_EQ(stat(saved.c_str(), &st) == 0, c.fileWritten) << c.name;
    }
}

// A note sounding at either toggle is ended by it, but only the note off at the end belongs in the
// recording. The first one has to be sent before capturing begins.
TEST_F(PlayTakeTest, ToggleRecordingEndsSoundingNotesInsideTheTakeOnlyAtItsEnd) {
    TempDir dir;
    const std::string saved = dir.file("notes.mid");
    DialogScript script;
    script.answers = {saved};
    FileDialogSetResponder(DialogScript::Answer, &script);

    MidiNote(port_, 0, 64, 90); // sounding before the take: its note off is not recorded
    takeClockNow = 5000;
    ASSERT_EQ(ToggleRecording(nullptr, port_), 1);
    EXPECT_TRUE(HeldEvents().empty()) << "the note off before the take was recorded";
    takeClockNow = 5100;
    MidiNote(port_, 3, 67, 80);
    takeClockNow = 5300;
    ASSERT_EQ(ToggleRecording(nullptr, port_), 2); // ends the sounding note inside the take

    SmfTestFile f = smftest::Parse(ReadBytes(saved));
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.tracks.size(), 2u) << "one channel track expected";
    const auto& ev = f.tracks[1].events;
    // The two note events are read from the back of the track, so whatever precedes them does not
    // matter. Without this check the unsigned subtractions below could wrap on a short track.
    ASSERT_GE(ev.size(), 3u);
    const SmfTestEvent& on = ev[ev.size() - 3];
    const SmfTestEvent& off = ev[ev.size() - 2];
    EXPECT_EQ(Hex(on.bytes), Hex({0x93, 67, 80}));
    // The note on comes 100 clock units into the take and the note off 300 units in. Both ticks
    // lie 400 above that, giving 500 and 700, so the note lasts 200 ticks.
    EXPECT_EQ(on.tick, 500u);
    EXPECT_EQ(Hex(off.bytes), Hex({0x83, 67, 0}));
    EXPECT_EQ(off.tick, 700u);
}

// A failed start must show one warning, return -1 and leave no take running.
TEST_F(PlayTakeTest, ToggleRecordingReportsABlockThatCannotBeHad) {
    ASSERT_EQ(RecorderStart(), 0); // a block already held makes the next one impossible
    PromptRecorder prompts;
    EXPECT_EQ(ToggleRecording(nullptr, port_), -1);
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, "記録スペースの確保に失敗しました。");
    EXPECT_EQ(prompts.asked()[0].caption, "録音失敗");
    EXPECT_EQ(prompts.asked()[0].icon, PROMPT_ICON_WARNING);
    EXPECT_EQ(prompts.asked()[0].buttons, PROMPT_OK);
    EXPECT_EQ(RecorderTakeRunning(), 0);
    // Frees the block taken above so that the next toggle can start a take. That take is left
    // running for TearDown to discard.
    RecorderDiscard();
    EXPECT_EQ(ToggleRecording(nullptr, port_), 1) << "the toggle works again";
}

// The take belongs to the recorder and not to the port, so closing and reopening the port must
// neither end it nor stop the capture.
TEST_F(PlayTakeTest, RecorderTakeKeepsRunningWhenThePortIsReopened) {
    ASSERT_EQ(ToggleRecording(nullptr, port_), 1);
    takeClockNow = 2000;
    MidiNote(port_, 1, 60, 100);
    // The sound settings change: the port is closed, opened again and the module reset.
    ASSERT_EQ(MidiClose(port_), 0);
    // If the reopening below fails, TearDown must not close the old port again.
    port_ = nullptr;
    ASSERT_EQ(MidiOpen(&port_, 0), 0);
    ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
    ASSERT_EQ(MidiResetModule(port_), 0);
    EXPECT_EQ(RecorderTakeRunning(), 1);
    EXPECT_EQ(RecorderIsCapturing(), 1);
    takeClockNow = 2500;
    MidiNote(port_, 1, 62, 100);
    std::vector<Event> held = HeldEvents();
    ASSERT_FALSE(held.empty());
    // Only the last event is compared, as the reopening and reset may have added events before it.
    // Its time is the clock's own reading, 2500, not the 1500 since the take began, and 0x91 is a
    // note on for channel 1.
    EXPECT_EQ(held.back(), (Event{2500, {0x91, 62, 100}}));
}

} // namespace
