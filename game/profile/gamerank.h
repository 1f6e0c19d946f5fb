#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// One rung of the ladder of player ranks: held from its Score on.
class gameRank : public Object {
public:
    static objType s_type;

    gameRank();
    ~gameRank() override;
    objType* getType() const override { return &s_type; }

    uint32_t* m_rank;  // the title, owned
    char* m_class;  // owned
    int64_t m_score;
};

// The ranks as children, in file order, ascending by Score.
class gameRankList : public Object {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }

    // The rank held at the score; null below the first.
    gameRank* getRankForScore(int64_t score) const;
    // The rank of the greatest Score, the first of equals; null when empty.
    gameRank* getTopRank() const;
};
