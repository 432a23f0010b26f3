// Asset archive: the built Mazello.pak holds exactly the editor's files, each
// decodes through PhysicsFS, and each image has the layout the editor relies on.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_physfs.h>
#include <allegro5/allegro_ttf.h>
#include <physfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

inline constexpr int LINE_STYLES = 20;
inline constexpr int LINE_TILES = 16;
inline constexpr int TILE = 32;
inline constexpr int SPRITE = 50;
inline constexpr int FRAMES = 3;
inline constexpr float OPAQUE = 0.5f;       // a linked edge midpoint is at least this opaque
inline constexpr float TRANSPARENT = 0.05f; // an unlinked edge is at most this opaque
inline constexpr int STROKE_REACH = 12;     // no stroke is wider than this from the midpoint

// Name of line sheet n inside the archive.
std::string line_name(int n) {
    std::array<char, 64> name{};
    std::snprintf(name.data(), name.size(), "Graphics/Lines/Line%02d.png", n);
    return name.data();
}

// Every file the editor loads from the archive.
std::vector<std::string> expected_files() {
    std::vector<std::string> names{"Graphics/Mazello Icon.png",
                                   "Graphics/Hand.png",
                                   "Graphics/Pill Sheet.png",
                                   "Graphics/Chompa.png",
                                   "Graphics/Ghosts.png",
                                   "Graphics/Pickups.png",
                                   "Graphics/Backgrounds.png",
                                   "Fonts/Arial Black.ttf",
                                   "Graphics/Buttons/New.png",
                                   "Graphics/Buttons/Load.png",
                                   "Graphics/Buttons/Save.png",
                                   "Graphics/Buttons/Quit.png",
                                   "Graphics/Buttons/Grid.png",
                                   "Graphics/Buttons/Validate.png",
                                   "Graphics/Buttons/Button.png",
                                   "Graphics/Buttons/Left Arrow.png",
                                   "Graphics/Buttons/Right Arrow.png"};
    for (int n = 0; n < LINE_STYLES; ++n) {
        names.push_back(line_name(n));
    }
    return names;
}

// Collects every regular file under dir in the mounted search path.
void list_files(const std::string& dir, std::vector<std::string>* out) {
    char** entries = PHYSFS_enumerateFiles(dir.c_str());
    ASSERT_NE(entries, nullptr);
    for (char** e = entries; *e != nullptr; ++e) {
        const std::string path = dir.empty() ? std::string(*e) : dir + "/" + *e;
        PHYSFS_Stat st{};
        ASSERT_NE(PHYSFS_stat(path.c_str(), &st), 0) << path;
        if (st.filetype == PHYSFS_FILETYPE_DIRECTORY) {
            list_files(path, out);
        } else {
            out->push_back(path);
        }
    }
    PHYSFS_freeList(entries);
}

// Alpha of pixel (x, y).
float alpha_at(ALLEGRO_BITMAP* bmp, int x, int y) {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    al_unmap_rgba_f(al_get_pixel(bmp, x, y), &r, &g, &b, &a);
    return a;
}

// Whether two regions of the same size hold the same pixels.
bool same_region(ALLEGRO_BITMAP* a, int ax, int ay, ALLEGRO_BITMAP* b, int bx, int by, int w,
                 int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const ALLEGRO_COLOR p = al_get_pixel(a, ax + x, ay + y);
            const ALLEGRO_COLOR q = al_get_pixel(b, bx + x, by + y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) {
                return false;
            }
        }
    }
    return true;
}

// How many pixels of the n x n square at (x0, y0) are opaque.
int opaque_count(ALLEGRO_BITMAP* bmp, int x0, int y0, int n) {
    int count = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            count += alpha_at(bmp, x0 + x, y0 + y) >= OPAQUE ? 1 : 0;
        }
    }
    return count;
}

// One edge of a tile: where its midpoint lies and how to walk along it.
struct tile_edge {
    int bit;
    int x0, y0; // the edge pixel at offset 0 from the midpoint (the pixel before the centre line)
    int dx, dy; // step along the edge
};

// North, east, south and west edges of a 32 x 32 tile.
constexpr std::array<tile_edge, 4> EDGES{{
    {1, 15, 0, 1, 0},
    {2, 31, 15, 0, 1},
    {4, 15, 31, 1, 0},
    {8, 0, 15, 0, 1},
}};

// Mounts the built archive and routes Allegro's file access into it.
class AssetArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(al_init());
        ASSERT_TRUE(al_init_image_addon());
        ASSERT_TRUE(al_init_font_addon());
        ASSERT_TRUE(al_init_ttf_addon());
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(MZ_PAK_PATH, "/", 1), 0) << MZ_PAK_PATH;
        al_set_physfs_file_interface();
    }

    void TearDown() override {
        for (ALLEGRO_BITMAP* bmp : loaded) {
            al_destroy_bitmap(bmp);
        }
        al_set_standard_file_interface();
        PHYSFS_deinit();
    }

    // Loads an image from the archive; it is released after the test.
    ALLEGRO_BITMAP* load(const std::string& name) {
        ALLEGRO_BITMAP* bmp = al_load_bitmap(name.c_str());
        if (bmp != nullptr) {
            loaded.push_back(bmp);
        }
        return bmp;
    }

    std::vector<ALLEGRO_BITMAP*> loaded;
};

TEST_F(AssetArchive, HoldsExactlyTheFilesTheEditorLoads) {
    std::vector<std::string> found;
    list_files("", &found);
    std::vector<std::string> want = expected_files();
    std::sort(found.begin(), found.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
}

TEST_F(AssetArchive, EveryImageDecodes) {
    for (const std::string& name : expected_files()) {
        if (name.ends_with(".png")) {
            EXPECT_NE(load(name), nullptr) << name;
        }
    }
}

TEST_F(AssetArchive, FontIsLatoBlackAndLoadsAtTheEditorsSize) {
    ALLEGRO_FONT* font = al_load_ttf_font("Fonts/Arial Black.ttf", -32, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(al_get_text_width(font, "Pickup/Tool"), 100);
    al_destroy_font(font);

    PHYSFS_File* f = PHYSFS_openRead("Fonts/Arial Black.ttf");
    ASSERT_NE(f, nullptr);
    std::vector<char> packed(static_cast<std::size_t>(PHYSFS_fileLength(f)));
    const PHYSFS_sint64 got = PHYSFS_readBytes(f, packed.data(), packed.size());
    PHYSFS_close(f);
    ASSERT_EQ(got, static_cast<PHYSFS_sint64>(packed.size()));
    std::ifstream in(MZ_FONT_PATH, std::ios::binary);
    const std::vector<char> source((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    EXPECT_EQ(packed, source);
}

// Size rule of one image: exact or least sizes, and for buttons the frame limits.
struct size_rule {
    const char* name;
    int min_w, max_w;
    int min_h, max_h; // of the whole image, or of one frame when frames is 3
    int frames;
};

TEST_F(AssetArchive, ImagesHaveTheSizesTheLayoutNeeds) {
    // Button limits follow the screen: commands at x 759 with tops 72 apart in a 1024 window,
    // toggles 33 px left of their labels and 50 px apart, arrows beside the 512 px strip at
    // x 38 (left at x 6, right at x 552 before SymY at 600), all inside y 712..768.
    const std::array<size_rule, 16> rules{{
        {"Graphics/Mazello Icon.png", 32, 64, 32, 64, 1},
        {"Graphics/Hand.png", 16, 64, 16, 64, 1},
        {"Graphics/Pill Sheet.png", 256, 256, 160, 160, 1},
        {"Graphics/Chompa.png", 100, 4096, 50, 4096, 1},
        {"Graphics/Ghosts.png", 50, 50, 200, 200, 1},
        {"Graphics/Pickups.png", 50, 4096, 50, 4096, 1},
        {"Graphics/Backgrounds.png", 256, 4096, 32, 32, 1},
        {"Graphics/Buttons/New.png", 64, 1024 - 759, 24, 72, FRAMES},
        {"Graphics/Buttons/Load.png", 64, 1024 - 759, 24, 72, FRAMES},
        {"Graphics/Buttons/Save.png", 64, 1024 - 759, 24, 72, FRAMES},
        {"Graphics/Buttons/Quit.png", 64, 1024 - 759, 24, 72, FRAMES},
        {"Graphics/Buttons/Grid.png", 64, 1024 - 759, 24, 72, FRAMES},
        {"Graphics/Buttons/Validate.png", 64, 1024 - 759, 24, 72, FRAMES},
        {"Graphics/Buttons/Button.png", 16, 32, 16, 50, FRAMES},
        {"Graphics/Buttons/Left Arrow.png", 16, 32, 16, 32, FRAMES},
        {"Graphics/Buttons/Right Arrow.png", 16, 48, 16, 32, FRAMES},
    }};
    for (const size_rule& r : rules) {
        ALLEGRO_BITMAP* bmp = load(r.name);
        ASSERT_NE(bmp, nullptr) << r.name;
        const int w = al_get_bitmap_width(bmp);
        const int h = al_get_bitmap_height(bmp);
        EXPECT_EQ(h % r.frames, 0) << r.name;
        EXPECT_GE(w, r.min_w) << r.name;
        EXPECT_LE(w, r.max_w) << r.name;
        EXPECT_GE(h / r.frames, r.min_h) << r.name;
        EXPECT_LE(h / r.frames, r.max_h) << r.name;
    }
    for (int n = 0; n < LINE_STYLES; ++n) {
        ALLEGRO_BITMAP* bmp = load(line_name(n));
        ASSERT_NE(bmp, nullptr) << n;
        EXPECT_EQ(al_get_bitmap_width(bmp), TILE * LINE_TILES) << n;
        EXPECT_EQ(al_get_bitmap_height(bmp), TILE) << n;
    }
    ALLEGRO_BITMAP* strip = load("Graphics/Backgrounds.png");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(al_get_bitmap_width(strip) % TILE, 0);
}

TEST_F(AssetArchive, ButtonFramesShowThreeDifferentStates) {
    const std::array<const char*, 9> buttons{
        {"New", "Load", "Save", "Quit", "Grid", "Validate", "Button", "Left Arrow", "Right Arrow"}};
    for (const char* b : buttons) {
        ALLEGRO_BITMAP* bmp = load(std::string("Graphics/Buttons/") + b + ".png");
        ASSERT_NE(bmp, nullptr) << b;
        const int w = al_get_bitmap_width(bmp);
        const int h = al_get_bitmap_height(bmp) / FRAMES;
        for (int f = 0; f < FRAMES; ++f) {
            const int g = (f + 1) % FRAMES;
            EXPECT_FALSE(same_region(bmp, 0, f * h, bmp, 0, g * h, w, h)) << b << " " << f;
        }
        EXPECT_GT(alpha_at(bmp, w / 2, h / 2), 0.9f) << b;
    }
}

TEST_F(AssetArchive, HandHotSpotIsItsTopLeftPixel) {
    ALLEGRO_BITMAP* hand = load("Graphics/Hand.png");
    ASSERT_NE(hand, nullptr);
    EXPECT_GT(alpha_at(hand, 0, 0), 0.9f);
}

TEST_F(AssetArchive, LineTilesReachExactlyTheirLinkedEdgesAtTheMidpoint) {
    for (int n = 0; n < LINE_STYLES; ++n) {
        ALLEGRO_BITMAP* sheet = load(line_name(n));
        ASSERT_NE(sheet, nullptr);
        for (int t = 0; t < LINE_TILES; ++t) {
            for (const tile_edge& e : EDGES) {
                const bool linked = (t & e.bit) != 0;
                // The two pixels either side of the centre line meet the neighbour's link.
                for (int k = 0; k <= 1; ++k) {
                    const float a = alpha_at(sheet, TILE * t + e.x0 + k * e.dx, e.y0 + k * e.dy);
                    if (linked) {
                        EXPECT_GE(a, OPAQUE) << "style " << n << " tile " << t << " bit " << e.bit;
                    }
                }
                // Away from a linked midpoint, and all along an unlinked edge, nothing shows.
                for (int k = -15; k <= 16; ++k) {
                    if (linked && k > -STROKE_REACH && k <= STROKE_REACH) {
                        continue;
                    }
                    const float a = alpha_at(sheet, TILE * t + e.x0 + k * e.dx, e.y0 + k * e.dy);
                    EXPECT_LE(a, TRANSPARENT)
                        << "style " << n << " tile " << t << " bit " << e.bit << " at " << k;
                }
            }
        }
    }
}

TEST_F(AssetArchive, LinkedEdgesAreTheSameInEveryTileSoNeighboursJoin) {
    for (int n = 0; n < LINE_STYLES; ++n) {
        ALLEGRO_BITMAP* sheet = load(line_name(n));
        ASSERT_NE(sheet, nullptr);
        for (const tile_edge& e : EDGES) {
            // The edge row or column, two pixels deep, of the tile with only this link.
            const int w = e.dx != 0 ? TILE : 2;
            const int h = e.dy != 0 ? TILE : 2;
            const int x = e.dx != 0 ? 0 : (e.x0 == 0 ? 0 : TILE - 2);
            const int y = e.dy != 0 ? 0 : (e.y0 == 0 ? 0 : TILE - 2);
            for (int t = 1; t < LINE_TILES; ++t) {
                if ((t & e.bit) != 0) {
                    EXPECT_TRUE(
                        same_region(sheet, TILE * e.bit + x, y, sheet, TILE * t + x, y, w, h))
                        << "style " << n << " tile " << t << " bit " << e.bit;
                }
            }
        }
        // Across a seam the strokes have the same width: east meets west, south meets north.
        const std::array<std::array<int, 2>, 2> pairs{{{2, 8}, {4, 1}}};
        for (const std::array<int, 2>& pr : pairs) {
            int near_count = 0;
            int far_count = 0;
            for (int k = 0; k < TILE; ++k) {
                const bool across = pr[0] == 4;
                const int ax = across ? k : TILE - 1;
                const int ay = across ? TILE - 1 : k;
                const int bx = across ? k : 0;
                const int by = across ? 0 : k;
                near_count += alpha_at(sheet, TILE * pr[0] + ax, ay) >= OPAQUE ? 1 : 0;
                far_count += alpha_at(sheet, TILE * pr[1] + bx, by) >= OPAQUE ? 1 : 0;
            }
            EXPECT_NEAR(near_count, far_count, 1) << "style " << n;
            EXPECT_GE(near_count, 2) << "style " << n;
        }
    }
}

TEST_F(AssetArchive, LineStylesAndPillsAreAllDifferent) {
    std::vector<ALLEGRO_BITMAP*> sheets;
    for (int n = 0; n < LINE_STYLES; ++n) {
        sheets.push_back(load(line_name(n)));
        ASSERT_NE(sheets.back(), nullptr);
    }
    for (int a = 0; a < LINE_STYLES; ++a) {
        for (int b = a + 1; b < LINE_STYLES; ++b) {
            EXPECT_FALSE(same_region(sheets[a], 0, 0, sheets[b], 0, 0, TILE * LINE_TILES, TILE))
                << a << " " << b;
        }
    }
    ALLEGRO_BITMAP* pills = load("Graphics/Pill Sheet.png");
    ASSERT_NE(pills, nullptr);
    for (int a = 0; a < 40; ++a) {
        const int ax = TILE * (a % 8);
        const int ay = TILE * (a / 8);
        // On a transparent ground, with a clear shape drawn.
        EXPECT_LE(alpha_at(pills, ax, ay), TRANSPARENT) << "pill " << a;
        EXPECT_GE(opaque_count(pills, ax, ay, TILE), 40) << "pill " << a;
        for (int b = a + 1; b < 40; ++b) {
            EXPECT_FALSE(
                same_region(pills, ax, ay, pills, TILE * (b % 8), TILE * (b / 8), TILE, TILE))
                << a << " " << b;
        }
    }
}

TEST_F(AssetArchive, GhostsWearTheirLabelColours) {
    ALLEGRO_BITMAP* ghosts = load("Graphics/Ghosts.png");
    ASSERT_NE(ghosts, nullptr);
    // Expected channels high (1) or low (0), as the labels: red, green, yellow, magenta.
    const std::array<std::array<int, 3>, 4> label{{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}}};
    for (int i = 0; i < 4; ++i) {
        for (const int x : {14, 36}) {
            float c[4] = {0, 0, 0, 0};
            al_unmap_rgba_f(al_get_pixel(ghosts, x, SPRITE * i + 33), &c[0], &c[1], &c[2], &c[3]);
            EXPECT_GT(c[3], 0.95f) << "ghost " << i;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                if (label[static_cast<std::size_t>(i)][ch] != 0) {
                    EXPECT_GT(c[ch], 0.6f) << "ghost " << i << " channel " << ch;
                } else {
                    EXPECT_LT(c[ch], 0.3f) << "ghost " << i << " channel " << ch;
                }
            }
        }
    }
}

TEST_F(AssetArchive, SpritesFillTheSquaresTheEditorCopies) {
    ALLEGRO_BITMAP* player = load("Graphics/Chompa.png");
    ALLEGRO_BITMAP* pickup = load("Graphics/Pickups.png");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(pickup, nullptr);
    // The player is the second square; the body left of its centre is solid yellow.
    float c[4] = {0, 0, 0, 0};
    al_unmap_rgba_f(al_get_pixel(player, SPRITE + 18, 25), &c[0], &c[1], &c[2], &c[3]);
    EXPECT_GT(c[3], 0.95f);
    EXPECT_GT(c[0], 0.6f);
    EXPECT_GT(c[1], 0.5f);
    EXPECT_LT(c[2], 0.3f);
    EXPECT_LE(alpha_at(player, SPRITE, 0), TRANSPARENT);
    EXPECT_GT(opaque_count(pickup, 0, 0, SPRITE), SPRITE * SPRITE / 10);
}

} // namespace
