#ifndef AUD_MPEG_HUFFMAN_H
#define AUD_MPEG_HUFFMAN_H

#include <cstdint>

#include "audio/codecs/aud_mpeg_bitreader.h"

namespace AUD {

// One code table as listed by the standard: dim x dim words, row-major by
// value pair (or the 16 count1 quadruples), with the escape width.
struct MPEGHuffmanCodes {
    const unsigned short* codes;
    const unsigned char* lengths;
    int dim;
    int linbits;
};

// Layer III Huffman decoding through walk trees built once from the code
// tables; a code that runs off the tree decodes as zero.
class MPEGHuffman {
public:
    static void init();

    // Decodes count / 2 big-value pairs with escapes and signs into q[0..count - 1].
    static void decodePairs(MPEGBitReader& br, int table, int* q, int count);
    // Decodes quadruples with their signs into q while the reader is below bit
    // `end` and whole quadruples fit in count values. A code that runs past
    // `end` is not stored; a set value left without its sign bit ends the
    // decoding with it and the values after it zero. The reader never ends
    // beyond `end` because of a quadruple. Returns the values stored.
    static int decodeQuads(MPEGBitReader& br, int table, size_t end, int* q, int count);
    // Decodes one count1 quadruple code (no signs): v << 3 | w << 2 | x << 1 | y.
    static int decodeQuad(MPEGBitReader& br, int table);

    static const MPEGHuffmanCodes& pairCodes(int table);
    static const MPEGHuffmanCodes& quadCodes(int table);

    // Tree of one table, exposed for checks: every node holds two entries; an
    // entry >= 0x8000 is a leaf (value in the low bits), else a node index.
    struct Tree {
        const uint16_t* nodes;
        int nodeCount;
        int linbits;
    };
    static Tree pairTree(int table);
    static Tree quadTree(int table);
};

}  // namespace AUD

#endif
