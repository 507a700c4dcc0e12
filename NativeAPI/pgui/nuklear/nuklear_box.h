#ifndef NK_BOX_H_
#define NK_BOX_H_

// Integer boxes for back ends: the layer's coordinates are floats that may lie far outside the
// window, while window systems take integers and misdraw (or refuse) far outside their surface,
// so everything is clipped to the surface first.

#include <algorithm>
#include <climits>

#include "nuklear.h"

struct nk_box {
    long x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

inline nk_box nk_box_of(const struct nk_rect& r)
{
    auto at = [](float v) {
        return static_cast<long>(std::max<float>(static_cast<float>(INT_MIN / 2), std::min<float>(v, INT_MAX / 2)));
    };
    return {at(r.x), at(r.y), at(r.x + r.w), at(r.y + r.h)};
}

inline nk_box nk_box_meet(const nk_box& a, const nk_box& b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The four sides of a box t thick, each filled by fill(box).
template <typename Fill>
void nk_box_stroke(const nk_box& b, long t, Fill fill)
{
    fill(nk_box{b.x0, b.y0, b.x1, b.y0 + t});
    fill(nk_box{b.x0, b.y1 - t, b.x1, b.y1});
    fill(nk_box{b.x0, b.y0 + t, b.x0 + t, b.y1 - t});
    fill(nk_box{b.x1 - t, b.y0 + t, b.x1, b.y1 - t});
}

// Points of small shapes (marks, arrows) near a surface of that size as the back end's points;
// false for shapes far outside, which are skipped.
template <typename Point>
bool nk_points_near(const struct nk_vec2* p, int n, unsigned width, unsigned height, Point* out)
{
    const float limit = 16384;
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, p[i].x);
        x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y);
        y1 = std::max(y1, p[i].y);
    }
    if (x1 < 0 || y1 < 0 || x0 > width || y0 > height || x0 < -limit || y0 < -limit || x1 > limit || y1 > limit)
        return false;
    for (int i = 0; i < n; ++i) {
        out[i].x = static_cast<decltype(out[i].x)>(p[i].x);
        out[i].y = static_cast<decltype(out[i].y)>(p[i].y);
    }
    return true;
}

#endif
