// Painting helpers of the asset generator: colours, distance fields and a
// supersampling painter that writes straight-alpha pixels into memory bitmaps.
#pragma once

#include <allegro5/allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

inline constexpr int SUPERSAMPLE = 4; // samples per pixel along each axis
inline constexpr float PI = 3.14159265f;

// A premultiplied colour.
struct rgba {
    float r;
    float g;
    float b;
    float a;
};

// A point or a direction in pixels.
struct vec2 {
    float x;
    float y;
};

// Makes a premultiplied colour from straight components.
inline rgba rgb(float r, float g, float b, float a = 1.0f) {
    return rgba{r * a, g * a, b * a, a};
}

// Places top over bottom (premultiplied "over").
inline rgba over(rgba top, rgba bottom) {
    const float k = 1.0f - top.a;
    return rgba{top.r + bottom.r * k, top.g + bottom.g * k, top.b + bottom.b * k,
                top.a + bottom.a * k};
}

// Scales a colour's coverage.
inline rgba fade(rgba c, float k) {
    return rgba{c.r * k, c.g * k, c.b * k, c.a * k};
}

// Blends two colours by t in 0..1.
inline rgba mix(rgba a, rgba b, float t) {
    return rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                a.a + (b.a - a.a) * t};
}

// Multiplies the colour channels, keeping the alpha: light and shade.
inline rgba lit(rgba c, float k) {
    return rgba{std::min(c.r * k, c.a), std::min(c.g * k, c.a), std::min(c.b * k, c.a), c.a};
}

// Clamps t to 0..1.
inline float clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

// Length of the vector (x, y).
inline float length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// Signed distance to a circle.
inline float sd_circle(vec2 p, vec2 c, float r) {
    return length(p.x - c.x, p.y - c.y) - r;
}

// Signed distance to an ellipse (approximate, good near the outline).
inline float sd_ellipse(vec2 p, vec2 c, float rx, float ry) {
    const float k = length((p.x - c.x) / rx, (p.y - c.y) / ry);
    return (k - 1.0f) * std::min(rx, ry);
}

// Signed distance to a rectangle with rounded corners, given by its centre and half size.
inline float sd_round_box(vec2 p, vec2 c, float hw, float hh, float radius) {
    const float qx = std::fabs(p.x - c.x) - hw + radius;
    const float qy = std::fabs(p.y - c.y) - hh + radius;
    return length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) -
           radius;
}

// Distance to the segment a-b.
inline float dist_segment(vec2 p, vec2 a, vec2 b) {
    const float bx = b.x - a.x;
    const float by = b.y - a.y;
    const float t = clamp01(((p.x - a.x) * bx + (p.y - a.y) * by) / (bx * bx + by * by));
    return length(p.x - a.x - bx * t, p.y - a.y - by * t);
}

// Signed distance to a capsule of radius r around the segment a-b.
inline float sd_capsule(vec2 p, vec2 a, vec2 b, float r) {
    return dist_segment(p, a, b) - r;
}

// Signed distance to a closed polygon of n points (negative inside).
inline float sd_polygon(vec2 p, const vec2* v, int n) {
    float d = 1e9f;
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        d = std::min(d, dist_segment(p, v[j], v[i]));
        if (((v[i].y > p.y) != (v[j].y > p.y)) &&
            (p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)) {
            inside = !inside;
        }
    }
    return inside ? -d : d;
}

// Rotates p about c by the angle a (radians, clockwise on screen).
inline vec2 rotate(vec2 p, vec2 c, float a) {
    const float s = std::sin(a);
    const float k = std::cos(a);
    const float x = p.x - c.x;
    const float y = p.y - c.y;
    return vec2{c.x + x * k - y * s, c.y + x * s + y * k};
}

// Paints c over acc where the distance field is inside (sd < 0).
inline void fill(rgba* acc, float sd, rgba c) {
    if (sd < 0.0f) {
        *acc = over(c, *acc);
    }
}

// Paints an outlined shape: the outline colour w pixels wide around the fill.
inline void fill_outlined(rgba* acc, float sd, rgba inner, rgba outline, float w) {
    if (sd < 0.0f) {
        *acc = over(sd < -w ? inner : outline, *acc);
    }
}

// Deterministic hash of two integers into 0..1, for grain and variation.
inline float hash01(int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xffffu) / 65535.0f;
}

// Converts one channel to a byte.
inline unsigned char to_byte(float v) {
    return static_cast<unsigned char>(std::lround(clamp01(v) * 255.0f));
}

// Paints the w x h area at (x0, y0) of a memory bitmap with shade(local point),
// averaging SUPERSAMPLE x SUPERSAMPLE samples per pixel; stores straight alpha.
template <class F> bool paint(ALLEGRO_BITMAP* bmp, int x0, int y0, int w, int h, F shade) {
    ALLEGRO_LOCKED_REGION* region = al_lock_bitmap_region(
        bmp, x0, y0, w, h, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_READWRITE);
    if (region == nullptr) {
        return false;
    }
    constexpr float step = 1.0f / SUPERSAMPLE;
    constexpr float weight = 1.0f / (SUPERSAMPLE * SUPERSAMPLE);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<unsigned char*>(region->data) + y * region->pitch;
        for (int x = 0; x < w; ++x) {
            rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < SUPERSAMPLE; ++sy) {
                for (int sx = 0; sx < SUPERSAMPLE; ++sx) {
                    const rgba c =
                        shade(vec2{static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) * step,
                                   static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) * step});
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    sum.a += c.a;
                }
            }
            unsigned char* px = row + x * 4;
            const float a = sum.a * weight;
            if (a < 0.5f / 255.0f) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            px[0] = to_byte(sum.r * weight / a);
            px[1] = to_byte(sum.g * weight / a);
            px[2] = to_byte(sum.b * weight / a);
            px[3] = to_byte(a);
        }
    }
    al_unlock_bitmap(bmp);
    return true;
}
