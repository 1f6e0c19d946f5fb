/*
 * Starts, stops and restarts the input subsystem with three platform devices and checks how
 * bindings are resolved, saved and read back. The fixture starts the subsystem before a test body
 * runs, so a test that declares contexts has to start it again; that start runs each context's
 * declare function, turns binding texts into device and input numbers, and overlays what the
 * preferences file holds. Shutdown takes the bindings back to that file. Declare functions receive
 * no argument, so file-wide pointers tell them which context to fill and must be set first. The
 * last test takes the same path through the engine's function table.
 */
#include "engine/input/inpsubsystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/input/inpkeyboard.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/preferences.h"
#include "engine/runtime/enpartlink.h"
#include "tests/engine/input/inputfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// KEYBOARD is a device number, fixed by the registration order in createPlatformDevices(); the
// rest are input numbers within that device.
enum { KEYBOARD = 2, F2 = 59, F3 = 60, TAB = 15, SHIFT = 53, SPACE = 56, ENTER = 28 };

typedef std::vector<std::string> Calls;

// Flattens a binding to modifier device, modifier input, device, input, so one comparison covers
// all four. An unresolved part is -1: a plain F2 gives {-1, -1, 2, 59}.
std::vector<int> ids(const inpBinding& b)
{
    return {b.modifierDevice, b.modifierInput, b.device, b.input};
}

// Gives nullptr for an unknown name, and most callers dereference the result directly, so ask only
// for items the context declares.
const inpItem* findItem(const inpContext& context, const std::string& name)
{
    for (const inpItem* item = context.items(); item; item = item->next)
        if (name == item->name)
            return item;
    return nullptr;
}

// Compares addresses and never reads through the argument, which lets a test ask about a context
// that has already been deleted.
bool onProcessList(const inpContext* context)
{
    for (const inpContext* c = inpContext::s_first(); c; c = c->next())
        if (c == context)
            return true;
    return false;
}

// Read by declareShortcuts() during a start. It points at a local of the running test, so each
// test sets it anew before starting.
inpContext* g_shortcuts = nullptr;

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each item stands for one way a binding text can resolve or fail;
// PlatformDevicesAreNumberedInOrderAndBindingsResolve lists the expected numbers.
void declareShortcuts()
{
    inpContext* c = g_shortcuts;
    inpContext::addAction(c, "Stats", "Toggle Stats", recordButton, "Keyboard.F2", 0);
    // Resolves to the same numbers as Stats, since case does not matter in binding texts.
    inpContext::addAction(c, "Lower", nullptr, recordButton, "keyboard.f2", 0);
    inpContext::addAction(c, "Click", nullptr, recordButton, "Mouse.ButtonLeft", 0);
    // Names an input that does not exist, like Click, but FIXED keeps it out of the log and out of
    // the saved file.
    inpContext::addAction(c, "Hidden", nullptr, recordButton, "Mouse.ButtonRight", inpItem::FIXED);
    inpContext::addAction(c, "Back", nullptr, recordButton, "Keyboard.Shift+Keyboard.Tab", 0);
    // Only the first plus sign splits off a modifier. Keyboard.Shift resolves, and the remainder
    // "Keyboard.Ctrl+Keyboard.Tab" is looked up as one input name and not found.
    inpContext::addAction(c, "Twice", nullptr, recordButton, "Keyboard.Shift+Keyboard.Ctrl+Keyboard.Tab", 0);
    // There is no Pad device, so the modifier stays -1, -1 while Keyboard.Tab still resolves.
    inpContext::addAction(c, "Odd", nullptr, recordButton, "Pad.A+Keyboard.Tab", 0);
}

// The platform's devices; contexts are declared by each test, then the subsystem restarts.
class InpSubsystemTest : public InputTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp(), which starts the subsystem and with it creates the
        // devices.
        inpSubsystem::s_setCreateDevices(createPlatformDevices);
        InputTest::SetUp();
    }
    void TearDown() override
    {
        InputTest::TearDown();
        inpSubsystem::s_setCreateDevices(nullptr);
        // The context it pointed at was a local of the test body and is gone by now.
        g_shortcuts = nullptr;
    }
    // A full stop and start on the test's preferences file, returning the result of start(): 1 on
    // success, 0 on failure. Unlike input->restart(), it goes through the two public calls, so it
    // picks up contexts declared since SetUp().
    int restart()
    {
        input->shutdown();
        return input->start(prefsPath().c_str());
    }
    // The first instance of a device. createPlatformDevices() makes one for each, so the list has
    // a head while the subsystem runs.
    inpDeviceInstance* instanceOf(int id) { return input->device(id)->instances().head()->value; }
};

TEST_F(InpSubsystemTest, PlatformDevicesAreNumberedInOrderAndBindingsResolve)
{
    inpContext shortcuts(0, "Shortcuts", nullptr, declareShortcuts);
    g_shortcuts = &shortcuts;
    // Has to exist before the restart, because the messages checked below are logged during it.
    LogCapture log;
    ASSERT_EQ(1, restart());
    EXPECT_STREQ("Touch", input->device(0)->name());
    EXPECT_STREQ("Accelerometer", input->device(1)->name());
    EXPECT_STREQ("Keyboard", input->device(KEYBOARD)->name());
    EXPECT_NE(std::string::npos, log.plain.find("[Keyboard] Initialization: Success!")) << log.plain;
    // One instance for each of the three devices, none of them handed to a manager.
    EXPECT_EQ(3, input->unassignedCount()) << "no callback yet";

    // Device and input fail separately: Click finds no Mouse device and gets -1 for both, while
    // Twice finds the keyboard but not the input and ends in {2, -1}.
    const struct {
        const char* item;
        std::vector<int> ids;
    } cases[] = {
        {"Stats", {-1, -1, KEYBOARD, F2}},
        {"Lower", {-1, -1, KEYBOARD, F2}},
        {"Click", {-1, -1, -1, -1}},
        {"Hidden", {-1, -1, -1, -1}},
        {"Back", {KEYBOARD, SHIFT, KEYBOARD, TAB}},
        {"Twice", {KEYBOARD, SHIFT, KEYBOARD, -1}},
        {"Odd", {-1, -1, KEYBOARD, TAB}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.ids, ids(findItem(shortcuts, c.item)->binding)) << c.item;

    const char* reported[] = {
        "inpSubsystem::_resolveContextInputs( Shortcuts ): Unknown input 'Mouse.ButtonLeft' in item Click.",
        "inpSubsystem::_resolveContextInputs( Shortcuts ): Unknown input 'Keyboard.Ctrl+Keyboard.Tab' in item Twice.",
        "inpSubsystem::_resolveContextInputs( Shortcuts ): Unknown modifier input 'Pad.A' in item Odd.",
    };
    for (const char* text : reported)
        EXPECT_NE(std::string::npos, log.plain.find(text)) << text;
    EXPECT_EQ(std::string::npos, log.plain.find("Mouse.ButtonRight")) << "fixed items are not reported";
}

// Either mistake makes start() return 0. The inner blocks destroy their contexts before the next
// start, so the final restart meets neither the twins nor the orphan.
TEST_F(InpSubsystemTest, DeclaredContextsMustBeUniqueAndTheirParentsKnown)
{
    {
        inpContext first(0, "Twin", nullptr, nullptr);
        inpContext second(0, "Twin", nullptr, nullptr);
        LogCapture log;
        EXPECT_EQ(0, restart());
        EXPECT_NE(std::string::npos, log.plain.find("inpSubsystem::_initialize: Input context 'Twin' already exists."))
            << log.plain;
    }
    {
        inpContext orphan(0, "Orphan", "Nowhere", nullptr);
        LogCapture log;
        EXPECT_EQ(0, restart());
        EXPECT_NE(std::string::npos,
            log.plain.find("inpSubsystem::_initialize: Unknown input context 'Nowhere' used "
                           "as parent for input context 'Orphan'."))
            << log.plain;
        EXPECT_EQ(nullptr, orphan.parent());
    }
    EXPECT_EQ(1, restart()) << "the names of the failed starts are forgotten";
}

void declareButton();
void declareScroll();
// These serve the two declare functions below as g_shortcuts serves declareShortcuts().
inpContext* g_button = nullptr;
inpContext* g_scroll = nullptr;

void declareButton()
{
    inpContext::addAction(g_button, "Press", nullptr, recordButton, "Keyboard.Enter", 0);
}

void declareScroll()
{
    inpContext::addAction(g_scroll, "Scroll", nullptr, recordButton, "Keyboard.Tab", 0);
}

// The parent is given by name and becomes a pointer during the start. Only the child is bound, yet
// Enter, which only the parent declares, must reach its handler too.
TEST_F(InpSubsystemTest, AChildContextBindsItsDeclaredParent)
{
    inpContext button(0, "uiButton", nullptr, declareButton);
    inpContext scroll(0, "uiScrollButton", "uiButton", declareScroll);
    g_button = &button;
    g_scroll = &scroll;
    ASSERT_EQ(1, restart());
    EXPECT_EQ(&button, scroll.parent());

    inpManager* manager = input->createManager(0);
    manager->addDevice(instanceOf(KEYBOARD));
    // Adding the keyboard's instance to the manager takes it off the unassigned list, 3 to 2;
    // destroying the manager at the end gives it back.
    EXPECT_EQ(2, input->unassignedCount());
    TestListener listener;
    ASSERT_EQ(1, manager->bindContext(&listener, &scroll));
    manager->postEvent(instanceOf(KEYBOARD), ENTER, 1);
    manager->postEvent(instanceOf(KEYBOARD), TAB, 1);
    // The recorded calls are compared after update(), and they follow the order in which the
    // events were posted.
    manager->update();
    EXPECT_EQ((Calls {"Press=1", "Scroll=1"}), takeCalls());
    input->destroyManager(manager);
    EXPECT_EQ(3, input->unassignedCount());
}

// The callback answers 1 when it has taken an instance and 0 to leave it unassigned. Here it
// refuses only the accelerometer, so one of three stays behind.
TEST_F(InpSubsystemTest, TheDeviceCallbackTakesInstances)
{
    inpManager* manager = input->createManager(0);
    // The callback is a lambda without captures, so everything it needs travels through the user
    // pointer.
    struct Taker {
        inpManager* manager;
        std::vector<std::string> offered;
    } taker {manager, {}};
    input->setDeviceCallback(&taker, [](void* user, inpDeviceInstance* instance) {
        Taker* t = static_cast<Taker*>(user);
        t->offered.push_back(instance->device()->name());
        if (std::string(instance->device()->name()) == "Accelerometer")
            return 0;
        t->manager->addDevice(instance);
        return 1;
    });
    input->offerUnassigned();
    EXPECT_EQ((Calls {"Touch", "Accelerometer", "Keyboard"}), taker.offered);
    EXPECT_EQ(1, input->unassignedCount());
    EXPECT_EQ(2, manager->instanceCount());

    // A second instance of the same keyboard: the manager goes from 2 to 3 with no further
    // offerUnassigned().
    input->device(KEYBOARD)->createInstance(1);
    EXPECT_EQ(3, manager->instanceCount()) << "a new registered instance goes to the callback at once";
    EXPECT_EQ(1, input->unassignedCount());

    input->shutdown();
    EXPECT_EQ(0, manager->instanceCount()) << "instances deleted with their devices leave the manager";
    EXPECT_EQ(0, input->unassignedCount());
    // Leaves a running subsystem for TearDown() to stop.
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
}

TEST_F(InpSubsystemTest, BindingsAreSavedAtShutdownAndReadAtStart)
{
    inpContext shortcuts(0, "Shortcuts", nullptr, declareShortcuts);
    g_shortcuts = &shortcuts;
    ASSERT_EQ(1, restart());
    // The shutdown writes the bindings, so the file is read only after it. Editing before it would
    // put the edit at risk of being overwritten.
    input->shutdown();
    std::string text = readPrefs();
    EXPECT_NE(std::string::npos, text.find("inpContext Shortcuts")) << text;
    EXPECT_EQ(std::string::npos, text.find("Hidden")) << text;

    const std::string f2 = "\"Keyboard.F2\"";
    // The search starts at "inpItem Stats" so that this item's binding is the one replaced. Were
    // the item not in the file, replace() would get npos and throw, which fails the test. The new
    // text also adds a second binding line.
    text.replace(text.find(f2, text.find("inpItem Stats")), f2.size(),
        "\"Keyboard.F3\"\r\n      Binding_2 = \"Keyboard.Space\"");
    writePrefs(text);
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
    const inpItem* stats = findItem(shortcuts, "Stats");
    EXPECT_STREQ("Keyboard.F3", stats->binding.text);
    EXPECT_EQ((std::vector<int> {-1, -1, KEYBOARD, F3}), ids(stats->binding));
    // Further bindings of an item hang on the first through next, in the order of their numbers:
    // Binding_1 is F3, Binding_2 is Space.
    ASSERT_NE(nullptr, stats->binding.next);
    EXPECT_EQ((std::vector<int> {-1, -1, KEYBOARD, SPACE}), ids(*stats->binding.next));
}

int g_fileWrites = 0;

// Stands in for the file layer's write function: it counts the call and passes it on, so files are
// still really written.
long countedWrite(int fd, const void* data, size_t size)
{
    ++g_fileWrites;
    return ::write(fd, data, size);
}

// A first start finds no bindings in the file: the code's own go into the
// document at once, so the first save of the settings keeps them and the
// end, with nothing changed, writes nothing.
TEST_F(InpSubsystemTest, AFirstStartsBindingsGoWithTheFirstSaveAndTheEndWritesNothingMore)
{
    inpContext shortcuts(0, "Shortcuts", nullptr, declareShortcuts);
    g_shortcuts = &shortcuts;
    input->shutdown();
    writePrefs("\xEF\xBB\xBF");  // the empty file a first start makes
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
    {
        GVFileIter settings(prefsPath().c_str(), GVFileIter::WRITE);
        ASSERT_EQ(GVFileIter::WRITE, settings.save(0));
    }
    const std::string saved = readPrefs();
    EXPECT_NE(std::string::npos, saved.find("inpContext Shortcuts")) << saved;

    // Zeroed after the explicit save, so that only writes made by the shutdown count.
    g_fileWrites = 0;
    File::setWriteFunction(countedWrite);
    input->shutdown();
    File::setWriteFunction(nullptr);
    EXPECT_EQ(0, g_fileWrites);
    // Comparing the content as well catches a change made by some way other than the counted
    // function.
    EXPECT_EQ(saved, readPrefs());
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
}

// The bindings share the settings file, which has one writer keeping one
// rule: settings it leaves alone (damaged with no copy kept, a link to
// nothing, a loop of links) are never replaced as the subsystem stops;
// whole ones take the bindings with every section.
TEST_F(InpSubsystemTest, TheEndWritesTheBindingsOnlyWhereTheSettingsMayBeWritten)
{
    inpContext shortcuts(0, "Shortcuts", nullptr, declareShortcuts);
    g_shortcuts = &shortcuts;
    // The subsystem started by SetUp() uses another file, so it is stopped before the loop starts
    // it on each name in turn.
    input->shutdown();
    // The damaged copy's name would be longer than a name may be.
    const std::string unkept(250, 'p');
    // The closing brace is missing, which is what makes this text damaged.
    const std::string damaged = "Graphics\r\n{\r\n   Width = 640\r\n";
    ASSERT_TRUE(world.write(unkept, damaged));
    ASSERT_EQ(0, ::symlink("nothing.gvf", "dangling.prefs.gvf"));
    // The link names itself, so following it never reaches a file.
    ASSERT_EQ(0, ::symlink("loop.prefs.gvf", "loop.prefs.gvf"));
    for (const std::string& name : {unkept, std::string("dangling.prefs.gvf"), std::string("loop.prefs.gvf")}) {
        SCOPED_TRACE(name.substr(0, 20));
        struct stat before = {};
        // lstat() describes the link itself; stat() would follow it and fail for both links.
        ASSERT_EQ(0, ::lstat(name.c_str(), &before));
        ASSERT_EQ(1, Preferences::open(name.c_str(), 0));
        ASSERT_EQ(1, Preferences::load(0));
        ASSERT_EQ(1, input->start(name.c_str()));
        input->shutdown();
        Preferences::close();
        gvFileFactory::instance()->garbageCollect(1);
        struct stat after = {};
        ASSERT_EQ(0, ::lstat(name.c_str(), &after));
        // The same inode number means no new file was put in its place, and the same mode means a
        // link is still a link.
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mode, after.st_mode);
        // Only the damaged file has content to compare; neither link leads to a file.
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(damaged, bytesOf(name));
        }
    }
    EXPECT_NE(0, ::access("nothing.gvf", F_OK)) << "nothing written through the link";

    // The same section with its closing brace. Now the bindings must be written, and the Width
    // already there must survive beside them.
    ASSERT_TRUE(world.write("whole.prefs.gvf", "Graphics\r\n{\r\n   Width = 640\r\n}\r\n"));
    ASSERT_EQ(1, Preferences::open("whole.prefs.gvf", 0));
    ASSERT_EQ(1, Preferences::load(0));
    ASSERT_EQ(1, input->start("whole.prefs.gvf"));
    input->shutdown();
    Preferences::close();
    const std::string saved = bytesOf("whole.prefs.gvf");
    EXPECT_NE(std::string::npos, saved.find("inpContext Shortcuts")) << saved;
    EXPECT_NE(std::string::npos, saved.find("Width = 640")) << saved;
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
}

// Restarts twice so that the second run works on what the first left behind. Three starts create
// nine instances in all; a count of 3 shows that the earlier six are gone.
TEST_F(InpSubsystemTest, RestartKeepsWorking)
{
    inpContext shortcuts(0, "Shortcuts", nullptr, declareShortcuts);
    g_shortcuts = &shortcuts;
    ASSERT_EQ(1, restart());
    EXPECT_EQ(1, input->restart());
    EXPECT_EQ(1, input->restart());
    EXPECT_EQ((std::vector<int> {-1, -1, KEYBOARD, F2}), ids(findItem(shortcuts, "Stats")->binding));
    EXPECT_EQ(3, input->unassignedCount()) << "the old instances died with their devices";
}

// Counts destructor runs of CountedContext. It outlives a single test, so each user sets it to 0
// first.
int g_deletedContexts = 0;

// A context made with new at run time and handed to addContext(). The counter shows when the
// subsystem deletes it.
class CountedContext : public inpContext {
public:
    // The typed null picks the constructor that takes the parent as a context pointer, where
    // declared contexts give a parent name.
    CountedContext(const char* name) : inpContext(0, name, static_cast<inpContext*>(nullptr))
    {
        // Added in the constructor, so the item already exists when addContext() looks for its
        // saved bindings.
        inpContext::addAction(this, "Ok", nullptr, recordButton, "Keyboard.Enter", 0);
    }
    ~CountedContext() override { ++g_deletedContexts; }
};

TEST_F(InpSubsystemTest, RunTimeContextsOfOneNameAndTheirBindings)
{
    // The file binds Ok to Space while the code binds it to Enter, so the numbers show which of
    // the two won.
    writePrefs("Input\r\n{\r\n  inpContext Dialog_Main\r\n  {\r\n    inpItem Ok\r\n"
               "    {\r\n      Binding_1 = \"Keyboard.Space\"\r\n    }\r\n  }\r\n}\r\n");
    ASSERT_EQ(1, restart());
    g_deletedContexts = 0;
    CountedContext* first = new CountedContext("Dialog_Main");
    CountedContext* second = new CountedContext("Dialog_Main");
    EXPECT_EQ(1, input->addContext(first));
    EXPECT_EQ(1, input->addContext(second));
    EXPECT_EQ(0, input->addContext(nullptr));
    EXPECT_TRUE(onProcessList(first));
    // Only the first context of a name joins the process list. The second is still owned, as the
    // head of dynamicContexts(), and still receives the saved bindings.
    EXPECT_FALSE(onProcessList(second));
    EXPECT_EQ(second, input->dynamicContexts());
    EXPECT_EQ((std::vector<int> {-1, -1, KEYBOARD, SPACE}), ids(first->items()->binding));
    EXPECT_EQ((std::vector<int> {-1, -1, KEYBOARD, SPACE}), ids(second->items()->binding));

    // Only the first context is changed; the second keeps Keyboard.Space. The text found in the
    // file therefore tells which one was written.
    std::snprintf(first->items()->binding.text, inpBinding::TEXT_SIZE, "%s", "Keyboard.Home");
    input->shutdown();
    EXPECT_EQ(2, g_deletedContexts);
    // The object is already deleted here; only its address is compared.
    EXPECT_FALSE(onProcessList(first));
    const std::string text = readPrefs();
    EXPECT_NE(std::string::npos, text.find("\"Keyboard.Home\"")) << "the first one's bindings are written: " << text;
    // Equal first and last positions mean the name has one section in the file, not one for each
    // context.
    EXPECT_EQ(text.find("inpContext Dialog_Main"), text.rfind("inpContext Dialog_Main")) << text;
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
}

// The folder in the path does not exist, so reading must fail. Both start() and addContext() log
// that and still return 1, leaving the bindings given in code: F2 and Enter.
TEST_F(InpSubsystemTest, AnUnreadableBindingsFileLeavesTheCodesBindingsWorking)
{
    inpContext shortcuts(0, "Shortcuts", nullptr, declareShortcuts);
    g_shortcuts = &shortcuts;
    input->shutdown();
    const std::string missing = world.path("missing/prefs.gvf");
    LogCapture log;
    ASSERT_EQ(1, input->start(missing.c_str()));
    EXPECT_NE(std::string::npos, log.plain.find("inpSubsystem::_initialize(): Failed to load input bindings."));
    EXPECT_EQ((std::vector<int> {-1, -1, KEYBOARD, F2}), ids(findItem(shortcuts, "Stats")->binding));

    g_deletedContexts = 0;
    CountedContext* dialog = new CountedContext("Dialog_Lost");
    EXPECT_EQ(1, input->addContext(dialog));
    EXPECT_NE(std::string::npos,
        log.plain.find("inpSubsystem::addContext: Failed to read bindings for context 'Dialog_Lost'."));
    EXPECT_EQ((std::vector<int> {-1, -1, KEYBOARD, ENTER}), ids(dialog->items()->binding));
    EXPECT_TRUE(onProcessList(dialog)) << "owned by the subsystem all the same";
    input->shutdown();
    EXPECT_EQ(1, g_deletedContexts);
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
}

// ---- the engine's part table ----

struct EngineSide {
    const enPartLink::Input* table;
    inpManager* manager;
    int offered = 0;
};

// Uses no fixture, so it repeats the fixture's order by hand: preferences file, device function,
// then start. After linking, the subsystem is created, started and fed through the table, as the
// engine would do it.
TEST(InpSubsystemEngineLink, TheEngineStartsFeedsAndStopsTheSubsystemThroughItsTable)
{
    GvfWorld world;
    ASSERT_TRUE(world.write("game.prefs.gvf", ""));
    inpSubsystem::s_setCreateDevices(createPlatformDevices);
    ASSERT_EQ(1, inpSubsystem::s_linkEngine());
    const enPartLink::Input* table = enPartLink::s_input();
    ASSERT_NE(nullptr, table);

    Subsystem* subsystem = table->create();
    ASSERT_STREQ("inpSubsystem", subsystem->name());
    ASSERT_EQ(1, table->start(subsystem, world.path("game.prefs.gvf").c_str()));
    inpSubsystem* input = inpSubsystem::s_running();
    // The object started through the table is the one s_running() reports; after shutdown that is
    // null again.
    EXPECT_EQ(subsystem, input);
    EXPECT_EQ(1, subsystem->update());

    EngineSide engine {table, input->createManager(0)};
    // This callback gets a device, where the subsystem's own gets an instance. The table's
    // addDevice() result serves directly as the answer whether it was taken.
    table->setDeviceCallback(
        subsystem,
        [](void* user, inpDevice* device) {
            EngineSide* side = static_cast<EngineSide*>(user);
            ++side->offered;
            return side->table->addDevice(side->manager, device);
        },
        &engine);
    table->offerUnassigned(subsystem);
    EXPECT_EQ(3, engine.offered);
    EXPECT_EQ(3, engine.manager->instanceCount());
    EXPECT_EQ(0, input->unassignedCount());
    EXPECT_EQ(input->device(KEYBOARD), engine.manager->findInstance(KEYBOARD)->device());

    // The manager is returned while the subsystem that created it is still running.
    input->destroyManager(engine.manager);
    EXPECT_EQ(1, subsystem->shutdown());
    EXPECT_EQ(nullptr, inpSubsystem::s_running());
    memDelete(MEM_MAIN, subsystem);
    // Clears the link and the device function, which are static and would otherwise carry over
    // into later tests.
    EXPECT_EQ(1, enPartLink::s_setInput(nullptr));
    inpSubsystem::s_setCreateDevices(nullptr);
}

}  // namespace
