#include "audio/codecs/aud_mpeg_huffman.h"

#include <mutex>

namespace AUD {
namespace {

const uint16_t kLeaf = 0x8000;
const uint16_t kEmpty = 0x7fff;
// 16 distinct pair tables of up to 255 internal nodes, plus two quad tables.
const int kMaxNodes = 256;

// Codes are first looked up by their next kLookBits bits: an entry is a
// whole short code, a code that runs off the tree there, or the node where a
// longer code goes on.
const int kLookBits = 8;
enum : uint32_t { kLookLeaf = 0, kLookRunOff = 1, kLookContinue = 2 };

struct BuiltTree {
    uint16_t nodes[kMaxNodes * 2];
    int count;
    bool valid;
    // kind << 24 | length << 16 | value or node
    uint32_t look[1 << kLookBits];
    // A pair value's two halves, so decoding divides by nothing.
    uint8_t pairX[256];
    uint8_t pairY[256];
    int linbits;
};

BuiltTree gPairTrees[32];
BuiltTree gQuadTrees[2];
// A quadruple v w x y and the next four bits as its signs (one per value
// that is set, in order): the four values as signed bytes, and how many
// sign bits they took.
int8_t gQuadValues[16][16][4];
uint8_t gQuadSigns[16];
std::once_flag gOnce;

void buildTree(const MPEGHuffmanCodes& c, int entries, BuiltTree* t)
{
    t->count = 1;
    t->valid = c.codes != nullptr;
    for (uint16_t& n : t->nodes)
        n = kEmpty;
    if (!t->valid)
        return;
    for (int v = 0; v < entries; ++v) {
        int node = 0;
        const int len = c.lengths[v];
        for (int b = len - 1; b >= 0; --b) {
            const int bit = (c.codes[v] >> b) & 1;
            uint16_t& slot = t->nodes[node * 2 + bit];
            if (b == 0) {
                slot = static_cast<uint16_t>(kLeaf | v);
            } else {
                if (slot == kEmpty && t->count < kMaxNodes)
                    slot = static_cast<uint16_t>(t->count++);
                if (slot == kEmpty || (slot & kLeaf))
                    break;  // malformed table: leave it partial
                node = slot;
            }
        }
    }
}

void buildLookup(BuiltTree* t)
{
    for (uint32_t p = 0; p < (1u << kLookBits); ++p) {
        int node = 0;
        uint32_t entry = kLookContinue << 24;
        for (int used = 0; used < kLookBits; ++used) {
            const uint16_t e = t->nodes[node * 2 + ((p >> (kLookBits - 1 - used)) & 1)];
            if (e & kLeaf) {
                entry = kLookLeaf << 24 | static_cast<uint32_t>(used + 1) << 16 | (e & 0x7fff);
                break;
            }
            if (e == kEmpty) {
                entry = kLookRunOff << 24;
                break;
            }
            node = e;
            entry = kLookContinue << 24 | static_cast<uint32_t>(node);
        }
        t->look[p] = entry;
    }
}

void buildAll()
{
    for (int i = 0; i < 32; ++i) {
        const MPEGHuffmanCodes& c = MPEGHuffman::pairCodes(i);
        buildTree(c, c.dim * c.dim, &gPairTrees[i]);
        gPairTrees[i].linbits = c.linbits;
        for (int v = 0; v < 256; ++v) {
            gPairTrees[i].pairX[v] = static_cast<uint8_t>(c.dim ? v / c.dim : 0);
            gPairTrees[i].pairY[v] = static_cast<uint8_t>(c.dim ? v % c.dim : 0);
        }
    }
    for (int i = 0; i < 2; ++i)
        buildTree(MPEGHuffman::quadCodes(i), 16, &gQuadTrees[i]);
    for (BuiltTree& t : gPairTrees)
        buildLookup(&t);
    for (BuiltTree& t : gQuadTrees)
        buildLookup(&t);
    for (int v = 0; v < 16; ++v) {
        for (int signs = 0; signs < 16; ++signs) {
            int next = 3;
            for (int k = 0; k < 4; ++k) {
                const bool set = (v >> (3 - k)) & 1;
                gQuadValues[v][signs][k] = !set ? 0 : ((signs >> next--) & 1) ? -1 : 1;
            }
        }
        gQuadSigns[v] = static_cast<uint8_t>(((v >> 3) & 1) + ((v >> 2) & 1) + ((v >> 1) & 1) + (v & 1));
    }
}

// Walks the tree over a peeked 32-bit window; the longest code is 19 bits.
int walk(MPEGBitReader& br, const BuiltTree& t)
{
    const uint32_t bits = br.peek32();
    const uint32_t look = t.look[bits >> (32 - kLookBits)];
    const uint32_t kind = look >> 24;
    if (kind == kLookLeaf) {
        br.skip(static_cast<int>((look >> 16) & 0xff));
        return static_cast<int>(look & 0xffff);
    }
    if (kind == kLookRunOff) {
        br.skip(1);
        return 0;
    }
    int node = static_cast<int>(look & 0xffff);
    for (int used = kLookBits; used < 32; ++used) {
        const uint16_t e = t.nodes[node * 2 + ((bits >> (31 - used)) & 1)];
        if (e & kLeaf) {
            br.skip(used + 1);
            return e & 0x7fff;
        }
        if (e == kEmpty)
            break;
        node = e;
    }
    br.skip(1);
    return 0;
}

}  // namespace

void MPEGHuffman::init()
{
    std::call_once(gOnce, buildAll);
}

namespace {

// One pair with its escapes and signs. A short code, its escapes and signs
// take at most 8 + 2 x (13 + 1) bits: one 64-bit peek holds them all.
// Longer codes walk the tree first.
inline void pair(MPEGBitReader& br, const BuiltTree& t, int* x, int* y)
{
    const int linbits = t.linbits;
    uint64_t w = br.peek64();
    const uint32_t look = t.look[w >> (64 - kLookBits)];
    int v = 0;
    int used = 0;
    if ((look >> 24) == kLookLeaf) {
        v = static_cast<int>(look & 0xffff);
        used = static_cast<int>((look >> 16) & 0xff);
        w <<= used;
    } else {
        v = walk(br, t);
        w = static_cast<uint64_t>(br.peek32()) << 32;
    }
    int a = t.pairX[v & 255];
    int b = t.pairY[v & 255];
    if (linbits && a == 15) {
        a += static_cast<int>(w >> (64 - linbits));
        w <<= linbits;
        used += linbits;
    }
    if (a) {
        if (w >> 63)
            a = -a;
        w <<= 1;
        ++used;
    }
    if (linbits && b == 15) {
        b += static_cast<int>(w >> (64 - linbits));
        w <<= linbits;
        used += linbits;
    }
    if (b) {
        if (w >> 63)
            b = -b;
        ++used;
    }
    br.skip(used);
    *x = a;
    *y = b;
}

}  // namespace

void MPEGHuffman::decodePairs(MPEGBitReader& br, int table, int* q, int count)
{
    const BuiltTree& t = gPairTrees[table & 31];
    if (!t.valid) {
        for (int i = 0; i < count; ++i)
            q[i] = 0;
        return;
    }
    for (int i = 0; i + 1 < count; i += 2)
        pair(br, t, &q[i], &q[i + 1]);
}

int MPEGHuffman::decodeQuads(MPEGBitReader& br, int table, size_t end, int* q, int count)
{
    const BuiltTree& t = gQuadTrees[table & 1];
    int i = 0;
    for (; i + 4 <= count && br.position() < end; i += 4) {
        // The code (at most 6 bits) and its up to four signs from one peek.
        uint64_t w = br.peek64();
        const uint32_t look = t.look[w >> (64 - kLookBits)];
        int v, used;
        if ((look >> 24) == kLookLeaf) {
            v = static_cast<int>(look & 0xffff);
            used = static_cast<int>((look >> 16) & 0xff);
        } else {
            const size_t at = br.position();
            v = walk(br, t);
            used = static_cast<int>(br.position() - at);
            br.seek(at);
            w = br.peek64();
        }
        w <<= used;
        const int8_t* vals = gQuadValues[v & 15][w >> 60];
        const size_t left = end - br.position();
        if (static_cast<size_t>(used) > left) {
            br.seek(end);  // the code ran past the part: not coded, and no error
            break;
        }
        if (static_cast<size_t>(used + gQuadSigns[v & 15]) > left) {
            // The values that still have a sign bit keep it; decoding stops there.
            int signs = static_cast<int>(left) - used;
            for (int k = 0; k < 4; ++k) {
                q[i + k] = signs > 0 ? vals[k] : 0;
                if (vals[k])
                    --signs;
            }
            br.seek(end);
            return i + 4;
        }
        br.skip(used + gQuadSigns[v & 15]);
        for (int k = 0; k < 4; ++k)
            q[i + k] = vals[k];
    }
    return i;
}

int MPEGHuffman::decodeQuad(MPEGBitReader& br, int table)
{
    return walk(br, gQuadTrees[table & 1]);
}

MPEGHuffman::Tree MPEGHuffman::pairTree(int table)
{
    const BuiltTree& t = gPairTrees[table & 31];
    return {t.nodes, t.valid ? t.count : 0, pairCodes(table).linbits};
}

MPEGHuffman::Tree MPEGHuffman::quadTree(int table)
{
    const BuiltTree& t = gQuadTrees[table & 1];
    return {t.nodes, t.count, 0};
}

}  // namespace AUD
