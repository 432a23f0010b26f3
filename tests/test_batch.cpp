// The draw order on its own, without a display: every draw is made once, two
// draws that share a pixel keep their order, and draws of one texture that
// nothing in between overlaps come together.
#include "mzo_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace {

// Stand-ins for textures: only their addresses count.
const std::array<char, 3> TEXTURES = {};

struct box_draw {
    const void* texture;
    int x0;
    int y0;
    int x1;
    int y1;
};

// Whether two draws share a pixel of the target, worked out here from the
// boxes as given: clipped to the target, half-open.
bool share_a_pixel(const box_draw& a, const box_draw& b, int width, int height) {
    const int left = std::max({a.x0, b.x0, 0});
    const int top = std::max({a.y0, b.y0, 0});
    const int right = std::min({a.x1, b.x1, width});
    const int bottom = std::min({a.y1, b.y1, height});
    return left < right && top < bottom;
}

// Fills the batch and orders it; false when a draw did not fit.
bool order_draws(draw_batch* batch, const std::vector<box_draw>& draws, int width, int height) {
    batch_start(batch, width, height);
    for (const box_draw& d : draws) {
        if (!batch_add(batch, d.texture, d.x0, d.y0, d.x1, d.y1)) {
            return false;
        }
    }
    batch_order(batch);
    return true;
}

// The order as a list, and the number of texture runs along it; a draw
// without a texture is a run of its own.
std::vector<int> order_of(const draw_batch* batch) {
    return {batch->order.begin(), batch->order.begin() + batch->count};
}

int runs_of(const std::vector<int>& order, const std::vector<box_draw>& draws) {
    int runs = 0;
    const void* last = nullptr;
    for (const int index : order) {
        const void* texture = draws[static_cast<std::size_t>(index)].texture;
        if (texture == nullptr || texture != last) {
            ++runs;
        }
        last = texture;
    }
    return runs;
}

// Checks the one rule: each draw once, and overlapping draws in list order.
void expect_order_keeps_the_rule(const std::vector<int>& order, const std::vector<box_draw>& draws,
                                 int width, int height) {
    const std::size_t n = draws.size();
    ASSERT_EQ(order.size(), n);
    std::vector<int> position(n, -1);
    for (std::size_t p = 0; p < n; ++p) {
        const int index = order[p];
        ASSERT_GE(index, 0);
        ASSERT_LT(static_cast<std::size_t>(index), n);
        ASSERT_EQ(position[static_cast<std::size_t>(index)], -1) << "draw " << index << " twice";
        position[static_cast<std::size_t>(index)] = static_cast<int>(p);
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (share_a_pixel(draws[i], draws[j], width, height)) {
                ASSERT_LT(position[i], position[j]) << "draws " << i << " and " << j << " overlap";
            }
        }
    }
}

// Random boxes on a coarse lattice, so that edges often touch, some edges
// nudged by a pixel, so that boxes overlap by one row or column or just miss,
// some boxes reaching past the target's edges, some empty or inverted, and
// random textures.
std::vector<box_draw> random_draws(std::mt19937* rng, int count, int width, int height) {
    constexpr int STEP = 8;
    std::uniform_int_distribution<int> column(-1, width / STEP);
    std::uniform_int_distribution<int> row(-1, height / STEP);
    std::uniform_int_distribution<int> extent(1, 4);
    std::uniform_int_distribution<int> texture(0, static_cast<int>(TEXTURES.size()));
    std::uniform_int_distribution<int> shape(0, 19);
    std::uniform_int_distribution<int> nudge_or_not(0, 3);
    std::uniform_int_distribution<int> nudge(-1, 1);
    const auto edge = [&](int lattice) {
        return nudge_or_not(*rng) == 0 ? lattice + nudge(*rng) : lattice;
    };
    std::vector<box_draw> draws;
    for (int k = 0; k < count; ++k) {
        box_draw d{};
        const int t = texture(*rng);
        d.texture = t == 0 ? nullptr : &TEXTURES[static_cast<std::size_t>(t - 1)];
        const int x = STEP * column(*rng);
        const int y = STEP * row(*rng);
        d.x0 = edge(x);
        d.y0 = edge(y);
        d.x1 = edge(x + STEP * extent(*rng));
        d.y1 = edge(y + STEP * extent(*rng));
        switch (shape(*rng)) {
        case 0:
            d.x1 = d.x0; // no width
            break;
        case 1:
            std::swap(d.y0, d.y1); // inverted
            break;
        case 2:
            d.x1 = d.x0 + 1; // one pixel wide: touches only what covers its column
            break;
        default:
            break;
        }
        draws.push_back(d);
    }
    return draws;
}

TEST(batch_test, every_draw_once_and_overlapping_draws_in_list_order) {
    constexpr int WIDTH = 96;
    constexpr int HEIGHT = 64;
    constexpr int ROUNDS = 400;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> count(0, 200);
    draw_batch batch;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        // The last round fills the list to the brim.
        const int n = round == ROUNDS - 1 ? BATCH_DRAW_MAX : count(rng);
        const std::vector<box_draw> draws = random_draws(&rng, n, WIDTH, HEIGHT);
        ASSERT_TRUE(order_draws(&batch, draws, WIDTH, HEIGHT));
        ASSERT_NO_FATAL_FAILURE(
            expect_order_keeps_the_rule(order_of(&batch), draws, WIDTH, HEIGHT));
    }
}

TEST(batch_test, a_full_list_takes_no_more_draws) {
    draw_batch batch;
    batch_start(&batch, 16, 16);
    for (int k = 0; k < BATCH_DRAW_MAX; ++k) {
        ASSERT_TRUE(batch_add(&batch, &TEXTURES[0], 0, 0, 16, 16));
    }
    EXPECT_FALSE(batch_add(&batch, &TEXTURES[0], 0, 0, 16, 16));
    EXPECT_EQ(batch.count, BATCH_DRAW_MAX);
}

TEST(batch_test, draws_of_one_texture_come_together_unless_something_between_overlaps) {
    const void* a = &TEXTURES[0];
    const void* b = &TEXTURES[1];
    struct order_case {
        const char* name;
        std::vector<box_draw> draws;
        std::vector<int> order;
        int runs;
    };
    const order_case cases[] = {
        {"apart",
         {{a, 0, 0, 10, 10}, {b, 20, 0, 30, 10}, {a, 40, 0, 50, 10}, {b, 60, 0, 70, 10}},
         {0, 2, 1, 3},
         2},
        {"over the other texture",
         {{a, 0, 0, 10, 10}, {b, 20, 0, 30, 10}, {a, 25, 5, 35, 15}},
         {0, 1, 2},
         3},
        {"over its own texture",
         {{a, 0, 0, 10, 10}, {b, 20, 0, 30, 10}, {a, 5, 5, 15, 15}},
         {0, 2, 1},
         2},
        {"touching edges and corners",
         {{a, 0, 0, 10, 10}, {b, 10, 0, 20, 10}, {a, 20, 0, 30, 10}, {a, 0, 10, 10, 20}},
         {0, 2, 3, 1},
         2},
        {"overlapping only past the target's edge",
         {{a, 90, 0, 95, 10}, {b, 100, 0, 120, 10}, {a, 90, 0, 110, 10}},
         {0, 2, 1},
         2},
        {"empty between", {{a, 0, 0, 10, 30}, {b, 5, 5, 5, 20}, {a, 0, 0, 10, 30}}, {0, 2, 1}, 2},
        {"no texture to share",
         {{nullptr, 0, 0, 10, 10}, {a, 20, 0, 30, 10}, {nullptr, 40, 0, 50, 10}},
         {0, 1, 2},
         3},
        {"a later draw waits for the other texture",
         {{a, 0, 0, 10, 10},
          {b, 0, 0, 10, 10},
          {a, 20, 0, 30, 10},
          {b, 20, 0, 30, 10},
          {a, 20, 0, 30, 10}},
         {0, 2, 1, 3, 4},
         3},
    };
    constexpr int WIDTH = 100;
    constexpr int HEIGHT = 100;
    draw_batch batch;
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(order_draws(&batch, c.draws, WIDTH, HEIGHT));
        const std::vector<int> order = order_of(&batch);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(runs_of(order, c.draws), c.runs);
        expect_order_keeps_the_rule(order, c.draws, WIDTH, HEIGHT);
    }
}

} // namespace
