// Button images: three frames stacked (normal, hover, pressed).
#include "mzt_art.h"
#include "mzt_paint.h"

#include <array>

namespace {

// Colours of one button frame.
struct frame_look {
    rgba top;    // face gradient, top
    rgba bottom; // face gradient, bottom
    rgba rim;    // outline
    rgba text;   // word or symbol
    float sink;  // how far the face content moves down when pressed
};

// The look of frame f: 0 normal, 1 hover, 2 pressed.
frame_look look_of(int f) {
    const std::array<frame_look, BUTTON_FRAME_COUNT> looks{{
        {rgb(0.22f, 0.34f, 0.7f), rgb(0.06f, 0.09f, 0.3f), rgb(0.55f, 0.7f, 1.0f), rgb(1, 1, 1),
         0.0f},
        {rgb(0.32f, 0.5f, 0.95f), rgb(0.1f, 0.16f, 0.45f), rgb(1.0f, 0.85f, 0.3f),
         rgb(1.0f, 0.95f, 0.55f), 0.0f},
        {rgb(0.05f, 0.08f, 0.26f), rgb(0.16f, 0.24f, 0.55f), rgb(1.0f, 0.85f, 0.3f),
         rgb(0.85f, 0.88f, 0.95f), 2.0f},
    }};
    return looks[static_cast<std::size_t>(f)];
}

// A rounded button face of w x h with a gloss band, in the look lk.
rgba face_shade(vec2 p, float w, float h, float radius, const frame_look* lk) {
    const vec2 c{w / 2, h / 2};
    const float sd = sd_round_box(p, c, w / 2 - 0.5f, h / 2 - 0.5f, radius);
    if (sd >= 0.0f) {
        return rgba{0, 0, 0, 0};
    }
    if (sd > -2.0f) {
        return sd > -1.0f ? lit(lk->rim, 0.45f) : lk->rim;
    }
    rgba col = mix(lk->top, lk->bottom, clamp01(p.y / h));
    const float gloss = sd_round_box(p, vec2{c.x, h * 0.3f}, w / 2 - 4.0f, h * 0.2f, radius * 0.6f);
    if (gloss < 0.0f && lk->sink == 0.0f) {
        col = mix(col, rgb(1, 1, 1), 0.12f);
    }
    return col;
}

// Paints the three frames of a w x h face with an optional symbol on top.
template <class F> bool paint_frames(ALLEGRO_BITMAP* image, int w, int h, float radius, F symbol) {
    for (int f = 0; f < BUTTON_FRAME_COUNT; ++f) {
        const frame_look lk = look_of(f);
        const auto shade = [&](vec2 p) {
            rgba c = face_shade(p, static_cast<float>(w), static_cast<float>(h), radius, &lk);
            if (c.a > 0.0f) {
                c = over(symbol(vec2{p.x, p.y - lk.sink}, f, &lk), c);
            }
            return c;
        };
        if (!paint(image, 0, f * h, w, h, shade)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool draw_command_button(ALLEGRO_BITMAP* image, const ALLEGRO_FONT* font, const char* word) {
    const bool ok =
        paint_frames(image, COMMAND_W, COMMAND_H, 14.0f, [](vec2, int, const frame_look*) {
            return rgba{0, 0, 0, 0};
        });
    if (!ok) {
        return false;
    }
    // Centre on the word's width and on the capital height, so all words share a baseline.
    int bx = 0;
    int by = 0;
    int bw = 0;
    int bh = 0;
    al_get_text_dimensions(font, word, &bx, &by, &bw, &bh);
    int hx = 0;
    int hy = 0;
    int hw = 0;
    int hh = 0;
    al_get_text_dimensions(font, "H", &hx, &hy, &hw, &hh);
    const float x = static_cast<float>(COMMAND_W - bw) / 2 - static_cast<float>(bx);
    const float y = static_cast<float>(COMMAND_H - hh) / 2 - static_cast<float>(hy);
    al_set_target_bitmap(image);
    for (int f = 0; f < BUTTON_FRAME_COUNT; ++f) {
        const frame_look lk = look_of(f);
        const float top = static_cast<float>(f * COMMAND_H) + y + lk.sink;
        al_draw_text(font, al_map_rgba_f(0, 0, 0, 0.6f), x + 2, top + 2, 0, word);
        al_draw_text(font, al_map_rgba_f(lk.text.r, lk.text.g, lk.text.b, lk.text.a), x, top, 0,
                     word);
    }
    return true;
}

bool draw_toggle_button(ALLEGRO_BITMAP* image) {
    return paint_frames(image, TOGGLE_PX, TOGGLE_PX, 6.0f, [](vec2 p, int f, const frame_look*) {
        rgba c{0, 0, 0, 0};
        const vec2 mid{TOGGLE_PX / 2.0f, TOGGLE_PX / 2.0f};
        fill(&c, sd_round_box(p, mid, 9.0f, 9.0f, 3.0f), rgb(0.02f, 0.03f, 0.1f));
        if (f == 2) {
            const float tick = std::min(sd_capsule(p, vec2{9, 15.5f}, vec2{13.5f, 20.5f}, 2.2f),
                                        sd_capsule(p, vec2{13.5f, 20.5f}, vec2{22.5f, 8.5f}, 2.2f));
            fill_outlined(&c, tick, rgb(0.4f, 1.0f, 0.35f), rgb(0.05f, 0.3f, 0.05f), 0.9f);
        } else if (f == 1) {
            fill(&c, std::fabs(sd_round_box(p, mid, 7.0f, 7.0f, 2.0f)) - 0.7f,
                 rgb(1.0f, 0.85f, 0.3f, 0.8f));
        }
        return c;
    });
}

bool draw_arrow_button(ALLEGRO_BITMAP* image, bool right) {
    return paint_frames(image, ARROW_W, ARROW_H, 7.0f, [right](vec2 p, int, const frame_look* lk) {
        rgba c{0, 0, 0, 0};
        const float s = right ? 1.0f : -1.0f;
        const float cx = ARROW_W / 2.0f;
        const std::array<vec2, 3> tri{{{cx + 7 * s, 16}, {cx - 5 * s, 7}, {cx - 5 * s, 25}}};
        fill_outlined(&c, sd_polygon(p, tri.data(), 3), lk->text, rgb(0.05f, 0.05f, 0.15f), 1.2f);
        return c;
    });
}
