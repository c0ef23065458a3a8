// The Qt layer for the flow tests: started once for the whole test program under the offscreen
// platform (unless the caller chose another) and shut down at its end, and the loop that lets
// the toolkit's events and the program's posted messages run until both are idle.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "app/flow_harness.h"
#include "platform/ui.h"

class QtFlowLayer : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ASSERT_EQ(PlatformUiInit(nullptr, nullptr), 0);
    }
    void TearDown() override { PlatformUiShutdown(); }
};
// One registration however many test files include this.
inline const ::testing::Environment* const kQtFlowLayer =
    ::testing::AddGlobalTestEnvironment(new QtFlowLayer);

// Runs the toolkit's events and the program's posted messages until both are idle.
inline void Settle(FlowHarness& h) {
    for (int i = 0; i < 20; i++) {
        QCoreApplication::processEvents();
        h.Pump();
    }
}
