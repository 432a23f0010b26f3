// Image button and error box text.
#include "mzl_gui.h"

#include <allegro5/allegro_image.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

// Which frame cut fails, when armed; a file-local record, since the cutter below
// takes Allegro's signature and no user data.
struct planted_cut_failure {
    bool armed;
    int calls;
    int fail_at;
};
static planted_cut_failure planted_cut{};

// Allegro's frame cutter as the widget sees it: defined in this program, it takes
// the place of the library's, which never fails on its own but for want of memory.
extern "C" ALLEGRO_BITMAP* al_create_sub_bitmap(ALLEGRO_BITMAP* parent, int x, int y, int w,
                                                int h) {
    using cutter = ALLEGRO_BITMAP* (*)(ALLEGRO_BITMAP*, int, int, int, int);
    // Looked up once, at the first call, through the static local: RTLD_NEXT finds the next
    // definition of this symbol after this program's own, so every call that is not made to fail
    // goes on to the library's cutter.
    static const auto real = reinterpret_cast<cutter>(dlsym(RTLD_NEXT, "al_create_sub_bitmap"));
    // The post-increment compares before counting, and the && stops before it while disarmed, so
    // calls counts only armed calls from zero; with fail_at 1 the first armed cut goes through and
    // the second returns null.
    if (planted_cut.armed && planted_cut.calls++ == planted_cut.fail_at) {
        return nullptr;
    }
    return real(parent, x, y, w, h);
}

namespace {

// Channels are 8-bit and compared exactly, so the checks depend on memory bitmaps keeping these
// pure colours unchanged through save, load and drawing.
struct rgb {
    unsigned char r;
    unsigned char g;
    unsigned char b;
};

// One colour per frame, and one for the spare rows that no frame owns.
constexpr std::array<rgb, 3> frame_colours = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
// White is distinct from every frame colour and from the black background, so any spare row that
// reaches a frame or the screen is caught.
constexpr rgb spare_colour = {255, 255, 255};
constexpr rgb background_colour = {0, 0, 0};

// Coordinates are relative to the bitmap passed in, so on a frame sub-bitmap (0, 0) is the frame's
// own top-left corner, not the strip's.
rgb pixel_at(ALLEGRO_BITMAP* bitmap, int px, int py) {
    rgb c{};
    al_unmap_rgb(al_get_pixel(bitmap, px, py), &c.r, &c.g, &c.b);
    return c;
}

bool same(rgb a, rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

ALLEGRO_COLOR colour_of(rgb c) {
    return al_map_rgb(c.r, c.g, c.b);
}

class gui_test : public testing::Test {
  protected:
    // Runs once before the fixture's tests; Allegro and its image addon must be started before any
    // bitmap is created or any PNG is saved or loaded.
    static void SetUpTestSuite() {
        ASSERT_TRUE(al_init());
        ASSERT_TRUE(al_init_image_addon());
    }

    void SetUp() override {
        // Memory bitmaps need no display, and al_load_bitmap uses these flags, so the image
        // button_init loads can also be read back with al_get_pixel.
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    }

    void TearDown() override {
        // TearDown runs even after a failed expectation, so strip files do not pile up in the temp
        // directory.
        for (const std::string& path : written) {
            std::filesystem::remove(path);
        }
    }

    // Writes a strip whose frames are filled with frame_colours, spare rows white.
    std::string make_strip(int w, int h) {
        // Rounds down: heights 90, 91 and 92 all give 30, and with 92 rows 90 and 91 stay white
        // spare rows.
        const int frame_h = h / 3;
        ALLEGRO_BITMAP* strip = al_create_bitmap(w, h);
        EXPECT_NE(strip, nullptr);
        ALLEGRO_BITMAP* old_target = al_get_target_bitmap();
        al_set_target_bitmap(strip);
        // Clearing to white first leaves the rows past 3 * frame_h as spare colour; the loops
        // below overwrite only the frame rows.
        al_clear_to_color(colour_of(spare_colour));
        for (int s = 0; s < 3; ++s) {
            for (int py = s * frame_h; py < (s + 1) * frame_h; ++py) {
                for (int px = 0; px < w; ++px) {
                    al_put_pixel(px, py, colour_of(frame_colours[static_cast<std::size_t>(s)]));
                }
            }
        }
        // al_put_pixel draws on the current target, so the target was switched to the strip and is
        // now restored for the caller.
        al_set_target_bitmap(old_target);
        // The process id and size keep names apart across test processes and sizes; a repeated
        // size in one test reuses the same file.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("mzl_gui_" + std::to_string(getpid()) + "_" + std::to_string(w) +
                                   "x" + std::to_string(h) + ".png"))
                                     .string();
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void.
        EXPECT_TRUE(al_save_bitmap(path.c_str(), strip));
        al_destroy_bitmap(strip);
        written.push_back(path);
        return path;
    }

    // Every path make_strip saved, for TearDown to delete.
    std::vector<std::string> written;
};

// A placed 50 x 30 button at (100, 200) for the state rules, which need no image.
button placed_button(bool toggle, button_state state) {
    // Zero-initialised, so image and frames are null and no bitmap is owned; these buttons are
    // never destroyed.
    button b{};
    b.x = 100;
    b.y = 200;
    b.width = 50;
    b.height = 30;
    b.toggle = toggle;
    b.state = state;
    return b;
}

// Only position and the button mask are set; every other field stays zero.
ALLEGRO_MOUSE_STATE mouse_at(int x, int y, int buttons) {
    ALLEGRO_MOUSE_STATE m{};
    m.x = x;
    m.y = y;
    m.buttons = buttons;
    return m;
}

// A HELD_EITHER row is run twice, once with the left button down and once with it up.
enum held_case { HELD_NO, HELD_YES, HELD_EITHER };

struct update_case {
    bool toggle;
    button_state before;
    bool inside;
    held_case held;
    button_state after;
    bool changed;
};

// Push rows fall back to NORMAL outside and to HOVER when released inside. Toggle rows keep
// PRESSED outside and on release, and a held press flips PRESSED to NORMAL. In every row changed
// is true exactly when after differs from before.
constexpr std::array<update_case, 18> update_cases = {{
    // push
    {false, BUTTON_NORMAL, false, HELD_EITHER, BUTTON_NORMAL, false},
    {false, BUTTON_HOVER, false, HELD_EITHER, BUTTON_NORMAL, true},
    {false, BUTTON_PRESSED, false, HELD_EITHER, BUTTON_NORMAL, true},
    {false, BUTTON_NORMAL, true, HELD_NO, BUTTON_HOVER, true},
    {false, BUTTON_HOVER, true, HELD_NO, BUTTON_HOVER, false},
    {false, BUTTON_PRESSED, true, HELD_NO, BUTTON_HOVER, true},
    {false, BUTTON_NORMAL, true, HELD_YES, BUTTON_PRESSED, true},
    {false, BUTTON_HOVER, true, HELD_YES, BUTTON_PRESSED, true},
    {false, BUTTON_PRESSED, true, HELD_YES, BUTTON_PRESSED, false},
    // toggle
    {true, BUTTON_NORMAL, false, HELD_EITHER, BUTTON_NORMAL, false},
    {true, BUTTON_HOVER, false, HELD_EITHER, BUTTON_NORMAL, true},
    {true, BUTTON_PRESSED, false, HELD_EITHER, BUTTON_PRESSED, false},
    {true, BUTTON_NORMAL, true, HELD_NO, BUTTON_HOVER, true},
    {true, BUTTON_HOVER, true, HELD_NO, BUTTON_HOVER, false},
    {true, BUTTON_PRESSED, true, HELD_NO, BUTTON_PRESSED, false},
    {true, BUTTON_NORMAL, true, HELD_YES, BUTTON_PRESSED, true},
    {true, BUTTON_HOVER, true, HELD_YES, BUTTON_PRESSED, true},
    {true, BUTTON_PRESSED, true, HELD_YES, BUTTON_NORMAL, true},
}};

TEST(ButtonUpdate, FollowsThePushAndToggleTables) {
    for (std::size_t i = 0; i < update_cases.size(); ++i) {
        const update_case& c = update_cases[i];
        for (const bool held : {false, true}) {
            // Skips the pass whose held value the row does not allow.
            if ((c.held == HELD_NO && held) || (c.held == HELD_YES && !held)) {
                continue;
            }
            SCOPED_TRACE("row " + std::to_string(i) + (held ? " held" : " not held"));
            button b = placed_button(c.toggle, c.before);
            // A stale prev_state must not leak into the result.
            b.prev_state = c.after;
            // (120, 210) lies inside the 50 x 30 button at (100, 200), and (10, 10) lies outside
            // it.
            const ALLEGRO_MOUSE_STATE m = c.inside ? mouse_at(120, 210, held ? MOUSE_LEFT : 0)
                                                   : mouse_at(10, 10, held ? MOUSE_LEFT : 0);
            EXPECT_EQ(button_update(&b, &m), c.changed);
            EXPECT_EQ(b.state, c.after);
            // After the update, prev_state holds the state from before it, whatever stale value it
            // had.
            EXPECT_EQ(b.prev_state, c.before);
        }
    }
}

// Only MOUSE_LEFT presses; the right or middle bit alone gives only HOVER, but added to the left
// bit it does not stop the press.
TEST(ButtonUpdate, OnlyThePrimaryBitPresses) {
    struct bits_case {
        int buttons;
        button_state after;
    };
    constexpr std::array<bits_case, 5> cases = {{
        {MOUSE_RIGHT, BUTTON_HOVER},
        {MOUSE_MIDDLE, BUTTON_HOVER},
        {MOUSE_RIGHT | MOUSE_MIDDLE, BUTTON_HOVER},
        {MOUSE_LEFT | MOUSE_RIGHT, BUTTON_PRESSED},
        {MOUSE_LEFT | MOUSE_MIDDLE, BUTTON_PRESSED},
    }};
    for (const bool toggle : {false, true}) {
        for (const bits_case& c : cases) {
            SCOPED_TRACE("buttons " + std::to_string(c.buttons) + (toggle ? " toggle" : " push"));
            button b = placed_button(toggle, BUTTON_NORMAL);
            const ALLEGRO_MOUSE_STATE m = mouse_at(120, 210, c.buttons);
            EXPECT_TRUE(button_update(&b, &m));
            EXPECT_EQ(b.state, c.after);
        }
    }
}

// A held mouse flips a toggle button at each update with no release between, so the state goes
// PRESSED, NORMAL, PRESSED.
TEST(ButtonUpdate, ToggleFlipsAtEveryHeldUpdate) {
    button b = placed_button(true, BUTTON_NORMAL);
    const ALLEGRO_MOUSE_STATE m = mouse_at(120, 210, MOUSE_LEFT);
    for (const button_state expected : {BUTTON_PRESSED, BUTTON_NORMAL, BUTTON_PRESSED}) {
        EXPECT_TRUE(button_update(&b, &m));
        EXPECT_EQ(b.state, expected);
    }
}

// The hit area is half-open: x in [100, 150) and y in [200, 230), because the 90-row strip gives a
// 50 x 30 button.
TEST_F(gui_test, HitAreaEdges) {
    button b{};
    ASSERT_TRUE(button_init(&b, false, make_strip(50, 90).c_str(), 100, 200));
    struct point_case {
        int x;
        int y;
        bool inside;
    };
    constexpr std::array<point_case, 6> cases = {{
        {100, 200, true},
        {149, 229, true},
        {150, 210, false},
        {99, 210, false},
        {120, 199, false},
        {120, 230, false},
    }};
    for (const point_case& c : cases) {
        SCOPED_TRACE("(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        // Each point starts from NORMAL, so the only outcomes are HOVER inside and NORMAL outside.
        b.state = BUTTON_NORMAL;
        const ALLEGRO_MOUSE_STATE m = mouse_at(c.x, c.y, 0);
        button_update(&b, &m);
        EXPECT_EQ(b.state, c.inside ? BUTTON_HOVER : BUTTON_NORMAL);
    }
    button_destroy(&b);
}

TEST_F(gui_test, FramesAreThirdsOfTheStrip) {
    // One or two rows beyond a multiple of three are dropped, so each height must still give
    // 30-row frames at y 0, 30 and 60.
    for (const int h : {90, 91, 92}) {
        SCOPED_TRACE("height " + std::to_string(h));
        button b{};
        ASSERT_TRUE(button_init(&b, true, make_strip(50, h).c_str(), 3, 4));
        EXPECT_EQ(b.x, 3);
        EXPECT_EQ(b.y, 4);
        EXPECT_TRUE(b.toggle);
        EXPECT_EQ(b.state, BUTTON_NORMAL);
        EXPECT_EQ(b.prev_state, BUTTON_NORMAL);
        EXPECT_EQ(b.width, 50);
        EXPECT_EQ(b.height, 30);
        ASSERT_NE(b.image, nullptr);
        for (int s = 0; s < 3; ++s) {
            ALLEGRO_BITMAP* frame = b.frames[static_cast<std::size_t>(s)];
            ASSERT_NE(frame, nullptr);
            // Frames are sub-bitmaps of the loaded image, not copies, so destroying the image must
            // come after destroying them.
            EXPECT_EQ(al_get_parent_bitmap(frame), b.image);
            EXPECT_EQ(al_get_bitmap_x(frame), 0);
            EXPECT_EQ(al_get_bitmap_y(frame), s * 30);
            EXPECT_EQ(al_get_bitmap_width(frame), 50);
            EXPECT_EQ(al_get_bitmap_height(frame), 30);
            const rgb want = frame_colours[static_cast<std::size_t>(s)];
            EXPECT_TRUE(same(pixel_at(frame, 0, 0), want));
            EXPECT_TRUE(same(pixel_at(frame, 49, 29), want));
        }
        button_destroy(&b);
    }
}

// The 92-row strip carries two white spare rows below its frames.
TEST_F(gui_test, DrawsTheFrameOfTheStateAtItsPlace) {
    button b{};
    ASSERT_TRUE(button_init(&b, false, make_strip(50, 92).c_str(), 10, 20));
    ALLEGRO_BITMAP* target = al_create_bitmap(100, 100);
    ASSERT_NE(target, nullptr);
    al_set_target_bitmap(target);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE("state " + std::to_string(s));
        al_clear_to_color(colour_of(background_colour));
        // States 0, 1 and 2 pick the red, green and blue frames, in the order make_strip filled
        // them.
        b.state = static_cast<button_state>(s);
        button_draw(&b);
        const rgb want = frame_colours[static_cast<std::size_t>(s)];
        // The drawn frame must cover (10, 20) to (59, 49), with the pixels just left, right and
        // above it still background.
        EXPECT_TRUE(same(pixel_at(target, 10, 20), want));
        EXPECT_TRUE(same(pixel_at(target, 59, 49), want));
        EXPECT_TRUE(same(pixel_at(target, 9, 20), background_colour));
        EXPECT_TRUE(same(pixel_at(target, 60, 20), background_colour));
        EXPECT_TRUE(same(pixel_at(target, 10, 19), background_colour));
        // The spare rows of the strip stay off the screen.
        EXPECT_TRUE(same(pixel_at(target, 10, 50), background_colour));
    }
    // The target is unset before it is destroyed, so no destroyed bitmap stays the drawing target.
    al_set_target_bitmap(nullptr);
    al_destroy_bitmap(target);
    button_destroy(&b);
}

TEST_F(gui_test, InvalidStateDrawsNothingAndLogsOneUnterminatedLine) {
    button b{};
    ASSERT_TRUE(button_init(&b, false, make_strip(50, 90).c_str(), 0, 0));
    ALLEGRO_BITMAP* target = al_create_bitmap(60, 40);
    ASSERT_NE(target, nullptr);
    al_set_target_bitmap(target);
    // 3 lies just past the three frames and -1 just before them.
    for (const int state : {3, -1}) {
        SCOPED_TRACE("state " + std::to_string(state));
        al_clear_to_color(colour_of(background_colour));
        b.state = static_cast<button_state>(state);
        const button before = b;
        // Flushing before capture keeps earlier buffered output out of it; flushing after makes
        // sure the message is in the capture before it is read.
        fflush(stdout);
        testing::internal::CaptureStdout();
        button_draw(&b);
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        // regex_match needs the whole output to match: the source file name, a line number in
        // parentheses, then the message and the state, with nothing after.
        const std::regex expected("mzl_gui\\.cpp\\([0-9]+\\): Error, Invalid state: " +
                                  std::to_string(state));
        EXPECT_TRUE(std::regex_match(out, expected)) << out;
        EXPECT_EQ(out.find('\n'), std::string::npos);
        EXPECT_EQ(b.state, before.state);
        EXPECT_EQ(b.prev_state, before.prev_state);
        EXPECT_EQ(b.image, before.image);
        EXPECT_EQ(b.frames, before.frames);
        for (int py = 0; py < 40; ++py) {
            for (int px = 0; px < 60; ++px) {
                ASSERT_TRUE(same(pixel_at(target, px, py), background_colour)) << px << "," << py;
            }
        }
    }
    al_set_target_bitmap(nullptr);
    al_destroy_bitmap(target);
    b.state = BUTTON_NORMAL;
    button_destroy(&b);
}

TEST_F(gui_test, MissingImageFailsAndLeavesNothingToRelease) {
    button b{};
    const std::string missing = (std::filesystem::temp_directory_path() /
                                 ("mzl_gui_missing_" + std::to_string(getpid()) + ".png"))
                                    .string();
    // Even on failure, position and toggle are recorded, while size stays zero and every pointer
    // stays null.
    EXPECT_FALSE(button_init(&b, true, missing.c_str(), 7, 8));
    EXPECT_EQ(b.image, nullptr);
    EXPECT_EQ(b.x, 7);
    EXPECT_EQ(b.y, 8);
    EXPECT_TRUE(b.toggle);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    for (ALLEGRO_BITMAP* frame : b.frames) {
        EXPECT_EQ(frame, nullptr);
    }
    // Destroying a button whose init failed must leave it as empty as it was.
    button_destroy(&b);
    EXPECT_EQ(b.image, nullptr);
}

TEST_F(gui_test, FrameThatCannotBeCutFailsLikeAMissingImage) {
    const std::string strip = make_strip(50, 90);
    for (int frame = 0; frame < BUTTON_FRAME_COUNT; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame) + " cannot be cut");
        // fail_at equals frame, so pass 0 fails the first cut and pass 2 fails the last, after two
        // frames have already been cut.
        planted_cut = planted_cut_failure{true, 0, frame};
        button b{};
        const bool made = button_init(&b, false, strip.c_str(), 7, 8);
        // Disarmed at once, so nothing later in this test or in any other test fails a cut.
        planted_cut = planted_cut_failure{};
        EXPECT_FALSE(made);
        // After any failed cut, init must release what it had already made and leave the button as
        // a missing image does.
        EXPECT_EQ(b.image, nullptr);
        for (ALLEGRO_BITMAP* f : b.frames) {
            EXPECT_EQ(f, nullptr);
        }
        EXPECT_EQ(b.width, 0);
        EXPECT_EQ(b.height, 0);
        button_destroy(&b);
    }
    // With nothing planted the same strip gives a whole button.
    button b{};
    // Shows that the failures above came only from the planted cut, not from the strip.
    ASSERT_TRUE(button_init(&b, false, strip.c_str(), 7, 8));
    for (ALLEGRO_BITMAP* f : b.frames) {
        EXPECT_NE(f, nullptr);
    }
    button_destroy(&b);
}

TEST_F(gui_test, DestroyTwiceReleasesOnce) {
    button b{};
    ASSERT_TRUE(button_init(&b, false, make_strip(50, 90).c_str(), 0, 0));
    button_destroy(&b);
    EXPECT_EQ(b.image, nullptr);
    for (ALLEGRO_BITMAP* frame : b.frames) {
        EXPECT_EQ(frame, nullptr);
    }
    // Every pointer is cleared, so the second call has nothing left to free.
    button_destroy(&b);
    EXPECT_EQ(b.image, nullptr);
}

// The result is "location(line): message", and the function returns the buffer it was given.
// Negative lines keep their sign, an empty message leaves the trailing ": ", and % signs in the
// message come through literally.
TEST(ErrorText, ComposesLocationLineAndMessage) {
    struct text_case {
        const char* location;
        int line;
        const char* message;
        const char* expected;
    };
    constexpr std::array<text_case, 5> cases = {{
        {"main", 7, "Error loading Grid.png.", "main(7): Error loading Grid.png."},
        {"main", -12, "Error loading Save.png.", "main(-12): Error loading Save.png."},
        {"main", 232, "", "main(232): "},
        {"main", 1, "100% done", "main(1): 100% done"},
        {"main", 2, "%s%n", "main(2): %s%n"},
    }};
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::array<char, ERROR_TEXT_SIZE> text{};
        EXPECT_EQ(compose_error_text(text.data(), text.size(), c.location, c.line, c.message),
                  text.data());
        EXPECT_STREQ(text.data(), c.expected);
    }
}

// 32 sentinel bytes on each side catch any write outside the ERROR_TEXT_SIZE bytes handed over.
TEST(ErrorText, OverlongTextIsCutInsideTheBuffer) {
    constexpr std::size_t guard = 32;
    constexpr char sentinel = '#';
    std::array<char, guard + ERROR_TEXT_SIZE + guard> memory{};
    memory.fill(sentinel);
    char* text = memory.data() + guard;
    const std::string message(400, 'x');
    // "main(7): " adds 9 characters to the 400 x's; the test expects the 409 to be cut to
    // ERROR_TEXT_SIZE - 1 characters plus the terminator.
    compose_error_text(text, ERROR_TEXT_SIZE, "main", 7, message.c_str());
    const std::string full = "main(7): " + message;
    EXPECT_EQ(std::strlen(text), ERROR_TEXT_SIZE - 1);
    EXPECT_EQ(std::string(text), full.substr(0, ERROR_TEXT_SIZE - 1));
    EXPECT_EQ(text[ERROR_TEXT_SIZE - 1], '\0');
    // Both guards must still hold only sentinels, so the cut happened inside the buffer.
    for (std::size_t i = 0; i < guard; ++i) {
        EXPECT_EQ(memory[i], sentinel) << "before, " << i;
        EXPECT_EQ(memory[guard + ERROR_TEXT_SIZE + i], sentinel) << "after, " << i;
    }
}

} // namespace
