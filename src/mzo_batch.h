// The order in which to make a list of draws so that draws of one texture
// come together under held drawing, while every pixel still receives its
// draws in the list's order. It knows only each draw's pixel box and
// texture; the caller makes the draws. Standard library only.
#pragma once

#include <array>
#include <cstdint>

// The most draws one list can hold.
inline constexpr int BATCH_DRAW_MAX = 1024;

// The draws in list order: the boxes that they can touch (half-open, clipped
// to the target, empty as all zero), their texture ids and, once ordered,
// the order in which to make them.
struct draw_batch {
    int count;
    int target_width;
    int target_height;
    std::array<std::int16_t, BATCH_DRAW_MAX> left;
    std::array<std::int16_t, BATCH_DRAW_MAX> top;
    std::array<std::int16_t, BATCH_DRAW_MAX> right;
    std::array<std::int16_t, BATCH_DRAW_MAX> bottom;
    std::array<std::uint16_t, BATCH_DRAW_MAX> texture_of; // draws of one id can share a batch
    std::array<std::uint16_t, BATCH_DRAW_MAX> waiting;    // earlier overlapping draws not yet made
    std::array<bool, BATCH_DRAW_MAX> done;
    int texture_count;
    std::array<const void*, BATCH_DRAW_MAX> textures;
    std::array<std::uint16_t, BATCH_DRAW_MAX> order; // list indexes in the order to draw them
};

// Empties the list for a target of the given size in pixels.
void batch_start(draw_batch* batch, int target_width, int target_height);

// Appends a draw that can touch the pixels from (x0, y0) up to but not
// including (x1, y1) and binds texture (null: none to share with another
// draw); false when the list is full, which adds nothing.
bool batch_add(draw_batch* batch, const void* texture, int x0, int y0, int x1, int y1);

// Fills order with every draw once: each run of one texture takes every
// later draw of it that no draw still waiting overlaps.
void batch_order(draw_batch* batch);
