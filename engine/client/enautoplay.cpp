/*
 * Turns a script into a list of steps per state name and plays the list of the state the client's
 * machine is in, at most one step per frame. s_link wraps the installed profile table so that each
 * profile update ends in s_updateClients, which lets s_follow make, step or delete the runner of
 * each client slot. A runner waits out a step's delay, sends the command or presses the control,
 * and moves on. The runner table owns the runners until their client changes, autoplay goes off or
 * the profile list is destroyed.
 */
#include "engine/client/enautoplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/client/enclientlocalfull.h"
#include "engine/client/statedialog.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/random.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/enpartlink.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uitriggercontrol.h"

// ---- state nodes ----

enAutoplayStateNode::~enAutoplayStateNode()
{
    // The next pointer is read before the entry that holds it is freed.
    while (first) {
        enAutoplayEntry* next = first->next;
        memFree(MEM_MAIN, first);
        first = next;
    }
}

int enAutoplayStateNode::load(GVFileIter* cursor)
{
    // A state without steps is valid; update() finds no entry for it and does nothing.
    if (cursor->firstGroup() != GVFileIter::READ)
        return 1;
    // A continue here still evaluates the loop condition, so a group of another kind moves the
    // cursor on instead of repeating.
    do {
        const char* name = cursor->groupName();
        uint32_t kind;
        if (name && strcasecmp(name, "Command") == 0)
            kind = enAutoplayEntry::COMMAND;
        else if (name && strcasecmp(name, "Trigger") == 0)
            kind = enAutoplayEntry::TRIGGER;
        else
            continue;
        enAutoplayEntry* entry = static_cast<enAutoplayEntry*>(memAlloc(MEM_MAIN, sizeof(enAutoplayEntry)));
        if (!entry)
            continue;
        // Zeroing also ends the list at this entry, as next becomes null.
        memset(entry, 0, sizeof(*entry));
        entry->kind = kind;
        cursor->indexedStringBuffer(0, entry->text, sizeof(entry->text), nullptr);
        cursor->valueBool("Wait", &entry->wait, true);
        cursor->valueBool("NextVisit", &entry->nextVisit, false);
        static const float kNoDelay[2] = {0.0f, 0.0f};
        cursor->valueFloatArray("Delay", 2, entry->delay, kNoDelay);
        // Negative means no delay has been drawn yet; startDelay() leaves an entry at zero or
        // above alone.
        entry->remaining = -1.0f;
        if (last)
            last->next = entry;
        else
            first = entry;
        last = entry;
    } while (cursor->nextGroup() == GVFileIter::READ);
    cursor->endGroupIteration();
    return 1;
}

// ---- the runner ----

enAutoplay::enAutoplay(enClientLocal* client) : m_client(client), m_states(TABLE_BUCKETS, TABLE_NODES) { }

enAutoplay::~enAutoplay()
{
    m_states.clear(1);
}

int enAutoplay::loadScript(const char* path)
{
    GVFileIter cursor(path, GVFileIter::READ);
    // The old steps go before the file is read, so after a failed load the runner has no states at
    // all.
    m_states.clear(1);
    if (cursor.load(1) != 1)
        return 0;
    // From the root the walk yields the first top-level group first.
    while (cursor.nextGroup()) {
        const char* type = cursor.groupType();
        if (!type || strcasecmp(type, "StateNode") != 0)
            continue;
        const char* name = cursor.groupName();
        if (!name)
            continue;
        // When a state appears twice, the later group wins.
        if (enAutoplayStateNode* old = m_states.remove(name)) {
            logWarning("enAutoplay::loadScript(): StateNode ^Y'%s'^^ already exists, replacing.\f", name);
            delete old;
        }
        enAutoplayStateNode* node = new enAutoplayStateNode();
        node->load(&cursor);
        // A node the table does not take has no other owner.
        if (!m_states.insert(name, node))
            delete node;
    }
    return 1;
}

namespace {
bool g_halted = false;
// The waits draw from their own sequence: the same script waits the same
// frames whatever else the program drew from the shared one.
RandomState s_waits;
}  // namespace

// Draws the wait for a step that is about to become current. Null, at the end of a list, and a
// delay already set are both ignored.
void enAutoplay::startDelay(enAutoplayEntry* entry)
{
    if (!entry || entry->remaining >= 0.0f)
        return;
    float lo = entry->delay[0], hi = entry->delay[1];
    // Bounds given the wrong way round are accepted: [3, 1] means 1 to 3 seconds.
    if (lo > hi) {
        const float t = lo;
        lo = hi;
        hi = t;
    }
    // Dividing by 2^32 gives a fraction below 1: with bounds 1 and 3, a draw of 2147483648 gives
    // 0.5 and a wait of 2 seconds. Equal bounds draw nothing, so they do not advance the sequence.
    if (hi - lo > 0.0f)
        entry->remaining =
            lo + (hi - lo) * static_cast<float>(static_cast<double>(randomNext(&s_waits)) / 4294967296.0);
    else
        entry->remaining = lo;
}

namespace {

// The client's UI root: its viewport's object.
Object* uiRootOf(enClientLocal* client)
{
    EngineViewport* view = client ? client->viewport() : nullptr;
    return view ? view->object : nullptr;
}

}  // namespace

void enAutoplay::update(StateMachine* machine)
{
    update(machine, frameTimer().deltaSeconds());
}

void enAutoplay::update(StateMachine* machine, float frameTime)
{
    if (!machine || g_halted)
        return;
    // Once "Close" has been played this branch comes before the script, and the quit is repeated
    // each second.
    if (m_closing >= 0.0f) {
        m_closing -= frameTime;
        if (m_closing < 0.0f && m_client) {
            m_closing = 1.0f;
            m_client->onEvent("Command", "Quit");
        }
        return;
    }
    State* state = machine->getCurrentState(1);
    const bool entered = state != m_lastState;
    // Stored before the node lookup, so passing through a state without a script also counts as
    // leaving. The pointer is only compared, not followed.
    m_lastState = state;
    enAutoplayStateNode* node = (state && state->name()) ? m_states.find(state->name()) : nullptr;
    if (!node)
        return;
    // A new visit lifts the rest but keeps the current step and what is left of its delay, so the
    // script resumes where it stopped.
    if (entered)
        node->resting = false;
    if (node->resting)
        return;
    // Null on the first visit and again after the last step, so the list starts over from the top.
    if (!node->current) {
        node->current = node->first;
        startDelay(node->current);
    }
    enAutoplayEntry* entry = node->current;
    if (!entry)
        return;

    uiDialog* dialog = nullptr;
    if (state->isA(StateDialog::s_typeName)) {
        dialog = static_cast<StateDialog*>(state)->dialog();
        // No time counts while the dialog moves in or out.
        if (dialog && dialog->countEffectTag("Transition", 1) != 0)
            return;
    }
    // The frame that uses up the delay still returns; the step acts in the next one. A delay of
    // 0.05 with frames of 0.02 goes 0.03, 0.01, -0.01 and acts in the fourth update. A zero delay
    // acts at once.
    if (entry->remaining > 0.0f) {
        entry->remaining -= frameTime;
        return;
    }
    // Back to "no delay" so that a new one can be drawn when the list comes round. A step held up
    // by Wait is also retried each frame without another delay.
    entry->remaining = -1.0f;

    if (entry->kind == enAutoplayEntry::COMMAND && strcasecmp(entry->text, "Close") == 0) {
        // A screen's own commands need not name it: the window's quit
        // reaches every screen.
        node->current = entry->next;
        m_closing = 1.0f;
        if (m_client)
            m_client->onEvent("Command", "Quit");
        return;
    }
    if (entry->kind == enAutoplayEntry::COMMAND) {
        // Only a dialog can refuse a command: with Wait the step stays current until it is
        // enabled, without Wait it is skipped. Where there is no dialog the command is sent
        // unasked.
        if (dialog && !dialog->isCommandEnabled(entry->text)) {
            if (entry->wait)
                return;
        } else if (m_client) {
            m_client->onEvent("Command", entry->text);
        }
    } else {
        Object* root = dialog ? static_cast<Object*>(dialog) : uiRootOf(m_client);
        Object* found = nullptr;
        if (root)
            Object::findObject(root, &found, entry->text, 0);
        // A plain name that is no child of the dialog is its control of that
        // name further down: a dialog may group its buttons in frames it
        // shows and hides together.
        if (root && !found && entry->text[0] && !strchr(entry->text, '.') && entry->text[0] != ':') {
            // Room for the three dots; sizeof the text already counts the terminator.
            char deep[sizeof(entry->text) + 3];
            snprintf(deep, sizeof(deep), "...%s", entry->text);
            Object::findObject(root, &found, deep, 0);
        }
        uiTriggerControl* control = (found && found->getType()->isA(&uiTriggerControl::s_type))
            ? static_cast<uiTriggerControl*>(found)
            : nullptr;
        // Wait holds the script only for a control that exists but is disabled. A name that
        // matches no trigger control is passed over.
        if (control && control->isEnabled()) {
            control->trigger(1);
            control->trigger(0);
        } else if (control && entry->wait) {
            return;
        }
    }

    node->current = entry->next;
    // The next step's delay is drawn now, but it does not count down while the node rests.
    node->resting = entry->nextVisit;
    startDelay(node->current);
}

// ---- the clients' runners ----

namespace {

enum { MAX_CLIENTS = 8 };

// One slot per client id. The client pointer is kept to notice when the engine puts another client
// in the slot.
struct ClientRunner {
    enClientLocal* client;
    enAutoplay* autoplay;
};

ClientRunner g_runners[MAX_CLIENTS];
enAutoplay::SummaryFormat g_summary = nullptr;

void printSummary()
{
    char line[256];
    // A formatter that returns zero or less suppresses the line.
    if (g_summary && g_summary(line, sizeof(line)) > 0) {
        fprintf(stdout, "%s\n", line);
        fflush(stdout);
    }
}

// Once, the first frame the program runs with "-autoplay".
void armSummary()
{
    // atexit would call the function once per registration, so it is registered a single time.
    static bool armed = false;
    if (armed || !AppProfile::s_autoplayRequested())
        return;
    armed = true;
    std::atexit(printSummary);
}

void dropRunner(ClientRunner& runner)
{
    memDelete(MEM_MAIN, runner.autoplay);
    runner.autoplay = nullptr;
}

}  // namespace

void enAutoplay::s_setSummary(SummaryFormat format)
{
    g_summary = format;
}

enAutoplay::SummaryFormat enAutoplay::s_summary()
{
    return g_summary;
}

void enAutoplay::s_updateClients()
{
    armSummary();
    Engine* engine = Engine::s_instance();
    for (int id = 0; id < MAX_CLIENTS; ++id) {
        ClientRunner& runner = g_runners[id];
        enClientLocal* client = engine ? engine->getClient(id) : nullptr;
        // The runner keeps a pointer to its client, so it must go before the slot is used for
        // another one.
        if (runner.client != client) {
            dropRunner(runner);
            runner.client = client;
        }
        // Null for an empty slot and for a client of another class. Then "on" is false and
        // s_follow() returns no runner.
        enClientLocalFull* full = dynamic_cast<enClientLocalFull*>(client);
        const AppProfile* settings = full ? full->getAppProfile() : nullptr;
        // A profile's own setting wins over the command line, which counts only while there is no
        // profile.
        const bool on = full && (settings ? settings->m_autoplay : AppProfile::s_autoplayRequested() != 0);
        runner.autoplay = s_follow(runner.autoplay, client, full ? full->machine() : nullptr, on,
            full ? full->getAutoplayScriptFile() : nullptr, full && !full->isHeld());
    }
}

enAutoplay* enAutoplay::s_follow(
    enAutoplay* runner, enClientLocal* client, StateMachine* machine, bool on, const char* script, bool step)
{
    if (!on) {
        memDelete(MEM_MAIN, runner);
        return nullptr;
    }
    if (!runner) {
        // The script is read only when the runner is made. A failed load keeps the empty runner,
        // so the file is not tried again each frame; a changed script name takes effect after
        // autoplay goes off and on.
        runner = memNew(MEM_MAIN, enAutoplay)(client);
        if (script && *script && !runner->loadScript(script))
            logWarning("enAutoplay::s_follow(): script ^B%s^^ did not load.\f", script);
    }
    if (step)
        runner->update(machine);
    return runner;
}

namespace {

// The part table copies what it is given, so the plain table is kept here.
enPartLink::Profiles g_plain = {};

const enPartLink::Profiles g_profilesWithRunners = {
    []() { return g_plain.create(); },
    [](ProfileList* list) {
        // The runners go first, while the profile list still exists.
        enAutoplay::s_releaseClients();
        g_plain.destroy(list);
    },
    [](ProfileList* list, const char* fileName) { return g_plain.load(list, fileName); },
    [](ProfileList* list) { return g_plain.save(list); },
    [](ProfileList* list, float seconds) {
        // The profiles are updated first, so the runners see this frame's autoplay setting.
        g_plain.update(list, seconds);
        enAutoplay::s_updateClients();
    },
    [](ProfileList* list, objType* type) { g_plain.setSettingsType(list, type); },
};

}  // namespace

void enAutoplay::s_link()
{
    const enPartLink::Profiles* installed = enPartLink::s_profiles();
    // Wrapping twice would copy the wrapper into g_plain, and each entry would then call itself
    // without end.
    if (!installed || s_linked())
        return;
    g_plain = *installed;
    enPartLink::s_setProfiles(&g_profilesWithRunners);
}

bool enAutoplay::s_linked()
{
    const enPartLink::Profiles* installed = enPartLink::s_profiles();
    // The installed table is a copy, so its address tells nothing; the update function identifies
    // it.
    return installed && installed->update == g_profilesWithRunners.update;
}

void enAutoplay::s_releaseClients()
{
    for (ClientRunner& runner : g_runners) {
        dropRunner(runner);
        // A cleared slot differs from any live client, so the next s_updateClients() sets it up
        // afresh.
        runner.client = nullptr;
    }
}

void enAutoplay::s_setHalted(bool halted)
{
    g_halted = halted;
}

bool enAutoplay::s_halted()
{
    return g_halted;
}

enAutoplay* enAutoplay::s_runnerOf(int clientId)
{
    return clientId >= 0 && clientId < MAX_CLIENTS ? g_runners[clientId].autoplay : nullptr;
}
