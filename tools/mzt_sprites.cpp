// Pills, player, ghosts, pickup, backgrounds, hand and icon, painted as
// layered distance fields so every edge is antialiased.
#include "mzt_art.h"
#include "mzt_paint.h"

#include <array>

namespace {

inline constexpr float PILL_PX = 32.0f;
inline constexpr float PILL_MID = 16.0f;
inline constexpr rgba CLEAR{0, 0, 0, 0};

// A lit ball: sphere shading, a soft rim and a specular spot up left.
void ball(rgba* acc, vec2 p, vec2 c, float r, rgba base) {
    // Layers nothing outside the circle. Inside, the offset from c over r serves as the x and y of
    // a unit sphere normal, lit from the upper left and front. Because lit caps each channel at
    // the alpha, factors above 1 saturate instead of overflowing.
    const float sd = sd_circle(p, c, r);
    if (sd >= 0.0f) {
        return;
    }
    const float nx = (p.x - c.x) / r;
    const float ny = (p.y - c.y) / r;
    // nz is clamped at zero because a sample right on the rim can give nx² + ny² slightly above 1.
    const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
    const float diffuse = std::max(0.0f, -0.45f * nx - 0.55f * ny + 0.7f * nz);
    rgba col = lit(base, 0.35f + 0.8f * diffuse);
    // The exponent 24 keeps the spot small: a dot product of 0.9 gives about 0.08, while 1 gives
    // the full white blend.
    const float specular = std::pow(std::max(0.0f, -0.3f * nx - 0.4f * ny + 0.87f * nz), 24.0f);
    col = mix(col, rgb(1, 1, 1, base.a), clamp01(specular));
    // The rim overrides both shading and highlight, so every ball gets a dark outline about 0.9 px
    // wide.
    if (sd > -0.9f) {
        col = lit(base, 0.45f);
    }
    *acc = over(col, *acc);
}

// The five points of a star around c, outer radius r, inner radius ri.
std::array<vec2, 10> star_points(vec2 c, float r, float ri) {
    // Angles start at -PI/2, which is straight up on screen because y grows downward, and advance
    // 36 degrees per point. Even indices take the outer radius r and odd ones ri, so tips and
    // notches alternate.
    std::array<vec2, 10> v{};
    for (int i = 0; i < 10; ++i) {
        const float a = -PI / 2 + static_cast<float>(i) * PI / 5;
        const float k = (i % 2 == 0) ? r : ri;
        v[static_cast<std::size_t>(i)] = vec2{c.x + k * std::cos(a), c.y + k * std::sin(a)};
    }
    return v;
}

// A shaded star: lighter facets toward the top left.
void star(rgba* acc, vec2 p, vec2 c, float r, rgba base) {
    const std::array<vec2, 10> v = star_points(c, r, r * 0.45f);
    const float sd = sd_polygon(p, v.data(), 10);
    if (sd >= 0.0f) {
        return;
    }
    // The facet is the 36-degree wedge counted from the -PI direction, 0 to 9. Light peaks near
    // facet 1.25, up left: facet 1 gives about 1.05, facet 6 about 0.45.
    const float ang = std::atan2(p.y - c.y, p.x - c.x);
    const float facet = std::floor((ang + PI) / (PI / 5));
    const float light = 0.75f + 0.3f * std::cos(facet * PI / 5 - PI * 0.25f);
    *acc = over(sd > -1.0f ? lit(base, 0.5f) : lit(base, light), *acc);
}

// The ten points of a regular polygon of n sides (n <= 10).
std::array<vec2, 10> ngon_points(vec2 c, float r, int n, float turn) {
    // Only the first n entries are set, and callers pass n to sd_polygon, so the zeroed rest is
    // never read; n must not exceed 10.
    std::array<vec2, 10> v{};
    for (int i = 0; i < n; ++i) {
        const float a = turn + 2.0f * PI * static_cast<float>(i) / static_cast<float>(n);
        v[static_cast<std::size_t>(i)] = vec2{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    }
    return v;
}

// A faceted gem: an outline of n corners, facets lit by their angle, a bright table.
void gem(rgba* acc, vec2 p, int corners, float stretch, rgba base) {
    const vec2 c{PILL_MID, PILL_MID};
    // Dividing the x offset by stretch narrows the gem when stretch is below 1: at 0.8 the 12 px
    // corner radius spans only 9.6 px across. Distances are then measured in this stretched frame.
    const vec2 q{c.x + (p.x - c.x) / stretch, p.y};
    // A triangle gets a vertex straight up. Other shapes start half a side's angle round, which
    // puts a flat edge on top for 4 and 8 corners.
    const float turn = (corners == 3) ? -PI / 2 : PI / static_cast<float>(corners);
    const std::array<vec2, 10> outer = ngon_points(c, 12.0f, corners, turn);
    const std::array<vec2, 10> table = ngon_points(c, 5.5f, corners, turn);
    const float sd = sd_polygon(q, outer.data(), corners);
    if (sd >= 0.0f) {
        return;
    }
    // The angle is split into 2n sectors of PI/n. Light is brightest where sector*PI/n is near
    // 0.3*PI, which is up left, and ranges from 0.1 to 1.0.
    const float ang = std::atan2(q.y - c.y, q.x - c.x);
    const float sector = std::floor((ang + PI) / (PI / static_cast<float>(corners)));
    const float light =
        0.55f + 0.45f * std::cos(sector * PI / static_cast<float>(corners) - PI * 0.3f);
    rgba col = lit(base, light);
    // The smaller table polygon overrides the facet light. The 1 px outline is tested after it, so
    // it wins at the edge.
    if (sd_polygon(q, table.data(), corners) < 0.0f) {
        col = mix(lit(base, 1.25f), rgb(1, 1, 1), 0.25f);
    }
    if (sd > -1.0f) {
        col = lit(base, 0.4f);
    }
    *acc = over(col, *acc);
}

// A coin: rim, face and an embossed mark.
void coin(rgba* acc, vec2 p, rgba base, int mark) {
    // The ball of radius 11 forms the rim. A slightly brighter face disc and a 1.2 px groove ring
    // share radius 8. Mark 0 adds a star, 1 a diamond, and any other value a round boss.
    const vec2 c{PILL_MID, PILL_MID};
    ball(acc, p, c, 11.0f, base);
    fill(acc, sd_circle(p, c, 8.0f), lit(base, 1.05f));
    fill(acc, std::fabs(sd_circle(p, c, 8.0f)) - 0.6f, lit(base, 0.6f));
    if (mark == 0) {
        star(acc, p, c, 6.0f, lit(base, 0.85f));
    } else if (mark == 1) {
        const std::array<vec2, 4> d{{{16, 9}, {22, 16}, {16, 23}, {10, 16}}};
        fill_outlined(acc, sd_polygon(p, d.data(), 4), lit(base, 1.2f), lit(base, 0.55f), 0.8f);
    } else {
        fill_outlined(acc, sd_circle(p, c, 3.5f), lit(base, 1.2f), lit(base, 0.55f), 0.8f);
    }
    // The highlight is a 1.2 px arc on a circle centred a little up left. It is kept only where
    // both x and y are below 13, so it lights just the upper-left rim.
    if (std::fabs(sd_circle(p, vec2{15, 15}, 8.8f)) < 0.6f && p.x < 13 && p.y < 13) {
        *acc = over(rgb(1, 1, 1, 0.8f), *acc);
    }
}

// Signed distance to a heart in a 32 tile, scaled by k about the centre.
float sd_heart(vec2 p, float k) {
    // Maps p into the unscaled heart, and the result is multiplied back by k so the distance stays
    // in pixels; k 1.1 grows the heart 10% about the tile centre.
    const vec2 q{PILL_MID + (p.x - PILL_MID) / k, PILL_MID + (p.y - PILL_MID) / k};
    const std::array<vec2, 3> tip{{{6.2f, 15.0f}, {25.8f, 15.0f}, {16.0f, 26.5f}}};
    // The union of two round lobes and a downward triangle forms the point.
    const float d =
        std::min({sd_circle(q, vec2{11.5f, 12.5f}, 5.6f), sd_circle(q, vec2{20.5f, 12.5f}, 5.6f),
                  sd_polygon(q, tip.data(), 3)});
    return d * k;
}

// Fruit: one of the eight of the fruit row.
void fruit(rgba* acc, vec2 p, int kind) {
    // The kind is the pill column. Values 0 to 6 are named, and any other value draws the lemon.
    // Layers are painted in order, so later ones cover earlier.
    const rgba leaf = rgb(0.2f, 0.75f, 0.2f);
    const rgba stem = rgb(0.45f, 0.3f, 0.12f);
    switch (kind) {
    case 0: // cherries
        // Both stems meet at (18,6). The cherries are painted after them, so they hide the stems'
        // lower ends.
        fill(acc, sd_capsule(p, vec2{10, 19}, vec2{18, 6}, 0.9f), stem);
        fill(acc, sd_capsule(p, vec2{22, 18}, vec2{18, 6}, 0.9f), stem);
        // Rotating the sample point about the ellipse's own centre tilts the leaf by the opposite
        // angle without moving it.
        fill(acc, sd_ellipse(rotate(p, vec2{21, 6}, 0.5f), vec2{21, 6}, 4.0f, 1.8f), leaf);
        ball(acc, p, vec2{10, 22}, 5.5f, rgb(0.95f, 0.08f, 0.12f));
        ball(acc, p, vec2{22, 21}, 5.5f, rgb(0.95f, 0.08f, 0.12f));
        break;
    case 1: { // strawberry
        const std::array<vec2, 3> tip{{{6.5f, 13}, {25.5f, 13}, {16, 28}}};
        // Adding 2 to the triangle's distance shrinks it 2 px inward before it joins the oval.
        const float body =
            std::min(sd_ellipse(p, vec2{16, 14}, 9.5f, 6.5f), sd_polygon(p, tip.data(), 3) + 2.0f);
        if (body < 0.0f) {
            // Shading brightens toward the top: p.y 8 or above gives 1.15, and p.y 20 or below
            // gives 0.75.
            rgba c = lit(rgb(0.95f, 0.12f, 0.2f), 0.75f + 0.4f * clamp01((20 - p.y) / 12));
            // sx is the offset from the nearest multiple of 4 across. Odd columns shift 2 px down,
            // so the seeds stagger. A seed needs to be within 0.7 px of a grid point and more than
            // 1.2 px inside.
            const float sx = p.x - std::round(p.x / 4) * 4;
            const float sy = p.y + ((static_cast<int>(std::round(p.x / 4)) % 2 != 0) ? 2.0f : 0.0f);
            if (length(sx, sy - std::round(sy / 4) * 4) < 0.7f && body < -1.2f) {
                c = rgb(1, 0.9f, 0.4f);
            }
            *acc = over(body > -0.8f ? rgb(0.5f, 0.05f, 0.1f) : c, *acc);
        }
        // A ten-point star forms the leafy top and is painted over the berry.
        const std::array<vec2, 10> top = star_points(vec2{16, 8.5f}, 6.5f, 2.5f);
        fill_outlined(acc, sd_polygon(p, top.data(), 10), leaf, lit(leaf, 0.5f), 0.7f);
        break;
    }
    case 2: // orange
        ball(acc, p, vec2{16, 17}, 10.5f, rgb(1.0f, 0.55f, 0.05f));
        // Pores stay inside radius 9.5, so the rim of the 10.5 ball is untouched. The hash of the
        // 1.5x coordinates is taken per cell, so each cell whose value exceeds 0.85 gets a
        // half-transparent darker spot, the same on every run.
        if (sd_circle(p, vec2{16, 17}, 9.5f) < 0 &&
            hash01(static_cast<int>(p.x * 1.5f), static_cast<int>(p.y * 1.5f)) > 0.85f) {
            *acc = over(rgb(0.75f, 0.35f, 0.0f, 0.5f), *acc);
        }
        fill(acc, sd_ellipse(rotate(p, vec2{20, 6.5f}, -0.4f), vec2{20, 6.5f}, 4.5f, 2.0f), leaf);
        fill(acc, sd_capsule(p, vec2{16, 7.5f}, vec2{16, 5}, 0.9f), stem);
        break;
    case 3: // apple
        // Two overlapping balls form the lobes. The right one is painted second, so its rim covers
        // the left one where they meet.
        ball(acc, p, vec2{12.5f, 18}, 8.5f, rgb(0.85f, 0.1f, 0.1f));
        ball(acc, p, vec2{19.5f, 18}, 8.5f, rgb(0.85f, 0.1f, 0.1f));
        fill(acc, sd_capsule(p, vec2{16, 11}, vec2{17.5f, 4}, 1.0f), stem);
        fill(acc, sd_ellipse(rotate(p, vec2{21.5f, 6}, 0.4f), vec2{21.5f, 6}, 4.0f, 1.8f), leaf);
        break;
    case 4: { // melon
        const float sd = sd_ellipse(p, vec2{16, 16}, 12.0f, 10.0f);
        if (sd < 0.0f) {
            // The angle is taken on coordinates divided by the radii, so eight stripes follow the
            // oval. Since stripe > 0.5 holds for a third of each period, the dark stripes are
            // narrow.
            const float stripe = std::cos(8.0f * std::atan2((p.y - 16) / 10, (p.x - 16) / 12));
            rgba c = stripe > 0.5f ? rgb(0.1f, 0.4f, 0.1f) : rgb(0.45f, 0.85f, 0.3f);
            // Brightness rises over the first 5 px inward, from 0.6 at the rim to 1.1 at depth 5
            // or more.
            c = lit(c, 0.6f + 0.5f * clamp01(-sd / 5));
            *acc = over(sd > -0.9f ? rgb(0.05f, 0.25f, 0.05f) : c, *acc);
        }
        break;
    }
    case 5: { // banana
        // Taking the max with the negated second circle subtracts it from the first, leaving a
        // crescent.
        const float sd =
            std::max(sd_circle(p, vec2{13, 10}, 15.0f), -sd_circle(p, vec2{9, 3}, 15.0f));
        if (sd < 0.0f) {
            rgba c = lit(rgb(1.0f, 0.86f, 0.2f), 0.7f + 0.4f * clamp01(-sd / 3));
            // Samples beyond 26.5 or before 2.5 are the brown tips. The outline test after still
            // wins at the edge.
            if (p.x > 26.5f || p.x < 2.5f) {
                c = rgb(0.45f, 0.3f, 0.1f);
            }
            *acc = over(sd > -0.8f ? rgb(0.55f, 0.4f, 0.05f) : c, *acc);
        }
        break;
    }
    case 6: { // grapes
        fill(acc, sd_capsule(p, vec2{16, 8}, vec2{18, 3}, 1.0f), stem);
        fill(acc, sd_ellipse(rotate(p, vec2{22, 6}, 0.3f), vec2{22, 6}, 4.0f, 2.0f), leaf);
        // Ten centres in rows of 3, 2, 3, 2. Balls are drawn in this order, so each lower row
        // overlaps the row above.
        const std::array<vec2, 10> g{{{10, 11},
                                      {16, 11},
                                      {22, 11},
                                      {13, 16},
                                      {19, 16},
                                      {10, 21},
                                      {16, 21},
                                      {22, 21},
                                      {13, 26},
                                      {19, 26}}};
        for (const vec2& c : g) {
            ball(acc, p, c, 3.6f, rgb(0.55f, 0.2f, 0.75f));
        }
        break;
    }
    default: { // lemon
        // Rotating p by -0.35 about the centre tilts the lemon. The shading also uses q.y, so the
        // gradient follows the tilt.
        const vec2 q = rotate(p, vec2{16, 16}, -0.35f);
        // The two small circles at the ends of the long axis make the lemon's tips.
        const float sd =
            std::min({sd_ellipse(q, vec2{16, 16}, 10.5f, 8.0f), sd_circle(q, vec2{5.5f, 16}, 2.2f),
                      sd_circle(q, vec2{26.5f, 16}, 2.2f)});
        if (sd < 0.0f) {
            const rgba c = lit(rgb(1.0f, 0.92f, 0.25f), 0.65f + 0.45f * clamp01((20 - q.y) / 10));
            *acc = over(sd > -0.9f ? rgb(0.6f, 0.5f, 0.05f) : c, *acc);
        }
        break;
    }
    }
}

// Odds and ends: heart, bell, mushroom, potion, bolt, clover, crown, bomb.
void trinket(rgba* acc, vec2 p, int kind) {
    // The kind is the pill column. Values 0 to 6 are named, and any other value draws the bomb.
    const rgba gold = rgb(1.0f, 0.78f, 0.2f);
    switch (kind) {
    case 0: { // heart
        const float sd = sd_heart(p, 1.1f);
        if (sd < 0.0f) {
            // The heart brightens from 0.7 at y 22 and below to 1.2 at y 8 and above. A highlight
            // spot and a 1 px outline come after.
            rgba c = lit(rgb(1.0f, 0.15f, 0.35f), 0.7f + 0.5f * clamp01((22 - p.y) / 14));
            if (sd_circle(p, vec2{11, 11}, 2.2f) < 0) {
                c = rgb(1, 0.8f, 0.85f);
            }
            *acc = over(sd > -1.0f ? rgb(0.5f, 0.02f, 0.12f) : c, *acc);
        }
        break;
    }
    case 1: { // bell
        const std::array<vec2, 4> skirt{{{9.5f, 12}, {22.5f, 12}, {25.5f, 23}, {6.5f, 23}}};
        // fabs(sd) - 0.8 turns the circle into a 1.6 px ring for the hanging loop. The clapper is
        // painted before the body, so the lip hides its top and only the lower part shows.
        fill(acc, std::fabs(sd_circle(p, vec2{16, 4.5f}, 2.0f)) - 0.8f, lit(gold, 0.7f));
        ball(acc, p, vec2{16, 26}, 2.6f, lit(gold, 0.8f));
        const float sd = std::min({sd_circle(p, vec2{16, 13}, 6.8f), sd_polygon(p, skirt.data(), 4),
                                   sd_round_box(p, vec2{16, 23}, 11.0f, 1.8f, 1.5f)});
        if (sd < 0.0f) {
            // Brightest at x 13, with 1.2 there, falling to 0.6 ten pixels away either side.
            const rgba c = lit(gold, 0.6f + 0.6f * clamp01(1 - std::fabs(p.x - 13) / 10));
            *acc = over(sd > -0.9f ? lit(gold, 0.4f) : c, *acc);
        }
        break;
    }
    case 2: { // mushroom
        // The stem comes first, so the cap covers its top.
        fill_outlined(acc, sd_round_box(p, vec2{16, 23}, 4.5f, 5.5f, 2.0f), rgb(0.98f, 0.92f, 0.8f),
                      rgb(0.5f, 0.42f, 0.35f), 0.9f);
        // The max with p.y - 18 cuts away everything below y 18, giving the cap a flat underside.
        const float cap = std::max(sd_ellipse(p, vec2{16, 17}, 12.5f, 12.0f), p.y - 18.0f);
        if (cap < 0.0f) {
            rgba c = lit(rgb(0.95f, 0.12f, 0.1f), 0.7f + 0.4f * clamp01((16 - p.y) / 10));
            if (std::min({sd_circle(p, vec2{16, 10}, 3.0f), sd_circle(p, vec2{8.5f, 14}, 2.3f),
                          sd_circle(p, vec2{23.5f, 14}, 2.3f)}) < 0) {
                c = rgb(1, 1, 1);
            }
            *acc = over(cap > -0.9f ? rgb(0.45f, 0.03f, 0.03f) : c, *acc);
        }
        break;
    }
    case 3: { // potion
        // The flask is the union of a round body and a neck. Above y 17 it is pale glass with
        // alpha 0.35, and below it is liquid. A highlight stroke overrides both, then the 1 px
        // outline. The cork is painted last, on top.
        const float glass = std::min(sd_circle(p, vec2{16, 20}, 8.5f),
                                     sd_round_box(p, vec2{16, 10}, 3.2f, 5.0f, 1.0f));
        if (glass < 0.0f) {
            rgba c = rgb(0.8f, 0.9f, 1.0f, 0.35f);
            if (p.y > 17.0f) {
                c = lit(rgb(0.95f, 0.2f, 0.85f), 0.75f + 0.4f * clamp01((p.y - 17) / 10));
            }
            if (sd_capsule(p, vec2{12, 16}, vec2{11, 22}, 1.0f) < 0) {
                c = rgb(1, 1, 1, 0.9f);
            }
            *acc = over(glass > -1.0f ? rgb(0.55f, 0.7f, 0.85f) : c, *acc);
        }
        fill_outlined(acc, sd_round_box(p, vec2{16, 5}, 3.6f, 2.2f, 1.0f), rgb(0.7f, 0.45f, 0.2f),
                      rgb(0.35f, 0.2f, 0.08f), 0.8f);
        break;
    }
    case 4: { // lightning bolt
        // Seven vertices zig-zag down into the bolt, outlined 1.2 px wide.
        const std::array<vec2, 7> bolt{
            {{19, 2}, {8, 18}, {15, 18}, {11, 30}, {25, 12}, {17.5f, 12}, {22, 2}}};
        fill_outlined(acc, sd_polygon(p, bolt.data(), 7), rgb(1.0f, 0.95f, 0.3f),
                      rgb(0.85f, 0.5f, 0.0f), 1.2f);
        break;
    }
    case 5: { // four-leaf clover
        const rgba green = rgb(0.2f, 0.8f, 0.3f);
        // The stem comes first. The four leaves sit 6.5 px from the centre, each outlined, so
        // later leaves draw their outlines across earlier ones. A centre dot covers the join.
        fill(acc, sd_capsule(p, vec2{16, 16}, vec2{21, 29}, 1.1f), lit(green, 0.6f));
        const std::array<vec2, 4> c{{{16, 9.5f}, {22.5f, 16}, {16, 22.5f}, {9.5f, 16}}};
        for (const vec2& leaf : c) {
            fill_outlined(acc, sd_circle(p, leaf, 5.6f), green, lit(green, 0.45f), 0.9f);
        }
        fill(acc, sd_circle(p, vec2{16, 16}, 1.8f), lit(green, 0.6f));
        break;
    }
    case 6: { // crown
        const std::array<vec2, 7> crown{
            {{6, 25}, {26, 25}, {28, 10}, {21.5f, 17}, {16, 7}, {10.5f, 17}, {4, 10}}};
        // The three small gold balls sit on the crown's points at (4,10), (16,7) and (28,10).
        // Three jewels are set on the band.
        const float sd = sd_polygon(p, crown.data(), 7);
        if (sd < 0.0f) {
            const rgba c = lit(gold, 0.7f + 0.4f * clamp01((25 - p.y) / 15));
            *acc = over(sd > -1.0f ? lit(gold, 0.4f) : c, *acc);
        }
        ball(acc, p, vec2{16, 20.5f}, 2.4f, rgb(0.9f, 0.1f, 0.2f));
        ball(acc, p, vec2{9.5f, 21}, 1.8f, rgb(0.2f, 0.4f, 1.0f));
        ball(acc, p, vec2{22.5f, 21}, 1.8f, rgb(0.2f, 0.8f, 0.3f));
        ball(acc, p, vec2{4, 10}, 1.8f, gold);
        ball(acc, p, vec2{16, 7}, 1.8f, gold);
        ball(acc, p, vec2{28, 10}, 1.8f, gold);
        break;
    }
    default: { // bomb
        // Order matters: fuse, then metal cap, then the body covering the cap's lower part, then a
        // spark star at the fuse end.
        fill(acc, sd_capsule(p, vec2{20, 10}, vec2{24, 5}, 1.2f), rgb(0.75f, 0.65f, 0.45f));
        fill(acc, sd_round_box(p, vec2{19, 11}, 2.5f, 2.0f, 0.5f), rgb(0.3f, 0.3f, 0.35f));
        ball(acc, p, vec2{15, 19}, 9.5f, rgb(0.3f, 0.3f, 0.38f));
        star(acc, p, vec2{25, 5}, 4.5f, rgb(1.0f, 0.6f, 0.1f));
        break;
    }
    }
}

// Pill k of the sheet at the tile point p.
rgba pill_shade(int k, vec2 p) {
    // k is split into a row, k / PALETTE_COLS, which picks the family, and a column, which picks
    // the variant. Rows beyond 3 all go to trinket.
    rgba acc = CLEAR;
    const vec2 c{PILL_MID, PILL_MID};
    const int col = k % PALETTE_COLS;
    switch (k / PALETTE_COLS) {
    case 0: { // dots and power pellets
        const std::array<rgba, 8> tint{{rgb(1, 1, 1), rgb(1.0f, 0.72f, 0.6f), rgb(1, 1, 0.9f),
                                        rgb(1.0f, 0.45f, 0.75f), rgb(0.3f, 0.9f, 1.0f),
                                        rgb(0.4f, 1.0f, 0.4f), rgb(1.0f, 0.8f, 0.2f),
                                        rgb(0.8f, 0.5f, 1.0f)}};
        // Indexed by column, so this row assumes fewer than eight columns past zero.
        const rgba t = tint[static_cast<std::size_t>(col)];
        // Columns 0 and 1 are small dots and 2 to 5 are glowing pellets. Column 6 is a ring and
        // the rest a diamond.
        if (col < 2) {
            ball(&acc, p, c, 3.5f, t);
        } else if (col < 6) {
            // The glow's alpha is 0.35 inside 8 px and falls to zero at 12 px: at distance 10 it
            // is 0.175. The ball is painted over it.
            acc = fade(t, 0.35f * clamp01((12.0f - length(p.x - 16, p.y - 16)) / 4.0f));
            ball(&acc, p, c, 8.0f, t);
        } else if (col == 6) {
            // Subtracting 2.6 from the absolute distance gives a band 5.2 px wide on radius 7.5,
            // from 4.9 to 10.1.
            const float ring = std::fabs(sd_circle(p, c, 7.5f)) - 2.6f;
            fill_outlined(&acc, ring, lit(t, 0.7f + 0.4f * clamp01((18 - p.y) / 10)), lit(t, 0.45f),
                          0.7f);
        } else {
            acc = fade(t, 0.3f * clamp01((12.0f - length(p.x - 16, p.y - 16)) / 4.0f));
            const std::array<vec2, 4> d{{{16, 5}, {25, 16}, {16, 27}, {7, 16}}};
            fill_outlined(&acc, sd_polygon(p, d.data(), 4), lit(t, 1.1f), lit(t, 0.5f), 1.0f);
            fill(&acc, sd_circle(p, vec2{13.5f, 13}, 2.0f), rgb(1, 1, 1, 0.8f));
        }
        break;
    }
    case 1:
        fruit(&acc, p, col);
        break;
    case 2: {
        const std::array<rgba, 8> tone{{rgb(0.9f, 0.08f, 0.15f), rgb(0.1f, 0.8f, 0.35f),
                                        rgb(0.15f, 0.35f, 1.0f), rgb(0.65f, 0.25f, 0.95f),
                                        rgb(1.0f, 0.65f, 0.1f), rgb(0.85f, 0.95f, 1.0f),
                                        rgb(1.0f, 0.4f, 0.7f), rgb(0.3f, 0.95f, 0.9f)}};
        // Each column's corner count and horizontal stretch. All counts stay within the ten slots
        // of ngon_points.
        const std::array<int, 8> corners{{8, 4, 6, 3, 8, 10, 5, 6}};
        const std::array<float, 8> stretch{{1.0f, 0.8f, 0.75f, 1.0f, 0.7f, 1.0f, 1.0f, 1.0f}};
        const std::size_t i = static_cast<std::size_t>(col);
        gem(&acc, p, corners[i], stretch[i], tone[i]);
        break;
    }
    case 3:
        if (col < 3) {
            const std::array<rgba, 3> metal{
                {rgb(1.0f, 0.78f, 0.15f), rgb(0.8f, 0.82f, 0.88f), rgb(0.85f, 0.48f, 0.25f)}};
            // The column doubles as the mark, so the three metals get a star, a diamond and a
            // boss.
            coin(&acc, p, metal[static_cast<std::size_t>(col)], col);
        } else if (col < 6) {
            const std::array<rgba, 3> tint{
                {rgb(1.0f, 0.85f, 0.2f), rgb(0.9f, 0.92f, 1.0f), rgb(0.35f, 0.75f, 1.0f)}};
            // Stars shrink 1 px per column: radius 13, 12, 11.
            const float r = 13.0f - static_cast<float>(col - 3);
            star(&acc, p, vec2{16, 17}, r, tint[static_cast<std::size_t>(col - 3)]);
        } else if (col == 6) { // moon
            // A disc of radius 11 minus a disc of radius 9 offset up right leaves the crescent.
            const float sd =
                std::max(sd_circle(p, vec2{16, 16}, 11.0f), -sd_circle(p, vec2{22, 12}, 9.0f));
            fill_outlined(&acc, sd, rgb(1.0f, 0.95f, 0.6f), rgb(0.7f, 0.6f, 0.2f), 1.0f);
        } else { // sun
            const float ang = std::atan2(p.y - 16, p.x - 16);
            // The ray radius swings between 7 and 13 px with eight peaks. The ball of radius 8
            // covers the inner part.
            const float rays = 10.0f + 3.0f * std::cos(ang * 8.0f);
            fill(&acc, length(p.x - 16, p.y - 16) - rays, rgb(1.0f, 0.55f, 0.1f));
            ball(&acc, p, c, 8.0f, rgb(1.0f, 0.85f, 0.2f));
        }
        break;
    default:
        trinket(&acc, p, col);
        break;
    }
    return acc;
}

// The player at the point p of its 50 x 50 square, mouth opened by the half angle.
rgba chompa_shade(vec2 p, vec2 c, float r, float mouth) {
    rgba acc = CLEAR;
    // Taking fabs of the angle folds the upper and lower halves together. Any point within mouth
    // radians of the +x axis falls in the open wedge and stays clear.
    const float ang = std::fabs(std::atan2(p.y - c.y, p.x - c.x));
    const float body = sd_circle(p, c, r);
    if (body >= 0.0f || ang < mouth) {
        return acc;
    }
    ball(&acc, p, c, r, rgb(1.0f, 0.86f, 0.05f));
    // A dark lip along the cut edges keeps the mouth readable.
    const float lip = length(p.x - c.x, p.y - c.y) * std::sin(ang - mouth);
    // The lip is the perpendicular distance from p to the mouth's edge: radius times sin of the
    // angle past the edge. With r 21 that band is 1.05 px wide. It is skipped when the mouth is
    // nearly closed, and it replaces the ball colour outright.
    if (mouth > 0.05f && lip < r * 0.05f) {
        acc = rgb(0.55f, 0.3f, 0.0f);
    }
    // The eye sits half a radius up and slightly forward, taller than wide, with a white glint up
    // left.
    const vec2 eye{c.x + r * 0.12f, c.y - r * 0.5f};
    fill(&acc, sd_ellipse(p, eye, r * 0.13f, r * 0.17f), rgb(0.08f, 0.05f, 0.02f));
    fill(&acc, sd_circle(p, vec2{eye.x - r * 0.04f, eye.y - r * 0.06f}, r * 0.05f), rgb(1, 1, 1));
    return acc;
}

// A ghost in a 50-unit square at origin, scaled by k; body colour tint.
rgba ghost_shade(vec2 p, vec2 origin, float k, rgba tint) {
    // q is the point in the 50-unit frame. Distances stay in frame units, so at k 0.56 the
    // 1.4-unit rim is about 0.8 px.
    const vec2 q{(p.x - origin.x) / k, (p.y - origin.y) / k};
    rgba acc = CLEAR;
    // The head circle and a box reaching down to y 38 form the upper body.
    float body = std::min(sd_circle(q, vec2{25, 22}, 18.0f),
                          sd_round_box(q, vec2{25, 30}, 18.0f, 8.0f, 0.5f));
    // A skirt of three round feet with notches between them.
    for (int i = 0; i < 3; ++i) {
        // Feet sit at x 13, 25 and 37 with radius 6.
        body = std::min(body, sd_circle(q, vec2{13.0f + 12.0f * static_cast<float>(i), 38}, 6.0f));
    }
    for (int i = 0; i < 2; ++i) {
        const float x = 19.0f + 12.0f * static_cast<float>(i);
        const std::array<vec2, 3> notch{{{x - 3.5f, 44.5f}, {x + 3.5f, 44.5f}, {x, 38.5f}}};
        // The max with the negated notch cuts each triangle out, between the feet at x 19 and 31.
        body = std::max(body, -sd_polygon(q, notch.data(), 3));
    }
    if (body >= 0.0f) {
        return acc;
    }
    const float nx = (q.x - 25) / 18;
    // The cylinder term across x gives 1.07 at the middle and 0.62 at the sides. Up to 0.25 is
    // lost going down from y 20 to 42, and up to 0.15 is gained above y 18.
    const float shade = 0.62f + 0.45f * std::sqrt(std::max(0.0f, 1 - nx * nx)) -
                        0.25f * clamp01((q.y - 20) / 22) + 0.15f * clamp01((18 - q.y) / 10);
    acc = lit(tint, shade);
    if (body > -1.4f) {
        acc = lit(tint, 0.35f);
    }
    for (int e = 0; e < 2; ++e) {
        // Eyes sit at x 18 and 32. The pupils are offset down and right, with a small glint
        // between.
        const vec2 eye{18.0f + 14.0f * static_cast<float>(e), 21};
        fill_outlined(&acc, sd_ellipse(q, eye, 4.6f, 5.8f), rgb(1, 1, 1), rgb(0.2f, 0.2f, 0.3f),
                      0.7f);
        fill(&acc, sd_circle(q, vec2{eye.x + 1.8f, eye.y + 1.6f}, 2.6f), rgb(0.1f, 0.2f, 0.85f));
        fill(&acc, sd_circle(q, vec2{eye.x + 1.1f, eye.y + 0.8f}, 0.8f), rgb(0.9f, 0.95f, 1));
    }
    return acc;
}

// The golden key of the pickup, lying on the diagonal, with a sparkle.
rgba key_shade(vec2 p) {
    const rgba gold = rgb(1.0f, 0.78f, 0.18f);
    const rgba dark = rgb(0.45f, 0.25f, 0.02f);
    rgba acc = CLEAR;
    // Rotating about the square's centre lays the key's axis on a diagonal. The key is measured in
    // q and the sparkle in p.
    const vec2 q = rotate(p, vec2{25, 25}, PI / 4);
    // In q the key lies along x: bow at the left, bit at the right.
    const float bow = std::max(sd_circle(q, vec2{12, 25}, 9.5f), -sd_circle(q, vec2{12, 25}, 4.5f));
    const float shaft = sd_round_box(q, vec2{29, 25}, 11.0f, 2.6f, 1.0f);
    const float bit = std::min(sd_round_box(q, vec2{36, 30}, 2.2f, 4.0f, 0.6f),
                               sd_round_box(q, vec2{30.5f, 29.5f}, 2.0f, 3.0f, 0.6f));
    // The union of a ring bow (radius 9.5 minus a 4.5 hole), a shaft and two teeth.
    const float key = std::min({bow, shaft, bit});
    if (key < 0.0f) {
        const float light = 0.65f + 0.55f * clamp01((27 - q.y) / 8);
        // The outline is 1.3 px. The gold brightens toward the top edge: q.y 19 or less gives 1.2,
        // and 27 or more gives 0.65.
        acc = key > -1.3f ? dark : lit(gold, light);
        // A 1.2 px gleam along the shaft's upper side overrides even the outline.
        if (std::fabs(q.y - 23.5f) < 0.6f && q.x > 21 && q.x < 38) {
            acc = rgb(1, 0.97f, 0.8f);
        }
    }
    // The sparkle uses the unrotated p, so it stays upright near the top right and is painted over
    // the key.
    const std::array<vec2, 10> spark = star_points(vec2{40, 9}, 6.0f, 1.5f);
    fill(&acc, sd_polygon(p, spark.data(), 10), rgb(1, 1, 0.85f));
    return acc;
}

// Background tile n at the point p; every pattern repeats every 32 pixels.
rgba background_shade(int n, vec2 p) {
    // Each tile is painted on its own with local coordinates, so p runs from 0 to just under 32
    // and ix, iy from 0 to 31.
    const int ix = static_cast<int>(std::floor(p.x));
    const int iy = static_cast<int>(std::floor(p.y));
    // Offsetting x by 97*n gives each tile different grain for the same pixel.
    const float grain = hash01(ix + 97 * n, iy);
    switch (n) {
    case 0: { // navy floor panels with a soft bevel
        rgba c = rgb(0.04f, 0.05f, 0.13f);
        // A one-pixel bevel: the top and left edges are lighter, the bottom and right darker. The
        // light test comes first, so the two shared corners take the light colour.
        if (p.x < 1.0f || p.y < 1.0f) {
            c = rgb(0.07f, 0.09f, 0.2f);
        } else if (p.x > 31.0f || p.y > 31.0f) {
            c = rgb(0.02f, 0.02f, 0.07f);
        }
        return lit(c, 0.92f + 0.16f * grain);
    }
    case 1: // near black
        return lit(rgb(0.05f, 0.05f, 0.06f), 0.85f + 0.3f * grain);
    case 2: { // dark slate
        // The x wave has period 32 with a y warp of period 16, plus a y wave of period 32. Every
        // period divides 32, so opposite edges meet, and v spans 0 to 1.
        const float v =
            0.5f + 0.25f * (std::sin(2 * PI * p.x / 32 + 2 * std::sin(2 * PI * p.y / 16)) +
                            std::sin(2 * PI * p.y / 32));
        return lit(rgb(0.12f, 0.13f, 0.15f), 0.75f + 0.3f * v + 0.15f * grain);
    }
    case 3: // green felt
        return lit(rgb(0.03f, 0.14f, 0.07f), 0.8f + 0.4f * grain);
    case 4: { // purple checks
        // 16 px checks, two by two per tile.
        const bool odd = ((ix / 16) + (iy / 16)) % 2 != 0;
        return lit(odd ? rgb(0.13f, 0.05f, 0.17f) : rgb(0.09f, 0.03f, 0.12f),
                   0.92f + 0.16f * grain);
    }
    case 5: { // dark wood boards
        // Boards are 8 px tall, four per tile. The phase shifts a quarter turn per board, so the
        // rings don't line up, and each board's last row is a dark seam.
        const int board = iy / 8;
        const float ring =
            0.5f + 0.5f * std::sin(2 * PI * (p.x / 32 * 2 + 0.25f * static_cast<float>(board)) +
                                   1.5f * std::sin(2 * PI * p.y / 8));
        rgba c = lit(rgb(0.2f, 0.11f, 0.05f), 0.75f + 0.3f * ring + 0.1f * grain);
        if (iy % 8 == 7) {
            c = rgb(0.06f, 0.03f, 0.01f);
        }
        return c;
    }
    case 6: { // starfield
        rgba c = rgb(0.01f, 0.01f, 0.05f);
        const std::array<vec2, 5> stars{{{5, 7}, {22, 3}, {13, 19}, {28, 25}, {3, 28}}};
        for (std::size_t i = 0; i < stars.size(); ++i) {
            // The 0.5 centres each star on its pixel. Alpha is b * (1.2 - d): full within 0.2 px
            // and gone by 1.2. Even indices shine at 0.9, odd ones at 0.5.
            const float d = length(p.x - stars[i].x - 0.5f, p.y - stars[i].y - 0.5f);
            const float b = (i % 2 == 0) ? 0.9f : 0.5f;
            c = over(rgb(0.85f, 0.88f, 1.0f, b * clamp01(1.2f - d)), c);
        }
        return c;
    }
    case 7: { // oxblood tiles split on the diagonal
        // x > y splits the tile along the diagonal, and the 1 px seam darkens it.
        rgba c = (p.x > p.y) ? rgb(0.17f, 0.04f, 0.04f) : rgb(0.13f, 0.03f, 0.03f);
        if (std::fabs(p.x - p.y) < 0.5f) {
            c = rgb(0.08f, 0.01f, 0.01f);
        }
        return lit(c, 0.9f + 0.2f * grain);
    }
    case 8: { // teal diamonds
        // The L1 distance from the centre draws a diamond: lighter inside 15, a 1.2 px seam on
        // 15.5, and darker corners outside.
        const float d = std::fabs(p.x - 16) + std::fabs(p.y - 16);
        rgba c = d < 15.0f ? rgb(0.03f, 0.13f, 0.14f) : rgb(0.02f, 0.08f, 0.09f);
        if (std::fabs(d - 15.5f) < 0.6f) {
            c = rgb(0.05f, 0.19f, 0.2f);
        }
        return lit(c, 0.92f + 0.16f * grain);
    }
    default: { // carbon weave
        // 4 px cells alternate like a checkerboard. f is the position across the cell in y or in
        // x, so strands run both ways. sin(PI f / 4) rises from 0 at the edges to 1 mid-cell,
        // rounding each strand.
        const int cx = ix / 4;
        const int cy = iy / 4;
        const bool across = (cx + cy) % 2 == 0;
        const float f =
            across ? p.y - static_cast<float>(cy * 4) : p.x - static_cast<float>(cx * 4);
        return lit(rgb(0.1f, 0.1f, 0.11f), 0.55f + 0.5f * std::sin(PI * f / 4.0f));
    }
    }
}

// The white-gloved hand; q measures from the fingertip with the finger along +y.
rgba hand_shade(vec2 p) {
    // Rotating about the bitmap's top-left corner turns the +y axis of q onto the diagonal, so the
    // finger points toward that corner.
    const vec2 q = rotate(p, vec2{0, 0}, PI / 4);
    const rgba glove = rgb(1, 1, 1);
    const rgba ink = rgb(0.05f, 0.05f, 0.08f);
    const float w = 1.1f;
    rgba acc = CLEAR;
    // Parts are painted cuff, palm, knuckles, thumb, then finger, each with a 1.1 px ink outline,
    // so each later part's outline separates it from those beneath.
    fill_outlined(&acc, sd_round_box(q, vec2{4.5f, 29.5f}, 7.5f, 2.5f, 1.0f),
                  rgb(0.8f, 0.82f, 0.9f), ink, w);
    fill_outlined(&acc, sd_round_box(q, vec2{4.5f, 21}, 8.0f, 7.0f, 4.0f), glove, ink, w);
    // Folded fingers: knuckles stacked beside the pointing finger.
    for (int i = 0; i < 3; ++i) {
        // Knuckles step 4.1 px down from 14.8 with a 2.3 px half height, so neighbours overlap
        // slightly.
        const float y = 14.8f + 4.1f * static_cast<float>(i);
        fill_outlined(&acc, sd_round_box(q, vec2{8.0f, y}, 4.6f, 2.3f, 2.2f), glove, ink, w);
    }
    fill_outlined(&acc, sd_capsule(q, vec2{-3, 22}, vec2{-6.5f, 15.5f}, 2.6f), glove, ink, w);
    fill_outlined(&acc, sd_capsule(q, vec2{0, 3}, vec2{0, 17}, 3.4f), glove, ink, w);
    // A short line along the finger axis, composited over the glove.
    if (std::fabs(q.x) < 0.5f && q.y > 5.0f && q.y < 7.0f) {
        acc = over(rgb(0.6f, 0.6f, 0.65f), acc); // nail crease
    }
    return acc;
}

// The icon: the player chasing pellets toward a ghost on a maze tile.
rgba icon_shade(vec2 p) {
    // The tile is a 47 px rounded square with an 8 px corner radius. It shades from navy at the
    // top to near black at y 48, with a 2 px light band 2 to 4 px inside and a 0.8 px dark rim.
    const vec2 c{24, 24};
    rgba acc = CLEAR;
    const float tile = sd_round_box(p, c, 23.5f, 23.5f, 8.0f);
    if (tile < 0.0f) {
        acc = mix(rgb(0.05f, 0.07f, 0.25f), rgb(0.01f, 0.01f, 0.08f), clamp01(p.y / 48));
        if (std::fabs(tile + 3.0f) < 1.0f) {
            acc = rgb(0.3f, 0.5f, 1.0f);
        }
        if (tile > -0.8f) {
            acc = rgb(0.1f, 0.15f, 0.5f);
        }
    }
    // The pellet at (27,26) is about 0.083 rad off the player's axis, inside its 0.6 mouth, where
    // chompa_shade returns clear. That is why it shows through the open mouth.
    fill(&acc, sd_circle(p, vec2{27, 26}, 1.8f), rgb(1.0f, 0.8f, 0.65f));
    // At scale 0.56 the ghost's 50-unit frame covers 28 px from (25,6). It is painted before the
    // player, which overlaps it.
    acc = over(ghost_shade(p, vec2{25, 6}, 0.56f, rgb(1.0f, 0.05f, 0.05f)), acc);
    acc = over(chompa_shade(p, vec2{15, 25}, 11.5f, 0.6f), acc);
    return acc;
}

} // namespace

bool draw_pill_sheet(ALLEGRO_BITMAP* sheet) {
    // Kind k goes to column k % PALETTE_COLS and row k / PALETTE_COLS at a 32 px pitch, the same
    // split pill_shade uses. The first failed lock stops the loop, and tiles already painted stay.
    for (int k = 0; k < PILL_KIND_COUNT; ++k) {
        const int x = (k % PALETTE_COLS) * static_cast<int>(PILL_PX);
        const int y = (k / PALETTE_COLS) * static_cast<int>(PILL_PX);
        if (!paint(sheet, x, y, 32, 32, [k](vec2 p) { return pill_shade(k, p); })) {
            return false;
        }
    }
    return true;
}

bool draw_player_sheet(ALLEGRO_BITMAP* sheet) {
    // Two mouth half-angles: 0.12 rad, nearly closed, and 0.7 rad, open. The frames sit side by
    // side.
    const std::array<float, PLAYER_FRAMES> mouth{{0.12f, 0.7f}};
    for (int f = 0; f < PLAYER_FRAMES; ++f) {
        const float m = mouth[static_cast<std::size_t>(f)];
        if (!paint(sheet, f * SPRITE_PX, 0, SPRITE_PX, SPRITE_PX, [m](vec2 p) {
                return chompa_shade(p, vec2{25, 25}, 21.0f, m);
            })) {
            return false;
        }
    }
    return true;
}

bool draw_ghost_sheet(ALLEGRO_BITMAP* sheet) {
    // Ghosts stack down one column. paint passes local coordinates, so origin (0,0) and scale 1
    // use the 50-unit frame directly.
    const std::array<rgba, GHOST_COUNT> tint{{rgb(1.0f, 0.06f, 0.06f), rgb(0.1f, 0.9f, 0.15f),
                                              rgb(1.0f, 0.9f, 0.08f), rgb(1.0f, 0.12f, 0.95f)}};
    for (int i = 0; i < GHOST_COUNT; ++i) {
        const rgba t = tint[static_cast<std::size_t>(i)];
        if (!paint(sheet, 0, i * SPRITE_PX, SPRITE_PX, SPRITE_PX, [t](vec2 p) {
                return ghost_shade(p, vec2{0, 0}, 1.0f, t);
            })) {
            return false;
        }
    }
    return true;
}

bool draw_pickup_sheet(ALLEGRO_BITMAP* sheet) {
    // key_shade is passed straight to paint: one lock over the whole square.
    return paint(sheet, 0, 0, SPRITE_PX, SPRITE_PX, key_shade);
}

bool draw_background_strip(ALLEGRO_BITMAP* strip) {
    for (int n = 0; n < BACKGROUND_TILES; ++n) {
        // Tiles run left to right at 32 px steps.
        if (!paint(strip, n * 32, 0, 32, 32, [n](vec2 p) { return background_shade(n, p); })) {
            return false;
        }
    }
    return true;
}

bool draw_hand(ALLEGRO_BITMAP* hand) {
    // One paint covers the whole square; hand_shade places the fingertip at its top-left corner.
    return paint(hand, 0, 0, HAND_PX, HAND_PX, hand_shade);
}

bool draw_icon(ALLEGRO_BITMAP* icon) {
    return paint(icon, 0, 0, ICON_PX, ICON_PX, icon_shade);
}
