#include "audio/codecs/aud_mpeg_huffman.h"

#include <mutex>

namespace AUD {
namespace {

const uint16_t kLeaf = 0x8000;
const uint16_t kEmpty = 0x7fff;
// 16 distinct pair tables of up to 255 internal nodes, plus two quad tables.
const int kMaxNodes = 256;

struct BuiltTree {
  uint16_t nodes[kMaxNodes * 2];
  int count;
  bool valid;
};

BuiltTree gPairTrees[32];
BuiltTree gQuadTrees[2];
std::once_flag gOnce;

void buildTree(const MPEGHuffmanCodes& c, int entries, BuiltTree* t) {
  t->count = 1;
  t->valid = c.codes != nullptr;
  for (uint16_t& n : t->nodes) n = kEmpty;
  if (!t->valid) return;
  for (int v = 0; v < entries; ++v) {
    int node = 0;
    const int len = c.lengths[v];
    for (int b = len - 1; b >= 0; --b) {
      const int bit = (c.codes[v] >> b) & 1;
      uint16_t& slot = t->nodes[node * 2 + bit];
      if (b == 0) {
        slot = static_cast<uint16_t>(kLeaf | v);
      } else {
        if (slot == kEmpty && t->count < kMaxNodes) slot = static_cast<uint16_t>(t->count++);
        if (slot == kEmpty || (slot & kLeaf)) break;  // malformed table: leave it partial
        node = slot;
      }
    }
  }
}

void buildAll() {
  for (int i = 0; i < 32; ++i) {
    const MPEGHuffmanCodes& c = MPEGHuffman::pairCodes(i);
    buildTree(c, c.dim * c.dim, &gPairTrees[i]);
  }
  for (int i = 0; i < 2; ++i) buildTree(MPEGHuffman::quadCodes(i), 16, &gQuadTrees[i]);
}

// Walks the tree over a peeked 32-bit window; the longest code is 19 bits.
int walk(MPEGBitReader& br, const BuiltTree& t) {
  const uint32_t bits = br.peek32();
  int node = 0;
  for (int used = 0; used < 32; ++used) {
    const uint16_t e = t.nodes[node * 2 + ((bits >> (31 - used)) & 1)];
    if (e & kLeaf) {
      br.skip(used + 1);
      return e & 0x7fff;
    }
    if (e == kEmpty) break;
    node = e;
  }
  br.skip(1);
  return 0;
}

}  // namespace

void MPEGHuffman::init() { std::call_once(gOnce, buildAll); }

void MPEGHuffman::decodePair(MPEGBitReader& br, int table, int* x, int* y) {
  const BuiltTree& t = gPairTrees[table & 31];
  if (!t.valid) {
    *x = *y = 0;
    return;
  }
  const MPEGHuffmanCodes& c = pairCodes(table);
  const int v = walk(br, t);
  int a = v / c.dim;
  int b = v % c.dim;
  if (c.linbits && a == 15) a += static_cast<int>(br.getBits(c.linbits));
  if (a && br.getBit()) a = -a;
  if (c.linbits && b == 15) b += static_cast<int>(br.getBits(c.linbits));
  if (b && br.getBit()) b = -b;
  *x = a;
  *y = b;
}

int MPEGHuffman::decodeQuad(MPEGBitReader& br, int table) { return walk(br, gQuadTrees[table & 1]); }

MPEGHuffman::Tree MPEGHuffman::pairTree(int table) {
  const BuiltTree& t = gPairTrees[table & 31];
  return {t.nodes, t.valid ? t.count : 0, pairCodes(table).linbits};
}

MPEGHuffman::Tree MPEGHuffman::quadTree(int table) {
  const BuiltTree& t = gQuadTrees[table & 1];
  return {t.nodes, t.count, 0};
}

}  // namespace AUD
