/*
 * Looks up player ranks among the children of a list, passing over children of other types. The
 * lookup by score depends on ascending order; the search for the top rank does not.
 */
#include "game/profile/gamerank.h"

#include "engine/runtime/objtype.h"

namespace {

void declareRank(objType* t)
{
    t->addText("Rank", OBJ_OFFSET(gameRank, m_rank), 0, nullptr);
    t->addString("Class", OBJ_OFFSET(gameRank, m_class), 0, nullptr);
    t->addInt64("Score", OBJ_OFFSET(gameRank, m_score), 0);
}

gameRank* rankOf(const ObjectNode* node)
{
    return node ? dynamic_cast<gameRank*>(node->child) : nullptr;
}

}  // namespace

objType gameRank::s_type("gameRank", &Object::s_type, objCreate<gameRank>, declareRank);
objType gameRankList::s_type("gameRankList", &Object::s_type, objCreate<gameRankList>);

gameRank::gameRank() : m_rank(nullptr), m_class(nullptr), m_score(0) { }

gameRank::~gameRank()
{
    memFree(MEM_MAIN, m_rank);
    memFree(MEM_MAIN, m_class);
}

gameRank* gameRankList::getRankForScore(int64_t score) const
{
    gameRank* held = nullptr;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        gameRank* rank = rankOf(n);
        if (!rank)
            continue;
        // The first rank above the score ends the search. With ranks at 0, 1000 and 5000, a score
        // of 1000 or 4999 gives the second and -1 gives null. A rank out of order would hide those
        // after it.
        if (rank->m_score > score)
            return held;
        held = rank;
    }
    return held;
}

gameRank* gameRankList::getTopRank() const
{
    gameRank* top = nullptr;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        gameRank* rank = rankOf(n);
        if (rank && (!top || rank->m_score > top->m_score))
            top = rank;
    }
    return top;
}
