#pragma once

#include <cstdint>

#include "engine/runtime/enapplication.h"

// The game's application: which client and which server class the engine
// makes, its shaders, and the hooks the game's rules call. Its title is the
// engine application's: the platform title in a 260-byte buffer.
class gameApplication_Zarvo : public enApplication {
public:
    enClientLocal* createClientObject(int clientId) override;
    // A mode outside 0-11, or one whose class does not exist yet: null.
    enServer* createServer(int gameMode) override;
    const char* getVertexShaderName() override { return "data/shaders/quad.vs"; }
    const char* getPixelShaderName() override { return "data/shaders/quad.ps"; }

    // The heads-up display keeps its menu button when this is 1.
    virtual int hasMenuButton() { return 1; }
    virtual void onGameWin(int clientId, int a, int b) { (void)clientId, (void)a, (void)b; }
    virtual void onFinalScore(int clientId, int64_t score) { (void)clientId, (void)score; }
    virtual void onWebPlay() { }
    virtual void onGameOver() { }
};
