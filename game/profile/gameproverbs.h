#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// The proverbs of the level-complete screens: each is shown once, in
// random order, before any comes again.
class gameProverbs : public Object {
public:
    struct Proverb {
        uint32_t* text;  // owned, "Main Memory"
        bool shown;
    };

    static objType s_type;

    gameProverbs();
    ~gameProverbs() override;
    objType* getType() const override { return &s_type; }

    // → 1 when the file was read.
    int load(const char* path);
    // Only with at least one proverb loaded.
    const uint32_t* getRandomProverb();
    uint32_t count() const { return m_count; }

private:
    void release();

    uint32_t m_count;
    uint32_t m_left;
    Proverb* m_proverbs;  // "Game Memory"
};
