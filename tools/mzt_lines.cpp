// The 20 line styles. Every style is a function of the distance to the tile's
// skeleton (centre to the linked edge midpoints) and of patterns whose period
// divides the tile, so a link meets its neighbour's link exactly at the seam.
#include "mzt_art.h"
#include "mzt_paint.h"

#include <array>

namespace {

inline constexpr float TILE = 32.0f;
inline constexpr float HALF = 16.0f;
inline constexpr float LATTICE = 8.0f;    // spacing of dots, dashes and sleepers
inline constexpr float KNOB_SCALE = 0.7f; // a lone node is the style's cross-section, enlarged
inline constexpr int LINK_DIRS = 4;

// What a style sees of its tile at one sample point.
struct path_sample {
    vec2 p;  // the point in the tile
    float d; // distance to the skeleton
    float g; // distance along the nearest link to the nearest lattice step
    float e; // distance along the nearest link to the tile seam
    float q; // distance to the nearest lattice point on the skeleton
};

// Edge midpoint of link direction i: north, east, south, west.
vec2 link_end(int i) {
    const std::array<vec2, LINK_DIRS> ends{{{HALF, 0}, {TILE, HALF}, {HALF, TILE}, {0, HALF}}};
    return ends[static_cast<std::size_t>(i)];
}

// Distance from v to the nearest multiple of step.
float off_step(float v, float step) {
    return std::fabs(v - step * std::round(v / step));
}

// Measures the point against the skeleton of link mask t.
path_sample sample_path(int t, vec2 p) {
    const vec2 centre{HALF, HALF};
    path_sample s{p, 0, 0, HALF, 0};
    if (t == 0) {
        s.d = length(p.x - centre.x, p.y - centre.y) * KNOB_SCALE;
        s.q = s.d;
        return s;
    }
    s.d = 1e9f;
    s.q = length(p.x - centre.x, p.y - centre.y);
    for (int i = 0; i < LINK_DIRS; ++i) {
        if ((t & (1 << i)) == 0) {
            continue;
        }
        const vec2 end = link_end(i);
        const float d = dist_segment(p, centre, end);
        if (d < s.d) {
            const float along = (i % 2 == 1) ? p.x : p.y;
            s.d = d;
            s.g = off_step(along, LATTICE);
            s.e = off_step(along, TILE);
        }
        for (int k = 1; k <= 2; ++k) {
            const vec2 dot{centre.x + (end.x - centre.x) * 0.5f * static_cast<float>(k),
                           centre.y + (end.y - centre.y) * 0.5f * static_cast<float>(k)};
            s.q = std::min(s.q, length(p.x - dot.x, p.y - dot.y));
        }
    }
    return s;
}

// Soft glow that fades out well before the tile edge.
float glow(float d, float start, float falloff, float strength) {
    if (d >= 10.0f) {
        return 0.0f;
    }
    const float k = strength * std::exp(-(d - start) / falloff);
    return clamp01(k * clamp01((10.0f - d) / 2.0f));
}

// Brightness of a tube seen from the front: 1 on its axis, dark at the rim.
float tube(float d, float r) {
    const float t = clamp01(d / r);
    return std::sqrt(1.0f - t * t);
}

// Colour of the hue h (0..1) at full saturation.
rgba hue(float h) {
    const float r = clamp01(std::fabs(h * 6.0f - 3.0f) - 1.0f);
    const float g = clamp01(2.0f - std::fabs(h * 6.0f - 2.0f));
    const float b = clamp01(2.0f - std::fabs(h * 6.0f - 4.0f));
    return rgb(r, g, b);
}

// Double blue outline around a dark core, the classic maze wall.
rgba style_arcade(const path_sample* s) {
    rgba c = fade(rgb(0.2f, 0.35f, 1.0f), glow(s->d, 6.0f, 1.0f, 0.5f) * (s->d > 6.0f));
    fill(&c, s->d - 6.2f, rgb(0.3f, 0.5f, 1.0f));
    fill(&c, s->d - 4.6f, rgb(0.85f, 0.9f, 1.0f));
    fill(&c, s->d - 3.8f, rgb(0.3f, 0.5f, 1.0f));
    fill(&c, s->d - 2.6f, rgb(0.02f, 0.03f, 0.22f));
    return c;
}

// A thin neon tube with a wide halo.
rgba style_neon(const path_sample* s, rgba tint) {
    rgba c = fade(tint, glow(s->d, 2.5f, 2.0f, 0.75f));
    fill(&c, s->d - 2.6f, mix(tint, rgb(1, 1, 1), 0.35f));
    fill(&c, s->d - 1.3f, rgb(1, 0.97f, 0.99f));
    return c;
}

// A copper pipe with flanges at the tile seams.
rgba style_pipe(const path_sample* s) {
    const rgba copper = rgb(0.86f, 0.5f, 0.24f);
    const bool flange = s->e < 1.6f;
    const float r = flange ? 8.0f : 6.5f;
    if (s->d >= r) {
        return rgba{0, 0, 0, 0};
    }
    const float n = tube(s->d, r);
    rgba c = lit(copper, 0.3f + 0.8f * n);
    c = mix(c, rgb(1, 0.95f, 0.85f), 0.7f * std::pow(n, 12.0f));
    if (flange) {
        c = lit(c, 0.75f);
    }
    if (s->d > r - 0.9f) {
        c = rgb(0.25f, 0.12f, 0.05f);
    }
    return c;
}

// Red bricks in running bond.
rgba style_brick(const path_sample* s) {
    if (s->d >= 8.0f) {
        return rgba{0, 0, 0, 0};
    }
    const float bh = 4.0f;
    const float bw = 8.0f;
    const int row = static_cast<int>(std::floor(s->p.y / bh));
    const float x = s->p.x + ((row % 2) != 0 ? bw / 2 : 0.0f);
    const int col = static_cast<int>(std::floor(x / bw)) % 4;
    const float fx = x - std::floor(x / bw) * bw;
    const float fy = s->p.y - std::floor(s->p.y / bh) * bh;
    if (fx < 0.9f || fy < 0.9f || s->d > 7.2f) {
        return rgb(0.28f, 0.24f, 0.22f);
    }
    const float v = 0.75f + 0.4f * hash01(col, row % 8);
    return lit(rgb(0.72f, 0.24f, 0.15f), v * (fy < 1.6f ? 1.2f : 1.0f));
}

// Twisted strands: diagonal stripes shaded as a round cord.
rgba style_cord(const path_sample* s, rgba a, rgba b, float r, bool hard) {
    if (s->d >= r) {
        return rgba{0, 0, 0, 0};
    }
    const float w = 0.5f + 0.5f * std::cos(2.0f * PI * (s->p.x + s->p.y) / LATTICE);
    const float t = hard ? (w > 0.5f ? 1.0f : 0.0f) : w;
    rgba c = lit(mix(a, b, t), 0.45f + 0.7f * tube(s->d, r));
    if (s->d > r - 0.8f) {
        c = lit(c, 0.5f);
    }
    return c;
}

// A trail of flat pellets.
rgba style_dots(const path_sample* s) {
    rgba c{0, 0, 0, 0};
    fill(&c, s->q - 3.0f, rgb(1.0f, 0.78f, 0.25f));
    fill(&c,
         length(s->p.x - std::round(s->p.x / LATTICE) * LATTICE + 0.9f,
                s->p.y - std::round(s->p.y / LATTICE) * LATTICE + 0.9f) -
             1.0f + (s->q > 3.0f ? 9.0f : 0.0f),
         rgb(1, 1, 0.85f));
    return c;
}

// White road markings.
rgba style_dashes(const path_sample* s) {
    rgba c{0, 0, 0, 0};
    fill(&c, std::max(s->d - 2.2f, s->g - 2.6f), rgb(0.95f, 0.95f, 0.92f));
    return c;
}

// A broad radioactive glow.
rgba style_toxic(const path_sample* s) {
    const rgba lime = rgb(0.45f, 1.0f, 0.15f);
    rgba c = fade(lime, glow(s->d, 3.0f, 2.2f, 0.6f));
    fill(&c, s->d - 3.6f, lit(lime, 0.9f));
    fill(&c, s->d - 2.0f, rgb(0.85f, 1.0f, 0.6f));
    return c;
}

// Grainy chalk.
rgba style_chalk(const path_sample* s) {
    const int ix = static_cast<int>(std::floor(s->p.x * 2.0f));
    const int iy = static_cast<int>(std::floor(s->p.y * 2.0f));
    const float grain = hash01(ix, iy);
    if (s->d >= 3.6f) {
        return rgba{0, 0, 0, 0};
    }
    // Grain thins the stroke toward its rim without moving the rim, so seams match.
    const float rim = clamp01((s->d - 1.5f) / 2.1f);
    return rgb(0.96f, 0.95f, 0.9f, 1.0f - rim * 0.45f * grain - 0.15f * grain);
}

// Glassy ice: clear cyan core, bright rims.
rgba style_ice(const path_sample* s) {
    if (s->d >= 6.5f) {
        return rgba{0, 0, 0, 0};
    }
    const float t = s->d / 6.5f;
    rgba c = mix(rgb(0.45f, 0.8f, 1.0f, 0.75f), rgb(0.92f, 0.98f, 1.0f), std::pow(t, 3.0f));
    if (std::fabs(s->d - 2.6f) < 0.6f) {
        c = mix(c, rgb(1, 1, 1), 0.6f);
    }
    return c;
}

// Molten rock in a dark crust.
rgba style_lava(const path_sample* s) {
    const float r = 7.0f;
    rgba c = fade(rgb(1.0f, 0.25f, 0.0f), glow(s->d, r, 1.0f, 0.45f) * (s->d >= r));
    if (s->d < r) {
        const float flow = 0.5f + 0.25f * (std::sin(2.0f * PI * s->p.x / 16.0f +
                                                    3.0f * std::sin(2.0f * PI * s->p.y / TILE)) +
                                           std::sin(2.0f * PI * s->p.y / 16.0f));
        c = mix(rgb(0.95f, 0.3f, 0.02f), rgb(1.0f, 0.92f, 0.35f), clamp01(flow));
        if (s->d > r - 1.6f - 0.8f * flow) {
            c = rgb(0.3f, 0.08f, 0.04f);
        }
    }
    return c;
}

// Railway track: steel rails on wooden sleepers.
rgba style_rails(const path_sample* s) {
    rgba c{0, 0, 0, 0};
    fill(&c, std::max(s->d - 7.0f, s->g - 1.8f), rgb(0.5f, 0.31f, 0.14f));
    if (std::fabs(s->d - 4.0f) < 1.2f) {
        c = rgb(0.72f, 0.75f, 0.8f);
        if (std::fabs(s->d - 4.0f) < 0.4f) {
            c = rgb(0.95f, 0.97f, 1.0f);
        }
    }
    return c;
}

// Violet plasma pulsing along the path.
rgba style_plasma(const path_sample* s) {
    const float pulse = 0.5f + 0.5f * std::cos(2.0f * PI * s->g / LATTICE);
    const rgba violet = rgb(0.7f, 0.3f, 1.0f);
    rgba c = fade(violet, glow(s->d, 3.0f, 1.5f + pulse, 0.7f));
    fill(&c, s->d - 2.2f - 1.4f * pulse, lit(violet, 1.2f));
    fill(&c, s->d - 1.0f, rgb(1, 0.95f, 1));
    return c;
}

// A leafy hedge with a lumpy outline.
rgba style_hedge(const path_sample* s) {
    const float lump =
        std::sin(2.0f * PI * s->p.x / LATTICE) * std::sin(2.0f * PI * s->p.y / LATTICE);
    const float r = 7.2f + 1.2f * lump;
    if (s->d >= r) {
        return rgba{0, 0, 0, 0};
    }
    const int ix = static_cast<int>(std::floor(s->p.x / 2.0f));
    const int iy = static_cast<int>(std::floor(s->p.y / 2.0f));
    const float leaf = hash01(ix, iy);
    rgba c = lit(rgb(0.12f, 0.5f, 0.16f), 0.55f + 0.6f * tube(s->d, r));
    if (leaf > 0.7f) {
        c = mix(c, rgb(0.45f, 0.85f, 0.3f), 0.6f);
    }
    if (s->d > r - 0.8f) {
        c = rgb(0.04f, 0.2f, 0.06f);
    }
    return c;
}

// Grey cobblestones set in dark mortar.
rgba style_cobbles(const path_sample* s) {
    if (s->d >= 8.0f) {
        return rgba{0, 0, 0, 0};
    }
    const float cell = LATTICE;
    const int row = static_cast<int>(std::floor(s->p.y / cell));
    const float x = s->p.x + ((row % 2) != 0 ? cell / 2 : 0.0f);
    const int col = static_cast<int>(std::floor(x / cell)) % 4;
    const vec2 local{x - std::floor(x / cell) * cell, s->p.y - static_cast<float>(row) * cell};
    const float stone = sd_round_box(local, vec2{cell / 2, cell / 2}, 3.3f, 3.3f, 1.8f);
    if (stone >= 0.0f || s->d > 7.3f) {
        return rgb(0.16f, 0.15f, 0.15f);
    }
    const float v = 0.7f + 0.35f * hash01(col + 11, row % 4);
    const float rim = clamp01(-stone / 1.5f);
    return lit(rgb(0.6f, 0.6f, 0.62f), v * (0.6f + 0.4f * rim) + (local.y < 3.0f ? 0.1f : 0.0f));
}

// A printed circuit trace with solder pads.
rgba style_circuit(const path_sample* s) {
    rgba c{0, 0, 0, 0};
    fill(&c, s->d - 2.4f, rgb(0.05f, 0.3f, 0.2f));
    fill(&c, s->d - 1.5f, rgb(0.2f, 0.95f, 0.75f));
    fill(&c, s->q - 3.4f, rgb(0.85f, 0.7f, 0.3f));
    fill(&c, s->q - 1.4f, rgb(0.1f, 0.1f, 0.08f));
    return c;
}

// Pearls on a thread.
rgba style_pearls(const path_sample* s) {
    rgba c{0, 0, 0, 0};
    fill(&c, s->d - 0.7f, rgb(0.7f, 0.65f, 0.6f));
    const float r = 3.6f;
    if (s->q < r) {
        const float n = tube(s->q, r);
        c = lit(rgb(0.9f, 0.88f, 0.95f), 0.45f + 0.65f * n);
        const vec2 cell{std::round(s->p.x / LATTICE) * LATTICE,
                        std::round(s->p.y / LATTICE) * LATTICE};
        const float highlight_distance = length(s->p.x - cell.x + 1.2f, s->p.y - cell.y + 1.2f);
        if (highlight_distance < 1.1f) {
            c = rgb(1, 1, 1);
        }
    }
    return c;
}

// A canal: rippled water between stone banks.
rgba style_canal(const path_sample* s) {
    const float r = 7.5f;
    if (s->d >= r) {
        return rgba{0, 0, 0, 0};
    }
    if (s->d > r - 1.8f) {
        return lit(rgb(0.6f, 0.55f, 0.45f), s->d > r - 0.6f ? 0.55f : 1.0f);
    }
    const float wave = std::sin(2.0f * PI * (s->p.x + 2.0f * s->p.y) / 16.0f);
    rgba c = rgb(0.1f, 0.35f, 0.85f);
    if (wave > 0.75f) {
        c = mix(c, rgb(0.6f, 0.85f, 1.0f), 0.7f);
    }
    return c;
}

// Rainbow bands from red at the rim to violet on the axis.
rgba style_rainbow(const path_sample* s) {
    const float r = 7.0f;
    if (s->d >= r) {
        return rgba{0, 0, 0, 0};
    }
    return lit(hue(0.78f * (1.0f - s->d / r)), s->d > r - 0.7f ? 0.6f : 1.0f);
}

// Colour of style n at one sample.
rgba line_shade(int style, const path_sample* s) {
    switch (style) {
    case 0:
        return style_arcade(s);
    case 1:
        return style_neon(s, rgb(1.0f, 0.2f, 0.7f));
    case 2:
        return style_pipe(s);
    case 3:
        return style_brick(s);
    case 4:
        return style_cord(s, rgb(0.62f, 0.46f, 0.25f), rgb(0.9f, 0.78f, 0.55f), 4.6f, false);
    case 5:
        return style_dots(s);
    case 6:
        return style_dashes(s);
    case 7:
        return style_toxic(s);
    case 8:
        return style_chalk(s);
    case 9:
        return style_ice(s);
    case 10:
        return style_lava(s);
    case 11:
        return style_rails(s);
    case 12:
        return style_cord(s, rgb(0.9f, 0.1f, 0.15f), rgb(1, 1, 1), 4.4f, true);
    case 13:
        return style_plasma(s);
    case 14:
        return style_hedge(s);
    case 15:
        return style_cobbles(s);
    case 16:
        return style_circuit(s);
    case 17:
        return style_pearls(s);
    case 18:
        return style_canal(s);
    default:
        return style_rainbow(s);
    }
}

} // namespace

bool draw_line_sheet(ALLEGRO_BITMAP* sheet, int style) {
    for (int t = 0; t < LINE_SHEET_W / LINE_SHEET_H; ++t) {
        const bool ok = paint(sheet, t * LINE_SHEET_H, 0, LINE_SHEET_H, LINE_SHEET_H, [&](vec2 p) {
            const path_sample s = sample_path(t, p);
            return line_shade(style, &s);
        });
        if (!ok) {
            return false;
        }
    }
    return true;
}
