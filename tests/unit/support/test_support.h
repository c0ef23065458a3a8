// Small helpers shared by the unit tests: a private temporary directory, a trace capture and a
// recording message-box responder.
#pragma once
#include <string>
#include <vector>

#include "platform/prompt.h"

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
