/*
 * Owns the score, proverb and rank objects of a game client and keeps one set per client in a
 * fixed table indexed by client->index(). s_of builds and loads a set on first request, and
 * s_release deletes it. The table compares raw client addresses and owns none of the clients, so
 * s_release has to run before a client's address can be used again.
 */
#include "game/client/gameclientscores.h"

#include "engine/platform/memorymanager.h"
#include "engine/runtime/object.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/profile/gamehighscores.h"
#include "game/profile/gameproverbs.h"
#include "game/profile/gamerank.h"

const char gameClientScores::kHighScoresFile[] = "data/scripts/game/highscores.gvf";
const char gameClientScores::kProverbsFile[] = "data/scripts/game/proverbs.gvf";
const char gameClientScores::kRanksFile[] = "data/scripts/game/ranks.gvf";

namespace {

enum { MAX_CLIENTS = 8 };

struct Slot {
    const gameClientLocal_Zarvo* client;
    gameClientScores* scores;
};

Slot g_slots[MAX_CLIENTS];

}  // namespace

gameClientScores::gameClientScores()
    : m_highScores(memNew(MEM_OBJECT, gameHighScores)()),
      m_proverbs(memNew(MEM_OBJECT, gameProverbs)()),
      m_ranks(memNew(MEM_OBJECT, gameRankList)())
{
}

gameClientScores::~gameClientScores()
{
    memDelete(MEM_OBJECT, m_highScores);
    memDelete(MEM_OBJECT, m_proverbs);
    memDelete(MEM_OBJECT, m_ranks);
}

int gameClientScores::load()
{
    Object::loadRoot(m_ranks, kRanksFile);
    m_proverbs->load(kProverbsFile);
    m_highScores->load(kHighScoresFile);
    return 1;
}

gameProverbs* gameClientScores::proverbs() const
{
    return m_proverbs->count() ? m_proverbs : nullptr;
}

gameClientScores* gameClientScores::s_of(const gameClientLocal_Zarvo* client)
{
    const int index = client ? client->index() : -1;
    if (index < 0 || index >= MAX_CLIENTS)
        return nullptr;
    Slot& slot = g_slots[index];
    // Another client now has this index: the old set goes first, and the emptied slot makes the
    // code below load a new one.
    if (slot.client != client) {
        s_release(slot.client);
        slot.client = client;
    }
    if (!slot.scores) {
        slot.scores = memNew(MEM_MAIN, gameClientScores)();
        slot.scores->load();
    }
    return slot.scores;
}

void gameClientScores::s_release(const gameClientLocal_Zarvo* client)
{
    // A null client is skipped, since it would match the unused slots too.
    for (Slot& slot : g_slots)
        if (slot.client == client && client) {
            memDelete(MEM_MAIN, slot.scores);
            slot = Slot {nullptr, nullptr};
        }
}
