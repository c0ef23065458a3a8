// Small helpers shared by the unit tests: a private temporary directory, a trace capture and a
// recording message-box responder.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/prompt.h"

// A test peer that the set-up script installs (midicsv, mido, a soundfont) is missing: on a
// developer's machine the test is skipped; under CI (CI=true) it fails, since a skip there would
// hide a broken install step. Use inside a test body, like GTEST_SKIP.
#define SKIP_OR_FAIL_WITHOUT_PEER(peer)                                                            \
    do {                                                                                           \
        const char* ci = std::getenv("CI");                                                        \
        if (ci != nullptr && std::strcmp(ci, "true") == 0)                                         \
            FAIL() << peer << " is missing, and scripts/setup.sh installs it";                     \
        else                                                                                       \
            GTEST_SKIP() << peer << " is not installed";                                           \
    } while (0)

// A fresh directory for one test, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

// What a shell command (a peer reading back a file the test wrote) prints on standard output;
// empty when it cannot be started.
std::string RunCommand(const std::string& command);
// The text's lines without their line ends (\n or \r\n), empty lines left out.
std::vector<std::string> Lines(const std::string& text);

// What the process writes on file descriptor 2 (standard error, the developer's terminal) while it
// lives goes to a file: the audio and MIDI libraries write there directly, past the trace channel.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Gives standard error back and returns what was written to it.
    std::string Stop();

  private:
    TempDir dir_;
    std::string path_;
    int saved_ = -1;
};

// Collects the trace channel's text while it lives.
class TraceCapture {
  public:
    TraceCapture();
    ~TraceCapture();
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

  private:
    static void Sink(const char* text, void* context);
    std::string text_;
};

// Answers message boxes from a list of answers (the last one repeats; default ANSWER_OK) and
// records every request while it lives.
struct AskedPrompt {
    std::string text;
    std::string caption;
    int buttons;
    int icon;
    int defaultButton;
};
class PromptRecorder {
  public:
    explicit PromptRecorder(std::vector<int> answers = {});
    ~PromptRecorder();
    const std::vector<AskedPrompt>& asked() const { return asked_; }

  private:
    static int Answer(const PromptRequest* request, void* context);
    std::vector<int> answers_;
    std::vector<AskedPrompt> asked_;
};
