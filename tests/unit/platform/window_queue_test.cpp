/*
 * Checks the order in which posted window messages run, the packing of a point into one message
 * parameter, and the answer a prompt gives when nobody handles it. In the queue tests a virtual
 * window's procedure records what it gets, and a post reaches it only when WindowDispatchPosted
 * runs. The record and the window are shared globals, so each queue test clears the one and
 * creates the other before posting.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/prompt.h"
#include "platform/window.h"

namespace {

struct Seen {
    uint32_t message;
    WParam w;
    LParam l;
};
std::vector<Seen> seen;
// Global because the thread lambdas capture nothing; it is set before the threads start and stays
// unchanged until they are joined.
Window self = nullptr;

LResult Record(Window window, uint32_t message, WParam w, LParam l) {
    seen.push_back({message, w, l});
    if (message == WM_USER + 1) WindowPost(window, WM_USER + 2, 0, 0); // posted from a handler
    // One more than the message, so WindowSend's result shows that the procedure's own answer
    // comes back: 5 gives 6.
    return (LResult)message + 1;
}

TEST(WindowQueue, PostsRunInOrderAfterTheCurrentMessage) {
    seen.clear();
    self = WindowCreateVirtual(Record);
    EXPECT_EQ(WindowSend(self, 5, 6, 7), 6);
    ASSERT_EQ(seen.size(), 1u);
    WindowPost(self, WM_USER + 1, -1, -2);
    WindowPost(self, WM_USER + 3, 3, 4);
    EXPECT_EQ(seen.size(), 1u) << "a post does not run at once";
    // The first round runs WM_USER + 1 and + 3; the + 2 posted meanwhile runs alone in the second.
    EXPECT_EQ(WindowDispatchPosted(), 2) << "what a handler posts waits for the next round";
    EXPECT_EQ(WindowDispatchPosted(), 1);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].message, WM_USER + 1);
    EXPECT_EQ(seen[1].w, -1);
    EXPECT_EQ(seen[1].l, -2);
    EXPECT_EQ(seen[2].message, WM_USER + 3);
    EXPECT_EQ(seen[3].message, WM_USER + 2);
    EXPECT_EQ(WindowPost(nullptr, 1, 0, 0), -1);
    WindowDestroyVirtual(self);
}

TEST(WindowQueue, PostsFromOtherThreadsKeepEachThreadsOrder) {
    seen.clear();
    self = WindowCreateVirtual(Record);
    std::thread a([] {
        for (int i = 0; i < 500; i++)
            WindowPost(self, WM_USER + 10, i, 0);
    });
    std::thread b([] {
        for (int i = 0; i < 500; i++)
            WindowPost(self, WM_USER + 11, i, 0);
    });
    a.join();
    b.join();
    WindowDispatchPosted();
    ASSERT_EQ(seen.size(), 1000u);
    WParam next[2] = {0, 0};
    for (const Seen& s : seen) {
        int k = s.message == WM_USER + 10 ? 0 : 1;
        // The two threads may interleave freely, but each one's numbers must run from 0 to 499
        // without a gap.
        EXPECT_EQ(s.w, next[k]++);
    }
    WindowPost(self, WM_USER + 10, 0, 0);
    WindowDropPosted(self);
    EXPECT_EQ(WindowDispatchPosted(), 0) << "a destroyed window gets nothing more";
    WindowDestroyVirtual(self);
}

TEST(WindowQueue, PointParamsKeepNegativeCoordinates) {
    // Ends with the limits of a signed 16-bit half; without sign extension -1 would come back as
    // 65535.
    const int points[][2] = {{0, 0}, {-1, 5}, {1023, -768}, {32767, -32768}};
    for (const auto& p : points) {
        LParam l = MakePointParam(p[0], p[1]);
        EXPECT_EQ(PointParamX(l), p[0]);
        EXPECT_EQ(PointParamY(l), p[1]);
    }
}

TEST(Prompt, WithoutAnyHandlerTheDefaultButtonAnswers) {
    // def counts the buttons from 0, so with yes, no and cancel a 2 means cancel.
    const struct {
        int buttons, def, answer;
    } cases[] = {{PROMPT_OK, 0, ANSWER_OK},
                 {PROMPT_YES_NO, 1, ANSWER_NO},
                 {PROMPT_YES_NO, 0, ANSWER_YES},
                 {PROMPT_YES_NO_CANCEL, 2, ANSWER_CANCEL},
                 {PROMPT_OK_CANCEL, 1, ANSWER_CANCEL}};
    for (const auto& c : cases)
        EXPECT_EQ(PromptShow(nullptr, "t", "c", c.buttons, PROMPT_ICON_QUESTION, c.def), c.answer)
            << c.buttons << "/" << c.def;
}

} // namespace
