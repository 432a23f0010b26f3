// Asset generator: paints every image of Mazello.pak into a staging folder and
// copies the font beside them; with --preview it draws a contact sheet instead.
//   mzt_assets <staging dir> <font.ttf>
//   mzt_assets --preview <staging dir> <out.png>
#include "mzt_art.h"

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Allegro's TTF loader reads a positive size as the em size and a negative one as the glyph height
// in pixels, so the labels are 32 pixels tall while the button words use 40 as an em size.
inline constexpr int BUTTON_FONT_PX = 40;
inline constexpr int LABEL_FONT_PX = -32;
inline constexpr int COMMAND_COUNT = 6;
// The position of a word fixes both its button image's file name and its row in the mock screen,
// and write_assets, preview_load and draw_mock_screen all walk this same order.
inline constexpr std::array<const char*, COMMAND_COUNT> COMMAND_WORDS{
    {"New", "Load", "Save", "Quit", "Grid", "Validate"}};
// This is the font's path inside the staging folder. The preview loads its fonts from this copy,
// so a preview works only after an asset run has succeeded.
inline constexpr const char* FONT_NAME = "Fonts/Arial Black.ttf";

// Which drawing fills an image.
enum class art {
    // Each enumerator needs its own case in write_image. A kind with no case leaves ok false
    // there, so its image is not saved and the whole run reports failure.
    icon,
    hand,
    line_sheet,
    pills,
    player,
    ghosts,
    pickup,
    backgrounds,
    command,
    toggle,
    left_arrow,
    right_arrow,
};

// Joins the staging folder and a name inside the archive.
std::string join(const char* dir, const std::string& name) {
    // The name may carry subfolders, such as "Graphics/Lines/Line03.png", and they are kept as
    // they are under dir.
    return std::string(dir) + "/" + name;
}

// Paints one image of the given size and saves it as the named PNG.
bool write_image(const char* stage, const std::string& name, int w, int h, art kind, int index,
                 const ALLEGRO_FONT* font) {
    // main sets ALLEGRO_MEMORY_BITMAP before this runs, so the bitmap is made without a display.
    ALLEGRO_BITMAP* bmp = al_create_bitmap(w, h);
    if (bmp == nullptr) {
        printf("%s(%d): cannot create %s.\n", __FILE_NAME__, __LINE__, name.c_str());
        return false;
    }
    // The drawing functions paint into the current target, so the bitmap must be the target before
    // the switch. Clearing it to alpha 0 leaves every pixel they skip transparent in the PNG.
    al_set_target_bitmap(bmp);
    al_clear_to_color(al_map_rgba(0, 0, 0, 0));
    bool ok = false;
    switch (kind) {
    case art::icon:
        ok = draw_icon(bmp);
        break;
    case art::hand:
        ok = draw_hand(bmp);
        break;
    case art::line_sheet:
        ok = draw_line_sheet(bmp, index);
        break;
    case art::pills:
        ok = draw_pill_sheet(bmp);
        break;
    case art::player:
        ok = draw_player_sheet(bmp);
        break;
    case art::ghosts:
        ok = draw_ghost_sheet(bmp);
        break;
    case art::pickup:
        ok = draw_pickup_sheet(bmp);
        break;
    case art::backgrounds:
        ok = draw_background_strip(bmp);
        break;
    case art::command:
        // The index is not checked here; write_assets passes only values from 0 to COMMAND_COUNT -
        // 1.
        ok = draw_command_button(bmp, font, COMMAND_WORDS[static_cast<std::size_t>(index)]);
        break;
    case art::toggle:
        ok = draw_toggle_button(bmp);
        break;
    case art::left_arrow:
        ok = draw_arrow_button(bmp, false);
        break;
    case art::right_arrow:
        ok = draw_arrow_button(bmp, true);
        break;
    }
    const std::string path = join(stage, name);
    std::error_code err;
    // Folders such as Graphics/Buttons are made on demand. A failure here is not reported by
    // itself; it shows up as a failed save below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), err);
    // A drawing that returned false is never saved, and the function still returns false.
    if (ok && !al_save_bitmap(path.c_str(), bmp)) {
        printf("%s(%d): cannot write %s.\n", __FILE_NAME__, __LINE__, path.c_str());
        ok = false;
    }
    // The bitmap is released on every path after it was created, whether or not the save went
    // through.
    al_destroy_bitmap(bmp);
    return ok;
}

// Paints every image and copies the font into the staging folder.
bool write_assets(const char* stage, const char* font_path) {
    // One font serves every command button; write_image hands it to the other drawings too, but
    // only the command case passes it on.
    ALLEGRO_FONT* font = al_load_ttf_font(font_path, BUTTON_FONT_PX, 0);
    if (font == nullptr) {
        printf("%s(%d): cannot load font %s.\n", __FILE_NAME__, __LINE__, font_path);
        return false;
    }
    // Each later step is joined with ok &&, so the first failure skips every image after it and
    // the font copy as well.
    bool ok = write_image(stage, "Graphics/Mazello Icon.png", ICON_PX, ICON_PX, art::icon, 0, font);
    ok = ok && write_image(stage, "Graphics/Hand.png", HAND_PX, HAND_PX, art::hand, 0, font);
    // With ok in the condition, the loop stops at the first failed style. For n = 7 the name is
    // "Graphics/Lines/Line07.png", which fits easily in 64 bytes.
    for (int n = 0; ok && n < LINE_STYLE_COUNT; ++n) {
        std::array<char, 64> name{};
        snprintf(name.data(), name.size(), "Graphics/Lines/Line%02d.png", n);
        ok = write_image(stage, name.data(), LINE_SHEET_W, LINE_SHEET_H, art::line_sheet, n, font);
    }
    // The preview reads pill kind k at column k % 8 and row k / 8 of this sheet, so it relies on
    // the sheet being 8 tiles wide.
    ok = ok && write_image(stage, "Graphics/Pill Sheet.png", 32 * PALETTE_COLS, 32 * PALETTE_ROWS,
                           art::pills, 0, font);
    // The player's frames sit side by side, while the ghosts are stacked GHOST_COUNT deep at
    // SPRITE_PX each.
    ok = ok && write_image(stage, "Graphics/Chompa.png", SPRITE_PX * PLAYER_FRAMES, SPRITE_PX,
                           art::player, 0, font);
    ok = ok && write_image(stage, "Graphics/Ghosts.png", SPRITE_PX, SPRITE_PX * GHOST_COUNT,
                           art::ghosts, 0, font);
    ok = ok &&
         write_image(stage, "Graphics/Pickups.png", SPRITE_PX, SPRITE_PX, art::pickup, 0, font);
    ok = ok && write_image(stage, "Graphics/Backgrounds.png", 32 * BACKGROUND_TILES, 32,
                           art::backgrounds, 0, font);
    // Each command image is a vertical strip of BUTTON_FRAME_COUNT frames, each COMMAND_H tall.
    // draw_frame later recovers the frame height by dividing the image height by that count.
    for (int i = 0; ok && i < COMMAND_COUNT; ++i) {
        const std::string name =
            std::string("Graphics/Buttons/") + COMMAND_WORDS[static_cast<std::size_t>(i)] + ".png";
        ok = write_image(stage, name, COMMAND_W, COMMAND_H * BUTTON_FRAME_COUNT, art::command, i,
                         font);
    }
    ok = ok && write_image(stage, "Graphics/Buttons/Button.png", TOGGLE_PX,
                           TOGGLE_PX * BUTTON_FRAME_COUNT, art::toggle, 0, font);
    ok = ok && write_image(stage, "Graphics/Buttons/Left Arrow.png", ARROW_W,
                           ARROW_H * BUTTON_FRAME_COUNT, art::left_arrow, 0, font);
    ok = ok && write_image(stage, "Graphics/Buttons/Right Arrow.png", ARROW_W,
                           ARROW_H * BUTTON_FRAME_COUNT, art::right_arrow, 0, font);
    // The font is released before ok is checked, so it is freed on failure as well.
    al_destroy_font(font);
    if (!ok) {
        return false;
    }
    // The font is copied only after every image has been written, and overwrite_existing lets a
    // rerun replace an earlier copy.
    const std::string target = join(stage, FONT_NAME);
    std::error_code err;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), err);
    // The error_code overload clears err when it succeeds, so the check below reflects the copy
    // alone, not the earlier create_directories.
    std::filesystem::copy_file(font_path, target, std::filesystem::copy_options::overwrite_existing,
                               err);
    if (err) {
        printf("%s(%d): cannot copy the font to %s.\n", __FILE_NAME__, __LINE__, target.c_str());
        return false;
    }
    return true;
}

inline constexpr int SHOW_W = SCREEN_WIDTH; // the editor's window, and the contact sheet's width
inline constexpr int SHOW_H = SCREEN_HEIGHT;
// The 700 extra rows below the window area hold the catalogue drawn by draw_catalogue.
inline constexpr int SHEET_H = SHOW_H + 700;
inline constexpr int DEMO_COLS = GRID_COLS;
inline constexpr int DEMO_ROWS = GRID_ROWS;

// Images loaded back from the staging folder for the contact sheet.
struct preview_set {
    // write_preview value-initialises the set, so every pointer that was never loaded stays null
    // and preview_free can skip it.
    std::array<ALLEGRO_BITMAP*, LINE_STYLE_COUNT> lines;
    ALLEGRO_BITMAP* pills;
    ALLEGRO_BITMAP* player;
    ALLEGRO_BITMAP* ghosts;
    ALLEGRO_BITMAP* pickup;
    ALLEGRO_BITMAP* backgrounds;
    ALLEGRO_BITMAP* hand;
    ALLEGRO_BITMAP* icon;
    std::array<ALLEGRO_BITMAP*, COMMAND_COUNT> commands;
    ALLEGRO_BITMAP* toggle;
    ALLEGRO_BITMAP* left_arrow;
    ALLEGRO_BITMAP* right_arrow;
    ALLEGRO_FONT* font;
    ALLEGRO_FONT* small_font;
};

// Loads one staged image; null when missing.
ALLEGRO_BITMAP* load_staged(const char* stage, const std::string& name, bool* ok) {
    // A failed load is printed and returns null, but the caller keeps loading the rest.
    ALLEGRO_BITMAP* bmp = al_load_bitmap(join(stage, name).c_str());
    if (bmp == nullptr) {
        printf("%s(%d): cannot load %s.\n", __FILE_NAME__, __LINE__, name.c_str());
        *ok = false;
    }
    return bmp;
}

// Loads everything the contact sheet shows.
bool preview_load(preview_set* s, const char* stage) {
    // Every file is tried even after a failure, so a single run lists every missing image.
    bool ok = true;
    for (int n = 0; n < LINE_STYLE_COUNT; ++n) {
        std::array<char, 64> name{};
        snprintf(name.data(), name.size(), "Graphics/Lines/Line%02d.png", n);
        s->lines[static_cast<std::size_t>(n)] = load_staged(stage, name.data(), &ok);
    }
    s->pills = load_staged(stage, "Graphics/Pill Sheet.png", &ok);
    s->player = load_staged(stage, "Graphics/Chompa.png", &ok);
    s->ghosts = load_staged(stage, "Graphics/Ghosts.png", &ok);
    s->pickup = load_staged(stage, "Graphics/Pickups.png", &ok);
    s->backgrounds = load_staged(stage, "Graphics/Backgrounds.png", &ok);
    s->hand = load_staged(stage, "Graphics/Hand.png", &ok);
    s->icon = load_staged(stage, "Graphics/Mazello Icon.png", &ok);
    for (int i = 0; i < COMMAND_COUNT; ++i) {
        s->commands[static_cast<std::size_t>(i)] = load_staged(
            stage,
            std::string("Graphics/Buttons/") + COMMAND_WORDS[static_cast<std::size_t>(i)] + ".png",
            &ok);
    }
    s->toggle = load_staged(stage, "Graphics/Buttons/Button.png", &ok);
    s->left_arrow = load_staged(stage, "Graphics/Buttons/Left Arrow.png", &ok);
    s->right_arrow = load_staged(stage, "Graphics/Buttons/Right Arrow.png", &ok);
    // Both fonts come from the staged copy. A failure to load them is not printed; it only turns
    // the result false.
    s->font = al_load_ttf_font(join(stage, FONT_NAME).c_str(), LABEL_FONT_PX, 0);
    s->small_font = al_load_ttf_font(join(stage, FONT_NAME).c_str(), -14, 0);
    return ok && s->font != nullptr && s->small_font != nullptr;
}

// Destroys a bitmap that was made; null is skipped.
void destroy_if_made(ALLEGRO_BITMAP* bmp) {
    if (bmp != nullptr) {
        al_destroy_bitmap(bmp);
    }
}

// Releases what preview_load made.
void preview_free(preview_set* s) {
    // This frees whatever preview_load managed to load, including a set it filled only in part.
    for (ALLEGRO_BITMAP* bmp : s->lines) {
        destroy_if_made(bmp);
    }
    for (ALLEGRO_BITMAP* bmp : s->commands) {
        destroy_if_made(bmp);
    }
    for (ALLEGRO_BITMAP* bmp : {s->pills, s->player, s->ghosts, s->pickup, s->backgrounds, s->hand,
                                s->icon, s->toggle, s->left_arrow, s->right_arrow}) {
        destroy_if_made(bmp);
    }
    for (ALLEGRO_FONT* font : {s->font, s->small_font}) {
        if (font != nullptr) {
            al_destroy_font(font);
        }
    }
}

// Draws frame f of a three-frame button image at (x, y).
void draw_frame(ALLEGRO_BITMAP* image, int f, float x, float y) {
    const int w = al_get_bitmap_width(image);
    // For a command image 64 × 3 tall, h is 64 and frame 2 is read from source y 128. f must stay
    // below BUTTON_FRAME_COUNT.
    const int h = al_get_bitmap_height(image) / BUTTON_FRAME_COUNT;
    al_draw_bitmap_region(image, 0, static_cast<float>(f * h), static_cast<float>(w),
                          static_cast<float>(h), x, y, 0);
}

// Whether the demo level has a path in cell (c, r): corridors every 4 cells, a few cut.
bool demo_path(int c, int r) {
    // The last two columns of the grid are never path. Pills obey the same limit in
    // draw_demo_level, so that margin stays empty.
    if (c < 0 || r < 0 || c >= DEMO_COLS - 2 || r >= DEMO_ROWS) {
        return false;
    }
    if (c == 0 && r == 16) {
        return false;
    }
    // Corridors run along every row and column that is a multiple of 4. Cells where both meet are
    // never cut, because both cut tests below need just one of across or down.
    const bool across = r % 4 == 0;
    const bool down = c % 4 == 0;
    if (!across && !down) {
        // Off-corridor cells are empty except these two. Since their neighbours are all empty too,
        // their mask is 0.
        return (c == 14 && r == 6) || (c == 10 && r == 2); // lone nodes
    }
    // This cuts horizontal segments, keeping rows 0 and 16 whole. For cell (1, 4), 0 + 1 = 1, so
    // it is cut; for cell (5, 4), 1 + 1 = 2, so it stays.
    if (across && !down && (c / 4 + r / 4) % 3 == 1 && r != 0 && r != 16) {
        return false;
    }
    // This cuts vertical segments, keeping columns 0 and 20 whole. For cell (4, 5), 1 × 2 + 1 = 3,
    // so it is cut.
    if (down && !across && (c / 4 * 2 + r / 4) % 4 == 3 && c != 0 && c != 20) {
        return false;
    }
    return true;
}

// Link mask of a demo path cell: every path neighbour is linked; lone nodes have none.
int demo_mask(int c, int r) {
    // The bits are 1 up, 2 right, 4 down and 8 left, and the mask picks the tile of the line
    // sheet. Cell (4, 4) has (4, 3) and (5, 4) as path, while (4, 5) and (3, 4) are cut, so its
    // mask is 3.
    int m = 0;
    m |= demo_path(c, r - 1) ? 1 : 0;
    m |= demo_path(c + 1, r) ? 2 : 0;
    m |= demo_path(c, r + 1) ? 4 : 0;
    m |= demo_path(c - 1, r) ? 8 : 0;
    return m;
}

// A window onto the demo level: first cell and size in cells.
struct demo_view {
    int c0;
    int r0;
    int cols;
    int rows;
};

// Draws the cells of the view at (x0, y0) in the given style and background.
void draw_demo_level(const preview_set* s, int style, int background, float x0, float y0,
                     const demo_view* v, bool pills) {
    // This is the source x of the chosen tile in the background strip: background 3 reads from x
    // 96.
    const float bg = static_cast<float>(32 * background);
    for (int r = v->r0; r < v->r0 + v->rows; ++r) {
        for (int c = v->c0; c < v->c0 + v->cols; ++c) {
            const float x = x0 + static_cast<float>(32 * (c - v->c0));
            const float y = y0 + static_cast<float>(32 * (r - v->r0));
            al_draw_bitmap_region(s->backgrounds, bg, 0, 32, 32, x, y, 0);
            if (demo_path(c, r)) {
                // The line tile is drawn over the background, taken from x = 32 × mask, so mask 3
                // reads from x 96.
                al_draw_bitmap_region(s->lines[static_cast<std::size_t>(style)],
                                      static_cast<float>(32 * demo_mask(c, r)), 0, 32, 32, x, y, 0);
            } else if (pills && c < DEMO_COLS - 2 && ((c + r) % 2 == 0 || r % 4 == 2)) {
                // The centres of each 4 × 4 block, where c % 4 and r % 4 are both 2, get one of
                // the 40 kinds; other cells get kind 0 or 1, alternating by band of 4 rows. For
                // (6, 2), k = (5 + 0 + 2) % 40 = 7, which is column 7 of row 0.
                const int k = ((c / 4) * 5 + (r / 4) * 8 + (c + r) % 3) % 40;
                const int kind = (c % 4 == 2 && r % 4 == 2) ? k : ((r / 4) % 2);
                al_draw_bitmap_region(s->pills, static_cast<float>(32 * (kind % 8)),
                                      static_cast<float>(32 * (kind / 8)), 32, 32, x, y, 0);
            }
        }
    }
}

// Draws a mock of the editor's screen, laid out like the editor draws it.
void draw_mock_screen(const preview_set* s) {
    const ALLEGRO_COLOR white = al_map_rgb_f(1, 1, 1);
    al_clear_to_color(al_map_rgb_f(0.3f, 0.15f, 0.0f));
    al_draw_text(s->font, white, TITLE_X, TITLE_Y, ALLEGRO_ALIGN_CENTRE, "Mzed 2");
    const demo_view whole{0, 0, DEMO_COLS, DEMO_ROWS};
    draw_demo_level(s, 0, 0, GRID_LEFT, GRID_TOP, &whole, true);
    // Sprite corners sit SPRITE_OFFSET up and left of their cell's corner. Cell (8, 8) is
    // therefore drawn at ex + 256, ey + 256.
    const float ex = GRID_LEFT - SPRITE_OFFSET;
    const float ey = GRID_TOP - SPRITE_OFFSET;
    // Source x 50 is the open-mouth frame.
    al_draw_bitmap_region(s->player, 50, 0, 50, 50, ex + 32 * 8, ey + 32 * 8, 0);
    // i % 2 picks column 8 or 12 and i / 2 picks row 4 or 12, so ghost i takes sheet row i at one
    // of four crossings.
    for (int i = 0; i < 4; ++i) {
        al_draw_bitmap_region(s->ghosts, 0, static_cast<float>(50 * i), 50, 50,
                              ex + static_cast<float>(32 * (8 + 4 * (i % 2))),
                              ey + static_cast<float>(32 * (4 + 8 * (i / 2))), 0);
    }
    al_draw_bitmap_region(s->pickup, 0, 0, 50, 50, ex + 32 * 20, ey + 32 * 16, 0);
    al_draw_rectangle(GRID_LEFT, GRID_TOP, GRID_RIGHT, GRID_BOTTOM, white, 1);
    for (int i = 0; i < COMMAND_COUNT; ++i) {
        // Button 1 is shown in its hover frame and button 4 pressed; the rest are normal.
        draw_frame(s->commands[static_cast<std::size_t>(i)], i == 1 ? 1 : (i == 4 ? 2 : 0),
                   COMMAND_LEFT, static_cast<float>(COMMAND_TOP + COMMAND_STEP * i));
    }
    draw_frame(s->toggle, 2, PLAYER_LEFT, TOOL_ROW_TOP);
    al_draw_text(s->font, white, PLAYER_LABEL_X, PLAYER_LABEL_Y, 0, "Player");
    // The label colours follow the ghost sheet's top-to-bottom order.
    const std::array<ALLEGRO_COLOR, 4> label{{al_map_rgb_f(1, 0, 0), al_map_rgb_f(0, 1, 0),
                                              al_map_rgb_f(1, 1, 0), al_map_rgb_f(1, 0, 1)}};
    for (int i = 0; i < 4; ++i) {
        draw_frame(s->toggle, i == 1 ? 1 : 0, static_cast<float>(GHOST_LEFT + GHOST_STEP * i),
                   TOOL_ROW_TOP);
        al_draw_text(s->font, label[static_cast<std::size_t>(i)],
                     static_cast<float>(GHOST_LABEL_X + GHOST_LABEL_STEP * i), GHOST_LABEL_Y, 0,
                     "Ghost");
    }
    draw_frame(s->toggle, 0, PICKUP_LEFT, TOOL_ROW2_TOP);
    al_draw_text(s->font, white, PICKUP_LABEL_X, PICKUP_LABEL_Y, 0, "Pickup/Tool");
    draw_frame(s->left_arrow, 0, LEFT_ARROW_LEFT, ARROW_ROW_TOP);
    // Background tile 0 is laid under all LINE_TILE_COUNT slots first, so the transparent parts of
    // line sheet 0, drawn over it, show that tile.
    for (int k = 0; k < LINE_TILE_COUNT; ++k) {
        al_draw_bitmap_region(s->backgrounds, 0, 0, TILE_SIZE, TILE_SIZE,
                              static_cast<float>(STRIP_LEFT + TILE_SIZE * k), STRIP_TOP, 0);
    }
    al_draw_bitmap(s->lines[0], STRIP_LEFT, STRIP_TOP, 0);
    al_draw_rectangle(STRIP_LEFT, STRIP_TOP, STRIP_RIGHT, STRIP_BOTTOM, al_map_rgb_f(0, 1, 0), 1);
    draw_frame(s->right_arrow, 1, RIGHT_ARROW_LEFT, ARROW_ROW_TOP);
    draw_frame(s->toggle, 2, SYM_LEFT, TOOL_ROW2_TOP);
    al_draw_text(s->font, white, SYM_LABEL_X, SYM_X_LABEL_Y, 0, "SymX");
    draw_frame(s->toggle, 0, SYM_LEFT, ARROW_ROW_TOP);
    al_draw_text(s->font, white, SYM_LABEL_X, SYM_Y_LABEL_Y, 0, "SymY");
    // The palette is laid out PALETTE_COLS wide, while the pill sheet is read 8 wide, the same as
    // in draw_demo_level.
    for (int k = 0; k < PILL_KIND_COUNT; ++k) {
        const float x = static_cast<float>(PALETTE_LEFT + TILE_SIZE * (k % PALETTE_COLS));
        const float y = static_cast<float>(PALETTE_TOP + TILE_SIZE * (k / PALETTE_COLS));
        al_draw_bitmap_region(s->backgrounds, 0, 0, TILE_SIZE, TILE_SIZE, x, y, 0);
        al_draw_bitmap_region(s->pills, static_cast<float>(32 * (k % 8)),
                              static_cast<float>(32 * (k / 8)), 32, 32, x, y, 0);
    }
    al_draw_rectangle(PALETTE_LEFT, PALETTE_TOP, PALETTE_RIGHT, PALETTE_BOTTOM,
                      al_map_rgb_f(1, 0, 0), 1);
    // The selection box marks the palette cell in column 2, row 1.
    const int selection_x = PALETTE_LEFT + TILE_SIZE * 2;
    const int selection_y = PALETTE_TOP + TILE_SIZE;
    al_draw_rectangle(selection_x, selection_y, selection_x + SELECTION_SIZE,
                      selection_y + SELECTION_SIZE, white, 1);
    al_draw_bitmap(s->hand, 400, 300, 0);
}

// Draws every sheet below the mock screen: all line styles as small mazes, sprites, buttons.
void draw_catalogue(const preview_set* s) {
    const ALLEGRO_COLOR white = al_map_rgb_f(1, 1, 1);
    // The catalogue starts 8 pixels below the clipped window area.
    const float top = SHOW_H + 8;
    const demo_view joins{6, 2, 6, 3}; // a crossing, a T, a corner and a lone node
    for (int n = 0; n < LINE_STYLE_COUNT; ++n) {
        // The styles are laid out five to a row, 203 apart across and 118 down. Style 7 lands at x
        // 414, y top + 118, on background 7.
        const float x = static_cast<float>(8 + 203 * (n % 5));
        const float y = top + static_cast<float>(118 * (n / 5));
        al_draw_textf(s->small_font, white, x, y, 0, "Line%02d", n);
        draw_demo_level(s, n, n % BACKGROUND_TILES, x, y + 16, &joins, false);
    }
    const float row = top + 4 * 118;
    // Two full line sheets, styles 3 and 12, are drawn over the whole background strip, 40 pixels
    // apart.
    for (int n = 0; n < 2; ++n) {
        al_draw_bitmap(s->backgrounds, 8, row + static_cast<float>(40 * n), 0);
        al_draw_bitmap(s->lines[static_cast<std::size_t>(n * 9 + 3)], 8,
                       row + static_cast<float>(40 * n), 0);
    }
    al_draw_bitmap(s->player, 540, row, 0);
    al_draw_bitmap(s->pickup, 650, row, 0);
    for (int i = 0; i < 4; ++i) {
        al_draw_bitmap_region(s->ghosts, 0, static_cast<float>(50 * i), 50, 50,
                              static_cast<float>(710 + 55 * i), row, 0);
    }
    al_draw_bitmap(s->icon, 940, row, 0);
    al_draw_bitmap(s->hand, 990, row, 0);
    const float brow = row + 90;
    for (int f = 0; f < BUTTON_FRAME_COUNT; ++f) {
        for (int i = 0; i < COMMAND_COUNT; ++i) {
            // The normal frames of all six buttons fill two rows of three, 262 apart. Frames 1 and
            // 2 go to the third row at x 270 and 532, with buttons 0 to 2 each drawn over the one
            // before.
            if (i < 3 || f == 0) {
                draw_frame(s->commands[static_cast<std::size_t>(i)], f,
                           static_cast<float>(8 + 262 * (f == 0 ? i % 3 : f)),
                           brow + static_cast<float>(70 * (f == 0 ? i / 3 : 2)));
            }
        }
        // Toggle and arrow frames run left to right, 36 apart, with one row per image 40 pixels
        // apart.
        draw_frame(s->toggle, f, static_cast<float>(800 + 36 * f), brow);
        draw_frame(s->left_arrow, f, static_cast<float>(800 + 36 * f), brow + 40);
        draw_frame(s->right_arrow, f, static_cast<float>(800 + 36 * f), brow + 80);
    }
}

// Writes the contact sheet of the staged assets to out.
bool write_preview(const char* stage, const char* out) {
    preview_set s{};
    // Drawing happens only when every load worked, but the cleanup below runs on every path.
    const bool ok = preview_load(&s, stage);
    ALLEGRO_BITMAP* sheet = al_create_bitmap(SHOW_W, SHEET_H);
    bool done = false;
    if (ok && sheet != nullptr) {
        al_set_target_bitmap(sheet);
        al_clear_to_color(al_map_rgb_f(0.12f, 0.12f, 0.14f));
        // Clipping keeps the mock screen inside the window area so it cannot spill onto the
        // catalogue.
        al_set_clipping_rectangle(0, 0, SHOW_W, SHOW_H);
        draw_mock_screen(&s);
        al_reset_clipping_rectangle();
        draw_catalogue(&s);
        // The result is true only when the set loaded, the sheet was created and the save went
        // through.
        done = al_save_bitmap(out, sheet);
    }
    destroy_if_made(sheet);
    preview_free(&s);
    return done;
}

} // namespace

int main(int argc, char** argv) {
    // Preview mode needs exactly four arguments. "mzt_assets --preview x" has three, so it is
    // taken as staging folder "--preview" and font "x".
    const bool preview = argc == 4 && std::strcmp(argv[1], "--preview") == 0;
    if (!preview && argc != 3) {
        printf("usage: %s <staging dir> <font.ttf> | --preview <staging dir> <out.png>\n", argv[0]);
        // A usage error returns 2, and any other failure returns 1.
        return 2;
    }
    if (!al_init() || !al_init_image_addon() || !al_init_font_addon() || !al_init_ttf_addon() ||
        !al_init_primitives_addon()) {
        printf("%s(%d): Allegro set-up failed.\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    // Every later bitmap, whether made or loaded, is a memory bitmap, so no display is ever
    // opened.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    const bool ok = preview ? write_preview(argv[2], argv[3]) : write_assets(argv[1], argv[2]);
    return ok ? 0 : 1;
}
