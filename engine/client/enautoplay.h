#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/common/hashtable.h"
#include "engine/platform/memorymanager.h"

class GVFileIter;
class StateMachine;
class enClientLocal;

// One scripted step: a command sent to the client or a control pressed.
struct enAutoplayEntry {
    enum Kind { COMMAND = 0, TRIGGER = 1 };
    enum { TEXT_SIZE = 256 };

    uint32_t kind;
    char text[TEXT_SIZE];
    bool wait;
    // "NextVisit = true": the step after this one waits until the state is
    // left and entered again, so a script can act on a later visit only.
    bool nextVisit;
    float delay[2];
    float remaining;  // -1 while no delay runs
    enAutoplayEntry* next;
};

// The steps of one client state, with the entry the script stopped at.
class enAutoplayStateNode {
public:
    enAutoplayStateNode() : first(nullptr), last(nullptr), current(nullptr), resting(false) { }
    virtual ~enAutoplayStateNode();
    // Nodes and entries live in main memory; the table deletes its nodes.
    static void* operator new(size_t size) { return memAlloc(MEM_MAIN, size); }
    static void operator delete(void* block) { memFree(MEM_MAIN, block); }
    // Reads the entries of the "StateNode" group the cursor is on.
    virtual int load(GVFileIter* cursor);

    enAutoplayEntry* first;
    enAutoplayEntry* last;
    enAutoplayEntry* current;
    bool resting;  // after a "NextVisit" step, until the state comes back
};

// Plays the game by itself: for each state of the local client's machine a
// script tells which commands to send and which controls to press, in order
// and after which delays, through the same paths a player's input takes.
class enAutoplay {
public:
    enum { TABLE_BUCKETS = 97, TABLE_NODES = 128 };

    explicit enAutoplay(enClientLocal* client);
    virtual ~enAutoplay();

    enAutoplay(const enAutoplay&) = delete;
    enAutoplay& operator=(const enAutoplay&) = delete;

    // Replaces every state node with the script's; → 1, 0 when it did not load.
    int loadScript(const char* path);
    // At most one entry of the machine's current state; delays count down
    // by the engine's frame clock. The command "Close" ends the program as
    // closing its window does, whatever the screen: the script plays no
    // more, and the client is asked to quit once a second until it ends.
    virtual void update(StateMachine* machine);
    void update(StateMachine* machine, float frameTime);

    // The runners of the engine's clients follow the "Autoplay" setting of
    // each client's current profile (with "-autoplay", also while a client
    // has no profile yet) and step once per frame after the clients.
    static void s_updateClients();
    static void s_releaseClients();
    // Has the engine step the runners after it updates its profile list
    // (which is after the clients, so they step after the clients'
    // machines) and release them with it: wraps the installed profile
    // table, so it comes after ProfileList::s_link.
    static void s_link();
    // → true while the installed profile table is the wrapped one.
    static bool s_linked();
    static enAutoplay* s_runnerOf(int clientId);
    // While halted no runner acts: a program asked to end is played no
    // more, or its script would walk from the screen the quit leaves to
    // (the stage map's "Quit" goes to the main menu) back into a game.
    static void s_setHalted(bool halted);
    static bool s_halted();
    // One client's runner for one frame: made (and its script loaded) when
    // autoplay is on, stepped unless the client is held, deleted when off.
    // → the runner the client has now, or null.
    static enAutoplay* s_follow(
        enAutoplay* runner, enClientLocal* client, StateMachine* machine, bool on, const char* script, bool step);
    // The game's one-line account of what autoplay played; with
    // "-autoplay" it is printed on stdout when the program ends.
    typedef int (*SummaryFormat)(char* out, int size);
    static void s_setSummary(SummaryFormat format);
    static SummaryFormat s_summary();

    enAutoplayStateNode* findNode(const char* state) const { return m_states.find(state); }
    int nodeCount() const { return m_states.count(); }
    enClientLocal* client() const { return m_client; }

private:
    static void startDelay(enAutoplayEntry* entry);

    enClientLocal* m_client;
    HashTable<enAutoplayStateNode*, MEM_MAIN> m_states;
    // After the command "Close": seconds until the quit is asked again; -1
    // while the script plays.
    float m_closing = -1.0f;
    // The state of the last update: another one is a new visit.
    const void* m_lastState = nullptr;
};
