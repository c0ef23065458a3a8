/*
 * Checks that DebugOut traces a location line, the system's text for errno and an optional reason,
 * and that EmptyExistingFile truncates a file without creating a missing one. A TraceCapture made
 * before the call collects the output, and errno is set ahead of the call where its text is
 * compared, because DebugOut takes its second line from there. Texts of 600 characters test the
 * cut at a 512-character buffer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/test_support.h"
#include "util/debug_out.h"

namespace {

TEST(DebugOut, TracesTheLocationThenTheSystemText) {
    TraceCapture trace;
    errno = ENOENT;
    DebugOut(295, "spltsys", nullptr);
    EXPECT_EQ(trace.text(),
              std::string("LINE:295 / FILE:spltsys\n") + std::strerror(ENOENT) + "\n");
}

TEST(DebugOut, OverlongModuleIsAnnouncedAndCut) {
    TraceCapture trace;
    std::string module(600, 'm');
    DebugOut(1, module.c_str(), nullptr);
    const std::string& t = trace.text();
    const std::string overflow = "DebugOut Buffer Overflow!!\n";
    ASSERT_EQ(t.compare(0, overflow.size(), overflow), 0) << t;
    size_t lineEnd = t.find('\n', overflow.size());
    ASSERT_NE(lineEnd, std::string::npos);
    // lineEnd is the index of the newline, so adding 1 counts it too: 510 characters and the
    // newline make 511, which leaves one place for the terminating null.
    EXPECT_EQ(lineEnd - overflow.size() + 1, 511u) << "the cut line fits the 512-character buffer";
    EXPECT_EQ(t.compare(overflow.size(), 16, "LINE:1 / FILE:mm"), 0);
}

TEST(DebugOut, TracesTheReasonAsAThirdLine) {
    const std::string pair = std::string("LINE:42 / FILE:play\n") + std::strerror(EACCES) + "\n";
    struct Case {
        const char* name;
        const char* reason;
        std::string expected;
    };
    const Case cases[] = {
        {"a reason", "cannot reset the sound module", pair + "cannot reset the sound module\n"},
        {"a null reason", nullptr, pair},
        {"an empty reason", "", pair},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        errno = EACCES;
        DebugOut(42, "play", c.reason);
        EXPECT_EQ(trace.text(), c.expected) << c.name;
    }
}

TEST(DebugOut, OverlongReasonIsAnnouncedAndCutToAWholeLine) {
    TraceCapture trace;
    errno = ENOENT;
    std::string reason(600, 'r');
    DebugOut(7, "pltctrl", reason.c_str());
    // Of the 600 characters 510 stay, since the newline and the terminating null need the other
    // two places. The notice follows the system text because here the reason alone is too long.
    EXPECT_EQ(trace.text(), std::string("LINE:7 / FILE:pltctrl\n") + std::strerror(ENOENT) +
                                "\nDebugOut Buffer Overflow!!\n" + std::string(510, 'r') + "\n")
        << "the cut reason fits the 512-character buffer and still ends its line";
}

TEST(EmptyExistingFile, EmptiesOnlyExistingFiles) {
    TempDir dir;
    std::string missing = dir.file("missing.plt");
    TraceCapture trace;
    EXPECT_EQ(EmptyExistingFile(missing.c_str()), -1);
    // An empty result could also come from an empty file, so the fopen below settles whether the
    // file exists.
    EXPECT_EQ(ReadFileText(missing), "");
    FILE* probe = std::fopen(missing.c_str(), "r");
    EXPECT_EQ(probe, nullptr) << "no file is created";
    if (probe) std::fclose(probe);
    EXPECT_EQ(trace.text(), "") << "a missing file is not traced";

    std::string full = dir.file("full.plt");
    WriteFileText(full, std::string(10240, 'x'));
    EXPECT_EQ(EmptyExistingFile(full.c_str()), 0);
    EXPECT_EQ(ReadFileText(full).size(), 0u);
}

} // namespace
