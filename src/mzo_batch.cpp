// The order of a list of draws: a draw may move ahead of earlier draws only if
// none of those still pending overlaps its box, so every pixel receives the
// same draws in the same order as in the list.
#include "mzo_batch.h"

#include <algorithm>
#include <cstddef>

namespace {

std::int16_t clamp_to(int value, int limit) {
    return static_cast<std::int16_t>(std::clamp(value, 0, limit));
}

// The id of a texture; ids are handed out in order of first use, and a draw
// with no texture to share (null) gets an id of its own. Each draw adds at
// most one id, so the ids fit wherever the draws do.
std::uint16_t texture_id(draw_batch* batch, const void* texture) {
    for (int i = batch->texture_count - 1; texture != nullptr && i >= 0; --i) {
        if (batch->textures[static_cast<std::size_t>(i)] == texture) {
            return static_cast<std::uint16_t>(i);
        }
    }
    batch->textures[static_cast<std::size_t>(batch->texture_count)] = texture;
    return static_cast<std::uint16_t>(batch->texture_count++);
}

// One draw's box, read once before a loop over the others.
struct pixel_box {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};

pixel_box box_of(const draw_batch* batch, std::size_t i) {
    return {batch->left[i], batch->top[i], batch->right[i], batch->bottom[i]};
}

// 1 when the box of draw i shares a pixel with box, else 0: without branches,
// so that the loops over all pairs vectorise.
int overlaps(const draw_batch* batch, std::size_t i, pixel_box box) {
    return (batch->left[i] < box.right) & (box.left < batch->right[i]) &
           (batch->top[i] < box.bottom) & (box.top < batch->bottom[i]);
}

// Counts for every draw the earlier draws that overlap it.
void count_waiting(draw_batch* batch) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(batch->count); ++j) {
        const pixel_box box = box_of(batch, j);
        int waiting = 0;
        for (std::size_t i = 0; i < j; ++i) {
            waiting += overlaps(batch, i, box);
        }
        batch->waiting[j] = static_cast<std::uint16_t>(waiting);
        batch->done[j] = false;
    }
}

// Marks a draw made: the later draws that it overlaps wait for one fewer.
void release(draw_batch* batch, std::size_t index) {
    batch->done[index] = true;
    const pixel_box box = box_of(batch, index);
    for (std::size_t k = index + 1; k < static_cast<std::size_t>(batch->count); ++k) {
        batch->waiting[k] = static_cast<std::uint16_t>(batch->waiting[k] - overlaps(batch, k, box));
    }
}

} // namespace

void batch_start(draw_batch* batch, int target_width, int target_height) {
    batch->count = 0;
    batch->texture_count = 0;
    batch->target_width = target_width;
    batch->target_height = target_height;
}

bool batch_add(draw_batch* batch, const void* texture, int x0, int y0, int x1, int y1) {
    if (batch->count >= BATCH_DRAW_MAX) {
        return false;
    }
    const auto i = static_cast<std::size_t>(batch->count++);
    batch->texture_of[i] = texture_id(batch, texture);
    std::int16_t l = clamp_to(x0, batch->target_width);
    std::int16_t t = clamp_to(y0, batch->target_height);
    std::int16_t r = clamp_to(x1, batch->target_width);
    std::int16_t b = clamp_to(y1, batch->target_height);
    if (l >= r || t >= b) {
        l = t = r = b = 0;
    }
    batch->left[i] = l;
    batch->top[i] = t;
    batch->right[i] = r;
    batch->bottom[i] = b;
    return true;
}

// A run starts at the first draw not yet placed, which is free to go because
// every draw before it is placed, and takes each later draw of its texture
// that is free by then.
void batch_order(draw_batch* batch) {
    count_waiting(batch);
    int placed = 0;
    int first = 0;
    while (first < batch->count) {
        const std::uint16_t texture = batch->texture_of[static_cast<std::size_t>(first)];
        for (int j = first; j < batch->count; ++j) {
            const auto u = static_cast<std::size_t>(j);
            if (!batch->done[u] && batch->waiting[u] == 0 && batch->texture_of[u] == texture) {
                batch->order[static_cast<std::size_t>(placed++)] = static_cast<std::uint16_t>(j);
                release(batch, u);
            }
        }
        while (first < batch->count && batch->done[static_cast<std::size_t>(first)]) {
            ++first;
        }
    }
}
