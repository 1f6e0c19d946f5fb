/*
 * Draws the close button and the badge in code and serialises them as pixel records. Each drawing
 * lays discs and bars on a Canvas from back to front, and record() then turns the float pixels
 * into bytes. The public getters keep their result in a static, so each drawing is made once and
 * callers share a reference to it.
 */
#include "marketing/mqpixelrecords.h"

#include <algorithm>
#include <cmath>
#include <functional>

// Pixels as premultiplied floats; shapes are composited "over" with a
// one-pixel soft edge.
struct MQPixelRecords::Canvas {
    int width;
    int height;
    std::vector<float> rgba;

    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w * h * 4), 0.0f) { }

    // The colour comes in unmultiplied and is scaled by the coverage here. White at 0.5 over
    // opaque black gives 0.5 in each colour and 0.5 + 1 * 0.5 = 1 in alpha. The pixel must lie
    // inside the canvas, as nothing checks it.
    void over(int x, int y, float r, float g, float b, float coverage)
    {
        if (coverage <= 0.0f)
            return;
        float* p = &rgba[static_cast<size_t>((y * width + x) * 4)];
        const float keep = 1.0f - coverage;
        p[0] = r * coverage + p[0] * keep;
        p[1] = g * coverage + p[1] * keep;
        p[2] = b * coverage + p[2] * keep;
        p[3] = coverage + p[3] * keep;
    }

    // `shade` gives the colour at a pixel centre; `feather` widens the edge.
    void disc(float cx, float cy, float radius, float feather, float alpha,
        const std::function<void(float x, float y, float rgb[3])>& shade)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                // The edge is centred on the radius: with radius 13 and feather 1, coverage is 1
                // up to 12.5 and 0 from 13.5. Alpha is applied after the clamp, so it caps the
                // whole disc.
                const float coverage = std::clamp((radius - d) / feather + 0.5f, 0.0f, 1.0f) * alpha;
                float rgb[3];
                shade(x + 0.5f, y + 0.5f, rgb);
                over(x, y, rgb[0], rgb[1], rgb[2], coverage);
            }
    }

    // A bar from (x0, y0) to (x1, y1) with round ends.
    void bar(float x0, float y0, float x1, float y1, float halfWidth, float grey)
    {
        const float dx = x1 - x0, dy = y1 - y0, lengthSquared = dx * dx + dy * dy;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float px = x + 0.5f - x0, py = y + 0.5f - y0;
                // The nearest point on the segment, as a fraction of its length; the clamp is what
                // rounds the ends. The two end points must differ, or this divides by zero.
                const float t = std::clamp((px * dx + py * dy) / lengthSquared, 0.0f, 1.0f);
                const float d = std::hypot(px - t * dx, py - t * dy);
                over(x, y, grey, grey, grey, std::clamp(halfWidth - d + 0.5f, 0.0f, 1.0f));
            }
    }

    std::vector<uint8_t> record() const
    {
        std::vector<uint8_t> out;
        // Three 32-bit fields, low byte first, precede the pixels. For 29 × 29 the byte count is
        // 3364, written 24 0D 00 00 in hexadecimal.
        const uint32_t fields[3] = {
            static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(width * height * 4)};
        for (uint32_t field : fields)
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<uint8_t>(field >> shift));
        for (float channel : rgba)
            out.push_back(static_cast<uint8_t>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f)));
        return out;
    }
};

static void flat(float grey, float rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = grey;
}

std::vector<uint8_t> MQPixelRecords::drawCloseButton(uint8_t disc, uint8_t cross)
{
    Canvas canvas(29, 29);
    const float c = 14.5f;
    // The grey disc goes first; the smaller fill over it leaves a ring two pixels wide.
    canvas.disc(c, c, 13.5f, 1.0f, 1.0f, [](float, float, float rgb[3]) { flat(0.6f, rgb); });
    const float fill = disc / 255.0f;
    canvas.disc(c, c, 11.5f, 1.0f, 1.0f, [fill](float, float, float rgb[3]) { flat(fill, rgb); });
    const float arm = 4.5f;
    canvas.bar(c - arm, c - arm, c + arm, c + arm, 1.25f, cross / 255.0f);
    canvas.bar(c - arm, c + arm, c + arm, c - arm, 1.25f, cross / 255.0f);
    return canvas.record();
}

std::vector<uint8_t> MQPixelRecords::drawBadge()
{
    Canvas canvas(29, 35);
    const float cx = 14.5f, cy = 15.5f;
    // The shadow lies three pixels lower and must come first, so that only its rim shows below the
    // badge. It fades out 15 pixels from its centre at 18.5, within the 35 rows.
    canvas.disc(cx, cy + 3.0f, 13.0f, 4.0f, 0.45f, [](float, float, float rgb[3]) { flat(0.0f, rgb); });
    canvas.disc(cx, cy, 13.0f, 1.0f, 1.0f, [](float, float, float rgb[3]) { flat(1.0f, rgb); });
    // Red, lighter towards the top for the gloss.
    canvas.disc(cx, cy, 11.0f, 1.0f, 1.0f, [cy](float, float y, float rgb[3]) {
        // Zero from the centre down and 0.35 at the top edge, where the colour reaches about
        // (0.90, 0.43, 0.43).
        const float gloss = std::clamp((cy - y) / 11.0f, 0.0f, 1.0f) * 0.35f;
        rgb[0] = 0.85f + gloss * 0.15f;
        rgb[1] = 0.08f + gloss;
        rgb[2] = 0.08f + gloss;
    });
    return canvas.record();
}

const std::vector<uint8_t>& MQPixelRecords::closeButton()
{
    static const std::vector<uint8_t> record = drawCloseButton(0x00, 0xE6);
    return record;
}

const std::vector<uint8_t>& MQPixelRecords::closeButtonHighlighted()
{
    static const std::vector<uint8_t> record = drawCloseButton(0xFF, 0x00);
    return record;
}

const std::vector<uint8_t>& MQPixelRecords::badge()
{
    static const std::vector<uint8_t> record = drawBadge();
    return record;
}

const std::vector<uint8_t>& MQPixelRecords::badgeRetina()
{
    static const std::vector<uint8_t> record = drawBadge();
    return record;
}
