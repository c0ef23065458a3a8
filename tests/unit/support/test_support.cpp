/*
 * Gives tests scratch files, shell output and line splitting, and diverts standard error, trace
 * text and message boxes for as long as an object lives. The diverting classes take over a
 * process-wide channel in the constructor and release it in the destructor. Trace and prompt
 * captures release by setting no receiver, so two of one kind must not nest: once the inner one
 * ends, the outer one gets nothing more.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/test_hooks.h"
#include "platform/trace.h"

TempDir::TempDir() {
    const char* base = std::getenv("SORVANE_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    std::filesystem::create_directories(root);
    std::string pattern = root + "/sorvane-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable copy with a terminating
    // zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The overload with an error code reports failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileText(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// dir_ is declared before path_, so the directory exists by the time path_ is formed from it.
StderrCapture::StderrCapture() : path_(dir_.file("stderr")) {
    // Text still buffered belongs to the old destination and must leave before the descriptor is
    // switched.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
}
StderrCapture::~StderrCapture() {
    Stop();
}
std::string StderrCapture::Stop() {
    // -1 marks standard error as already given back, so a second Stop, or the destructor after it,
    // only reads the file again.
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    return ReadFileText(path_);
}

TraceCapture::TraceCapture() {
    TraceSetSink(&TraceCapture::Sink, this);
}
TraceCapture::~TraceCapture() {
    TraceSetSink(nullptr, nullptr);
}
void TraceCapture::Sink(const char* text, void* context) {
    static_cast<TraceCapture*>(context)->text_ += text;
}

PromptRecorder::PromptRecorder(std::vector<int> answers) : answers_(std::move(answers)) {
    PromptSetResponder(&PromptRecorder::Answer, this);
}
PromptRecorder::~PromptRecorder() {
    PromptSetResponder(nullptr, nullptr);
}
int PromptRecorder::Answer(const PromptRequest* r, void* context) {
    auto* self = static_cast<PromptRecorder*>(context);
    self->asked_.push_back(AskedPrompt{r->text, r->caption, r->buttons, r->icon, r->defaultButton});
    if (self->answers_.empty()) return ANSWER_OK;
    // The request is already stored, so the first one has index 0. With two answers, the third
    // request has index 2 and gets the answer at index 1.
    size_t i = self->asked_.size() - 1;
    return self->answers_[i < self->answers_.size() ? i : self->answers_.size() - 1];
}

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a line end runs to the end of the text. "a\r\n\nb" gives "a" and
        // "b".
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        at = nl + 1;
    }
    return lines;
}
