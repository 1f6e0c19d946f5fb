// PVRTC (version 1) decoding in software: two low-resolution colour images,
// one texel per block, upscaled bilinearly and blended per pixel by the
// block's modulation values.
#include "engine/gfx/gfximagepvr.h"

namespace {

const int BLOCK_HEIGHT = 4;
const int QUAD_WIDTH = 16;  // two blocks of the wider (2 bpp) kind
const int QUAD_HEIGHT = 2 * BLOCK_HEIGHT;

// Weights of colour B, in eighths, of the four modulation codes.
const int STANDARD_WEIGHTS[4] = {0, 3, 5, 8};
const int PUNCH_THROUGH_WEIGHTS[4] = {0, 4, 4, 8};
const int PUNCH_THROUGH_CODE = 2;

// How a 2 bpp block fills the texels it does not store.
enum TwoBitMode { MODE_DIRECT, MODE_AVERAGE_FOUR, MODE_AVERAGE_HORIZONTAL, MODE_AVERAGE_VERTICAL };

bool isTwoBit(int32_t pixelType)
{
    return pixelType == 1 || pixelType == 2;
}

bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

int expand4To5(uint32_t v)
{
    return int(v << 1 | v >> 3);
}

int expand3To5(uint32_t v)
{
    return int(v << 2 | v >> 1);
}

// Colour A: the low half of the colour word above its mode bit; opaque
// 5-5-4 or translucent 3-4-4-3 (alpha, red, green, blue). Into 5-bit red,
// green and blue and 4-bit alpha.
void colourA(uint32_t word, int* rgba)
{
    const bool opaque = (word & 0x8000u) != 0;
    rgba[0] = opaque ? int(word >> 10 & 0x1F) : expand4To5(word >> 8 & 0xF);
    rgba[1] = opaque ? int(word >> 5 & 0x1F) : expand4To5(word >> 4 & 0xF);
    rgba[2] = opaque ? expand4To5(word >> 1 & 0xF) : expand3To5(word >> 1 & 0x7);
    rgba[3] = opaque ? 0xF : int((word >> 12 & 0x7) << 1);
}

// Colour B: the high half; opaque 5-5-5 or translucent 3-4-4-4.
void colourB(uint32_t word, int* rgba)
{
    const bool opaque = (word & 0x80000000u) != 0;
    rgba[0] = opaque ? int(word >> 26 & 0x1F) : expand4To5(word >> 24 & 0xF);
    rgba[1] = opaque ? int(word >> 21 & 0x1F) : expand4To5(word >> 20 & 0xF);
    rgba[2] = opaque ? int(word >> 16 & 0x1F) : expand4To5(word >> 16 & 0xF);
    rgba[3] = opaque ? 0xF : int((word >> 28 & 0x7) << 1);
}

uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class PvrtcDecoder {
public:
    PvrtcDecoder(const unsigned char* data, uint32_t blocksX, uint32_t blocksY, int32_t pixelType)
        : m_data(data),
          m_blocksX(blocksX),
          m_blocksY(blocksY),
          m_twoBit(isTwoBit(pixelType)),
          m_blockWidth(m_twoBit ? 8 : 4)
    {
    }

    // Each quad of 2 x 2 blocks gives the pixels between its blocks'
    // centres; the quads start one block before the texture, so the
    // texture wraps at its edges (padded sizes are powers of two).
    void decode(int32_t width, int32_t height, int bytesPerPixel, unsigned char* out)
    {
        const int32_t paddedWidth = int32_t(m_blocksX) * m_blockWidth;
        const int32_t paddedHeight = int32_t(m_blocksY) * BLOCK_HEIGHT;
        for (int32_t qy = -1; qy < int32_t(m_blocksY) - 1; ++qy)
            for (int32_t qx = -1; qx < int32_t(m_blocksX) - 1; ++qx) {
                loadQuad(qx, qy);
                for (int cy = 0; cy < BLOCK_HEIGHT; ++cy) {
                    const int32_t py = (qy * BLOCK_HEIGHT + BLOCK_HEIGHT / 2 + cy) & (paddedHeight - 1);
                    if (py >= height)
                        continue;
                    // The texture's top row is the buffer's last.
                    unsigned char* row = out + size_t(height - 1 - py) * size_t(width) * size_t(bytesPerPixel);
                    for (int cx = 0; cx < m_blockWidth; ++cx) {
                        const int32_t px = (qx * m_blockWidth + m_blockWidth / 2 + cx) & (paddedWidth - 1);
                        if (px < width)
                            pixel(cx, cy, row + size_t(px) * size_t(bytesPerPixel), bytesPerPixel);
                    }
                }
            }
    }

private:
    // Block (x, y), wrapped, in the format's twiddled order: the bits of y
    // and x interleaved (y lowest) as far as the smaller side reaches, then
    // the rest of the longer side's coordinate.
    const unsigned char* block(int32_t x, int32_t y) const
    {
        const uint32_t bx = uint32_t(x) & (m_blocksX - 1);
        const uint32_t by = uint32_t(y) & (m_blocksY - 1);
        const uint32_t smaller = m_blocksX < m_blocksY ? m_blocksX : m_blocksY;
        uint32_t index = 0;
        int shift = 0;
        for (uint32_t bit = 1; bit < smaller; bit <<= 1, ++shift) {
            if (by & bit)
                index |= 1u << (2 * shift);
            if (bx & bit)
                index |= 2u << (2 * shift);
        }
        index |= ((m_blocksX > m_blocksY ? bx : by) >> shift) << (2 * shift);
        return m_data + size_t(index) * 8;
    }

    void loadQuad(int32_t qx, int32_t qy)
    {
        for (int i = 0; i < 4; ++i) {
            const int dx = i & 1;
            const int dy = i >> 1;
            const unsigned char* b = block(qx + dx, qy + dy);
            const uint32_t modulation = readU32(b);
            const uint32_t colours = readU32(b + 4);
            int rgba[2][4];
            colourA(colours, rgba[0]);
            colourB(colours, rgba[1]);
            for (int channel = 0; channel < 4; ++channel) {
                m_a[channel][i] = rgba[0][channel];
                m_b[channel][i] = rgba[1][channel];
            }
            if (m_twoBit)
                unpackTwoBit(modulation, colours, dx * 8, dy * BLOCK_HEIGHT);
            else
                unpackFourBit(modulation, colours, dx * 4, dy * BLOCK_HEIGHT);
        }
    }

    // Two bits a texel; mode bit set: punch-through, whose code 2 is clear.
    void unpackFourBit(uint32_t modulation, uint32_t colours, int ox, int oy)
    {
        const bool punchThrough = (colours & 1) != 0;
        for (int y = 0; y < BLOCK_HEIGHT; ++y)
            for (int x = 0; x < 4; ++x, modulation >>= 2) {
                const int code = int(modulation & 3);
                m_weight[oy + y][ox + x] = punchThrough ? PUNCH_THROUGH_WEIGHTS[code] : STANDARD_WEIGHTS[code];
                m_clear[oy + y][ox + x] = punchThrough && code == PUNCH_THROUGH_CODE;
            }
    }

    // Mode bit clear: one bit a texel, colour A or B. Set: two bits for every
    // other texel in a checkerboard, the rest averaged from their neighbours
    // (all four, or across, or up and down). The first stored texel's low bit
    // tells the averaging: 0 all four; else the centre texel's (x 4, y 2)
    // low bit, 1 for up and down. Those texels keep only their high bit.
    void unpackTwoBit(uint32_t modulation, uint32_t colours, int ox, int oy)
    {
        int mode = MODE_DIRECT;
        if (colours & 1) {
            mode = MODE_AVERAGE_FOUR;
            if (modulation & 1) {
                mode = (modulation & (1u << 20)) ? MODE_AVERAGE_VERTICAL : MODE_AVERAGE_HORIZONTAL;
                modulation = (modulation & ~(1u << 20)) | (modulation >> 1 & (1u << 20));
            }
            modulation = (modulation & ~1u) | (modulation >> 1 & 1u);
        }
        for (int y = 0; y < BLOCK_HEIGHT; ++y)
            for (int x = 0; x < 8; ++x) {
                m_mode[oy + y][ox + x] = mode;
                m_clear[oy + y][ox + x] = false;
                if (mode == MODE_DIRECT) {
                    m_weight[oy + y][ox + x] = (modulation & 1) ? 8 : 0;
                    modulation >>= 1;
                } else if (((x ^ y) & 1) == 0) {
                    m_weight[oy + y][ox + x] = STANDARD_WEIGHTS[modulation & 3];
                    modulation >>= 2;
                } else {
                    m_weight[oy + y][ox + x] = 0;  // averaged when read
                }
            }
    }

    // Weight of the quad texel (x, y) in eighths; the pixels decoded lie
    // inside the quad's border, so their neighbours are in the quad.
    int weight(int x, int y) const
    {
        if (!m_twoBit || m_mode[y][x] == MODE_DIRECT || ((x ^ y) & 1) == 0)
            return m_weight[y][x];
        const int vertical = m_weight[y - 1][x] + m_weight[y + 1][x];
        const int horizontal = m_weight[y][x - 1] + m_weight[y][x + 1];
        switch (m_mode[y][x]) {
        case MODE_AVERAGE_HORIZONTAL: return (horizontal + 1) / 2;
        case MODE_AVERAGE_VERTICAL: return (vertical + 1) / 2;
        default: return (vertical + horizontal + 2) / 4;
        }
    }

    // One channel of the four blocks' colours at (cx, cy) between their
    // centres, scaled to 8 bits; weights add up to 16 (4 bpp) or 32 (2 bpp).
    int upscale(const int* channel, int cx, int cy, bool alpha) const
    {
        const int w = m_blockWidth;
        const int v = (BLOCK_HEIGHT - cy) * ((w - cx) * channel[0] + cx * channel[1]) +
            cy * ((w - cx) * channel[2] + cx * channel[3]);
        if (m_twoBit)
            return alpha ? (v >> 5) + (v >> 1) : (v >> 7) + (v >> 2);
        return alpha ? (v >> 4) + v : (v >> 6) + (v >> 1);
    }

    void pixel(int cx, int cy, unsigned char* out, int bytesPerPixel) const
    {
        const int qx = m_blockWidth / 2 + cx;
        const int qy = BLOCK_HEIGHT / 2 + cy;
        const int mod = weight(qx, qy);
        // Without alpha the decoded alpha is dropped.
        for (int channel = 0; channel < bytesPerPixel; ++channel) {
            const int a = upscale(m_a[channel], cx, cy, channel == 3);
            const int b = upscale(m_b[channel], cx, cy, channel == 3);
            out[channel] = (unsigned char)((a * (8 - mod) + b * mod) / 8);
        }
        if (bytesPerPixel == 4 && m_clear[qy][qx])
            out[3] = 0;
    }

    const unsigned char* m_data;
    uint32_t m_blocksX;
    uint32_t m_blocksY;
    bool m_twoBit;
    int m_blockWidth;
    // Red, green, blue and alpha of the quad's blocks: top left, top right,
    // bottom left, bottom right.
    int m_a[4][4];
    int m_b[4][4];
    int m_weight[QUAD_HEIGHT][QUAD_WIDTH];
    int m_mode[QUAD_HEIGHT][QUAD_WIDTH];
    bool m_clear[QUAD_HEIGHT][QUAD_WIDTH];
};

}  // namespace

uint64_t ps_getPvrtcSize(uint32_t width, uint32_t height, int32_t pixelType)
{
    const uint64_t h = height < 8 ? 8 : height;
    switch (pixelType) {
    case 3:
    case 4: return ((width < 8 ? 8 : uint64_t(width)) * h * 4 + 7) / 8;
    case 1:
    case 2: return ((width < 16 ? 16 : uint64_t(width)) * h * 2 + 7) / 8;
    default: return 0;
    }
}

int ps_getPvrtcBlocks(uint32_t width, uint32_t height, int32_t pixelType, uint32_t* blocksX, uint32_t* blocksY)
{
    if (pixelType < 1 || pixelType > 4)
        return 0;
    const uint32_t minimumWidth = isTwoBit(pixelType) ? 16 : 8;
    const uint32_t paddedWidth = width < minimumWidth ? minimumWidth : width;
    const uint32_t paddedHeight = height < 8 ? 8 : height;
    if (!isPowerOfTwo(paddedWidth) || !isPowerOfTwo(paddedHeight))
        return 0;
    *blocksX = paddedWidth / (isTwoBit(pixelType) ? 8 : 4);
    *blocksY = paddedHeight / BLOCK_HEIGHT;
    return 1;
}

int ps_decodePvrtc(
    const unsigned char* data, size_t size, int32_t width, int32_t height, int32_t pixelType, unsigned char* out)
{
    uint32_t blocksX = 0;
    uint32_t blocksY = 0;
    if (!data || !out || width < 1 || height < 1 ||
        !ps_getPvrtcBlocks(uint32_t(width), uint32_t(height), pixelType, &blocksX, &blocksY) ||
        uint64_t(blocksX) * blocksY * 8 > size)
        return 0;
    const int bytesPerPixel = (pixelType == 2 || pixelType == 4) ? 4 : 3;
    PvrtcDecoder(data, blocksX, blocksY, pixelType).decode(width, height, bytesPerPixel, out);
    return 1;
}
