#pragma once

namespace AUD {
class SoundI;
}

// Sound banks named by the sounds of the game: "data/sounds/sfx.sbk/shoot"
// is the entry "shoot" of the bank "data/sounds/sfx.sbk". A bank is opened
// once, whole, as samples, and shared by every sound that names one of its
// entries; it goes when the last of them lets go, or with the library.
// Main thread only.
class snd3dBankAUD {
public:
    enum { MAX_BANKS = 8, NAME_SIZE = 256 };

    // Opens the bank at bankPath with the library mode (or takes one more
    // reference) and finds its entry named `entry`, ignoring case.
    // → a bank reference for release(), -1 when there is no such bank or
    // entry; *sound is the entry's sample, owned by the bank.
    static int acquire(const char* bankPath, const char* entry, unsigned int mode, AUD::SoundI** sound);
    // Gives back one reference; the last one releases the bank.
    static void release(int reference);
    // The library was released and took every bank along.
    static void forgetAll();
    // Banks open now.
    static int openCount();
};
