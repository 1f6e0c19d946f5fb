#pragma once

class gameClientLocal_Zarvo;
class gameHighScores;
class gameProverbs;
class gameRankList;

// What a game client shows after levels and games: the high-score table,
// the proverbs and the ranks, read once from the game's files.
class gameClientScores {
public:
    static const char kHighScoresFile[];
    static const char kProverbsFile[];
    static const char kRanksFile[];

    gameClientScores();
    ~gameClientScores();
    gameClientScores(const gameClientScores&) = delete;
    gameClientScores& operator=(const gameClientScores&) = delete;

    // Reads the three files; a missing one leaves its part empty. → 1.
    int load();

    // The client's own set, read the first time it is asked for; null
    // without a client. A client made anew at the same index gets a new set.
    static gameClientScores* s_of(const gameClientLocal_Zarvo* client);
    // Drops the client's set (its client is going away).
    static void s_release(const gameClientLocal_Zarvo* client);

    gameHighScores* highScores() const { return m_highScores; }
    gameRankList* ranks() const { return m_ranks; }
    // Null while no proverb was read.
    gameProverbs* proverbs() const;

private:
    gameHighScores* m_highScores;
    gameProverbs* m_proverbs;
    gameRankList* m_ranks;
};
