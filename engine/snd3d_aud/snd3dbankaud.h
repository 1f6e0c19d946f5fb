#pragma once

namespace AUD {
class SoundI;
}

// Sound banks named by the sounds of the game: "data/sounds/sfx.sbk/shoot"
// is the entry "shoot" of the bank "data/sounds/sfx.sbk". A bank is opened
// once and shared by every sound that names one of its entries; it goes
// when the last of them lets go, or with the library. Its short entries are
// samples decoded into memory; an entry as long as a file the layer would
// stream is not: each sound naming it gets a stream of its own over the
// bank. Main thread only.
class snd3dBankAUD {
public:
    enum { MAX_BANKS = 8, NAME_SIZE = 256, MAX_SAMPLE_BYTES = 65535 };

    // Opens the bank at bankPath with the library mode (or takes one more
    // reference) and finds its entry named `entry`, ignoring case.
    // → a bank reference for release(), -1 when there is no such bank or
    // entry. *sound is the entry: a sample owned by the bank, or for a long
    // entry a stream over the bank that *stream owns and the caller releases
    // (null for a sample).
    static int acquire(
        const char* bankPath, const char* entry, unsigned int mode, AUD::SoundI** sound, AUD::SoundI** stream);
    // Gives back one reference; the last one releases the bank.
    static void release(int reference);
    // The library was released and took every bank along.
    static void forgetAll();
    // Banks open now.
    static int openCount();
    // Bytes the library holds for the open bank's samples, 0 when not open.
    static unsigned int memoryUsed(const char* bankPath);
};
