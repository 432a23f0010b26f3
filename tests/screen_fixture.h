// One private screen per suite of frame tests: Xvfb, the window and synthetic assets.
#pragma once

#include "screen_setup.h"

#include <gtest/gtest.h>

// A fixture on top of base whose suite draws on a screen of its own. The screen
// comes up before the suite's first test and goes after its last; every test
// fails at once when it did not come up.
template <typename base = testing::Test> class screen_fixture : public base {
  protected:
    static void SetUpTestSuite() {
        screen_up = screen_setup_start(&screen);
        ASSERT_TRUE(screen_up) << "no Xvfb, window or synthetic assets";
    }

    static void TearDownTestSuite() {
        screen_setup_stop(&screen);
        screen_up = false;
    }

    void SetUp() override {
        base::SetUp();
        ASSERT_TRUE(screen_up);
    }

    // Gives the editor the screen's buttons, which have images and stand at
    // their places, and the synthetic background strip's tile count.
    static void use_screen(editor* ed) {
        ed->panel = screen.panel;
        ed->background_count = background_tile_count(screen.assets.background_strip);
    }

    static inline screen_setup screen = {};
    static inline bool screen_up = false;
};
