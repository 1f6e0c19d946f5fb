/*
 * Drives uiHierarchy through loading, showing and hiding dialogs, resizing the screen, scene
 * layers and the engine's function tables. The fixture writes a set of dialog files and brings up
 * a hierarchy whose root view holds the shown dialogs. Dialogs are addressed by path: loading
 * takes a reference in the cache, and show and hide become commands in a queue. On the owning
 * thread a command runs at once where it can; otherwise it waits for a later show or update().
 */
#include <atomic>
#include <cctype>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/enpartlink.h"
#include "engine/scene/objscenelayer.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uidialogfixture.h"

namespace {

// A hierarchy brought up as the engine application does: made, its nodes
// attached, the window's size, the hierarchy file, the nodes again.
class HierarchyTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // A and B use the default z-order, while the next three differ in z-order or focus, so
        // tests can combine them by name.
        dialogFile("A", "   Width = 100.0\n   Height = 100.0\n");
        dialogFile("B", "   Width = 100.0\n   Height = 100.0\n");
        dialogFile("Over", "   zOrder = TOPMOST\n");
        dialogFile("Low", "   zOrder = BOTTOM\n");
        dialogFile("Hud", "   TakeFocus = false\n");
        writeFile("notdialog.ui", "uiContainer X\n{\n}\n");
        bringUp(960, 640, 960, 640);
    }
    void TearDown() override
    {
        if (h)
            h->destroy();
        h = nullptr;
        DialogTest::TearDown();
    }

    // Replaces any hierarchy from before. The screen size is set ahead of the root file and
    // becomes the reference against which later sizes are scaled. A failed assertion in here
    // leaves this function alone; the test goes on.
    void bringUp(float screenW, float screenH, float viewW, float viewH, float viewX = 0)
    {
        if (h)
            h->destroy();
        h = new uiHierarchy();
        h->attachSceneNodes(-1);
        const float size[2] = {screenW, screenH};
        // Has to be the first size the new hierarchy gets, since screenSize() keeps reporting it
        // after later resizes.
        h->setScreenSize(size);
        // Each bring-up its own file: the document cache keeps a path's first text.
        rootFile = "root" + std::to_string(++bringUps) + ".ui";
        const std::string root = writeFile(rootFile,
            "uiHierarchy Root\n{\n   uiView Content\n   {\n      Width = " + std::to_string(viewW) +
                "\n      Height = " + std::to_string(viewH) +
                "\n      LogicalWidth = -1.0\n      LogicalHeight = -1.0" + "\n      Position = [ " +
                std::to_string(viewX) + ", 0.0, 0.0 ]\n   }\n}\n");
        ASSERT_EQ(1, Object::loadRoot(h, root.c_str()));
        // The first call came before the root view existed; this one gives the loaded widgets
        // their nodes.
        h->attachSceneNodes(-1);
    }
    std::string path(const char* name) const { return m_dir + "/" + name + ".ui"; }
    uiDialog* load(const char* name) { return h->loadDialog(path(name).c_str()); }
    // Returns 1 if the request is accepted, even if it is only queued, and 0 if the dialog is not
    // loaded or is already shown.
    int show(const char* name) { return h->showDialog(keep(path(name))); }
    int hide(const char* name) { return h->hideDialog(keep(path(name))); }
    // Queued commands point at the caller's text.
    const char* keep(const std::string& text)
    {
        texts.push_back(text);
        return texts.back().c_str();
    }
    // The names of the root view's dialogs, in order.
    std::string onScreen() const
    {
        std::string out;
        for (const ObjectNode* n = h->rootView()->firstChildNode(); n; n = n->next)
            if (n->child)
                out += (out.empty() ? "" : " ") + std::string(n->child->getName());
        return out;
    }
    std::string focusName() const { return h->focusDialog() ? h->focusDialog()->getName() : "-"; }

    uiHierarchy* h = nullptr;
    int bringUps = 0;
    std::string rootFile;
    // Kept until the fixture goes, so no queued command outlives its text.
    std::deque<std::string> texts;
};

}  // namespace

TEST_F(HierarchyTest, CacheSharesAPathInAnyCaseButNotAnotherSpelling)
{
    uiDialog* a = load("A");
    ASSERT_NE(nullptr, a);
    // The directory part is changed as well, so no such file need exist for the lookup to succeed.
    std::string upper = path("A");
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The file system is case-sensitive; only the cache lookup is not.
    EXPECT_EQ(a, h->loadDialog(upper.c_str()));
    EXPECT_EQ(2, h->cachedReferences(path("A").c_str()));

    std::string slashed = path("A");
    // Puts ./ in front of the file name: the same file on disk, but a different string as cache
    // key.
    slashed.insert(slashed.rfind('/') + 1, "./");
    EXPECT_NE(a, h->loadDialog(slashed.c_str())) << "another spelling is another entry";
    EXPECT_EQ(0, h->unloadDialog(slashed.c_str()));

    ASSERT_EQ(1, show("A"));
    EXPECT_EQ("A", onScreen());
    // Returns the references left. Two loads of A make this 1, and the unload under the other case
    // below makes it 0.
    EXPECT_EQ(1, h->unloadDialog(path("A").c_str()));
    EXPECT_EQ("A", onScreen()) << "still referenced, still shown";
    EXPECT_EQ(0, h->unloadDialog(upper.c_str()));
    EXPECT_EQ("", onScreen()) << "the last reference takes it off at once, even as the last dialog";
    EXPECT_EQ("-", focusName());
    // An unknown path gives 0 as well, so the result does not tell it from a last reference.
    EXPECT_EQ(0, h->unloadDialog(path("A").c_str())) << "unknown path";
    EXPECT_EQ(0, h->unloadDialog(nullptr));
}

TEST_F(HierarchyTest, LoadRefusesWhatIsNotADialog)
{
    LogCapture log;
    EXPECT_EQ(nullptr, h->loadDialog(nullptr));
    EXPECT_EQ(nullptr, load("missing"));
    EXPECT_EQ(nullptr, load("notdialog"));
    // -1 means no entry at all: a file refused for its type must not stay in the cache.
    EXPECT_EQ(-1, h->cachedReferences(path("notdialog").c_str()));
    EXPECT_EQ(0, show("notdialog"));
}

TEST_F(HierarchyTest, LastTopDialogWaitsForTheNextAndTopmostGoesAtOnce)
{
    load("A");
    load("B");
    load("Over");
    EXPECT_EQ(0, show("missing")) << "never loaded";
    ASSERT_EQ(1, show("A"));
    EXPECT_EQ(0, show("A")) << "already shown";
    EXPECT_EQ(1, hide("A"));
    EXPECT_EQ("A", onScreen()) << "the last TOP dialog stays";
    EXPECT_EQ(1, h->queuedCommands());
    ASSERT_EQ(1, show("B"));
    EXPECT_EQ("A B", onScreen()) << "B is attached in this run; the waiting hide comes first in the queue";
    // With B on screen A is no longer the last TOP dialog, so the waiting hide can run.
    h->update(0.0f);
    EXPECT_EQ("B", onScreen());
    EXPECT_EQ(0, h->queuedCommands());
    ASSERT_EQ(1, show("Over"));
    EXPECT_EQ("B Over", onScreen());
    hide("Over");
    EXPECT_EQ("B", onScreen()) << "a TOPMOST dialog never waits";
    // If it stayed queued, it would wait for a dialog that does not exist.
    hide("Nobody");
    EXPECT_EQ(0, h->queuedCommands()) << "a hide of an unknown name is dropped";
}

// A state entered again with its dialog hides and re-shows it; while it is
// the last TOP dialog the hide waits, and must not take it off later.
TEST_F(HierarchyTest, ShowOfADialogWithAWaitingHideKeepsIt)
{
    load("A");
    load("B");
    ASSERT_EQ(1, show("A"));
    hide("A");
    ASSERT_EQ(1, h->queuedCommands());
    // Accepted with 1 although A never left the screen, because the call had a hide to cancel.
    // Without one the same call gives 0, as at the end.
    EXPECT_EQ(1, show("A")) << "the waiting hide is withdrawn";
    EXPECT_EQ(0, h->queuedCommands());
    EXPECT_EQ("A", focusName());
    ASSERT_EQ(1, show("B"));
    h->update(0.0f);
    EXPECT_EQ("A B", onScreen()) << "no stale hide runs when the next dialog comes";
    EXPECT_EQ("B", focusName());

    // With another dialog present the hide is done at once; the show attaches anew.
    hide("A");
    EXPECT_EQ("B", onScreen());
    EXPECT_EQ(1, show("A"));
    // A was really taken off, so it comes back behind B instead of at its old place.
    EXPECT_EQ("B A", onScreen());
    EXPECT_EQ(0, show("A")) << "shown, no hide waiting";
}

TEST_F(HierarchyTest, ZOrderAndTheFocusDialog)
{
    for (const char* name : {"A", "B", "Over", "Low", "Hud"})
        load(name);
    show("A");
    EXPECT_EQ("A", focusName());
    show("Over");
    show("B");
    show("Low");
    // BOTTOM dialogs come first and TOPMOST ones last, whatever the order of the calls; A and B
    // keep the order in which they were shown.
    EXPECT_EQ("Low A B Over", onScreen());
    EXPECT_EQ("Over", focusName()) << "the latest TOPMOST that takes focus";
    EXPECT_EQ(1, h->focusDialog()->isActive());
    // The load serves as a lookup here and takes one more reference to B.
    EXPECT_EQ(0, static_cast<uiDialog*>(h->loadDialog(path("B").c_str()))->isActive());
    hide("Over");
    EXPECT_EQ("B", focusName());
    show("Hud");
    EXPECT_EQ("B", focusName()) << "a dialog without TakeFocus leaves the focus";
    hide("B");
    // Hud is shown later than A but does not take focus, so it is passed over.
    EXPECT_EQ("A", focusName());
    EXPECT_EQ(1, h->focusDialog()->isActive());
    // The focus dialog is held as hovered, so changing the focus has to exchange this entry and
    // not stack another one.
    EXPECT_EQ(2, h->hoverDepth()) << "the hierarchy and the focus dialog";
    EXPECT_EQ(h->focusDialog(), h->topHover());
    EXPECT_NE(0, h->focusDialog()->stateBits() & uiWidget::STATE_HELD);
}

TEST_F(HierarchyTest, ScreenScalingAgainstTheFirstSize)
{
    struct Case {
        float refW, refH, viewW, viewH, screenW, screenH;
        float scaleX, scaleY, x;
    } cases[] = {
        {960, 640, 960, 640, 1136, 640, 1, 1, 88},
        {960, 640, 960, 640, 1920, 1280, 2, 2, 0},
        {1024, 768, 1024, 768, 960, 768, 0.9375f, 1, 0},
        // A landscape view on a portrait screen fills the screen, each axis
        // on its own; the renderer turns the picture upright.
        {768, 1024, 1024, 768, 768, 1024, 0.75f, 1024.0f / 768.0f, 0},
        {320, 480, 1024, 768, 320, 480, 0.3125f, 0.625f, 0},
    };
    for (const Case& c : cases) {
        bringUp(c.refW, c.refH, c.viewW, c.viewH);
        const float size[2] = {c.screenW, c.screenH};
        h->setScreenSize(size);
        EXPECT_FLOAT_EQ(c.scaleX, h->scale()[0]) << c.screenW;
        EXPECT_FLOAT_EQ(c.scaleY, h->scale()[1]) << c.screenW;
        EXPECT_FLOAT_EQ(c.x, h->position()[0]) << c.screenW;
        EXPECT_FLOAT_EQ(c.screenW, h->width());
        EXPECT_FLOAT_EQ(c.refW, h->screenSize()[0]) << "the reference size stays";
    }
    // Uses the hierarchy of the last case, whose view is 1024 x 768. The point is divided by the
    // view's size, not by that of the 320 x 480 screen.
    float p[2] = {480, 160};
    h->normalizeToView(p);
    EXPECT_FLOAT_EQ(480.0f / 1024.0f, p[0]);
    EXPECT_FLOAT_EQ(160.0f / 768.0f, p[1]);
}

TEST_F(HierarchyTest, RepeatedResizesDoNotCompoundTheRootViewPosition)
{
    // The view starts at 40 and the scale becomes 2, so its position has to be 40 / 2 = 20 to stay
    // at 40 on screen. Computed from the previous result, the second resize would give 10.
    bringUp(960, 640, 960, 640, 40);
    const float big[2] = {1920, 1280};
    h->setScreenSize(big);
    h->setScreenSize(big);
    EXPECT_FLOAT_EQ(20.0f, h->rootView()->position()[0]);
    EXPECT_FLOAT_EQ(40.0f, h->rootView()->screenOffset()[0]);
}

TEST_F(HierarchyTest, QueuedShowsAreFoundAndLeaveWithTheirDialog)
{
    load("A");
    load("B");
    show("A");
    // Another thread only queues; the owning thread applies at its next frame.
    int shown = 0;
    // The join comes before anything else touches the hierarchy, so shown and the kept text are
    // written by one thread at a time.
    std::thread loader([&] { shown = show("B"); });
    loader.join();
    EXPECT_EQ(1, shown);
    EXPECT_EQ(1, h->queuedCommands());
    EXPECT_EQ("A", onScreen());
    EXPECT_EQ(h->loadDialog(path("B").c_str()), Object::find(h, nullptr, "B", 1)) << "a queued show is found";
    // The load used for the lookup above added a reference, so it takes two unloads to reach 0.
    h->unloadDialog(path("B").c_str());
    EXPECT_EQ(0, h->unloadDialog(path("B").c_str()));
    LogCapture log;
    EXPECT_EQ(nullptr, Object::find(h, nullptr, "B", 1)) << "the queued show went with the dialog";
    EXPECT_NE(std::string::npos, log.plain.find("Object::_findChild(): Unknown name: B"));
    // A command left behind would refer to a dialog that is gone by the time of the next update.
    EXPECT_EQ(0, h->queuedCommands());
    h->update(0.0f);
    EXPECT_EQ("A", onScreen());
}

TEST_F(HierarchyTest, LoaderThreadsLoadShowAndHideWhileFramesRun)
{
    const char* names[] = {"A", "B", "Over", "Low"};
    // Built before the thread starts and not changed afterwards, so the queued commands can point
    // at these strings until the end of the test.
    std::vector<std::string> paths;
    for (const char* n : names)
        paths.push_back(path(n));
    std::atomic<bool> done(false);
    std::thread loader([&] {
        for (int round = 0; round < 20; ++round)
            for (const std::string& p : paths) {
                h->loadDialog(p.c_str());
                h->showDialog(p.c_str());
                if (p == paths[2])
                    h->hideDialog(p.c_str());  // TOPMOST: never waits
            }
        // 20 loads and 19 unloads leave one reference per path, which the last loop checks; one
        // more unload would take the dialogs off the screen.
        for (const std::string& p : paths)
            for (int round = 0; round < 19; ++round)
                h->unloadDialog(p.c_str());
        done = true;
    });
    // The owning thread applies commands while the loader adds more.
    while (!done)
        h->update(0.0f);
    loader.join();
    // The loader may have queued commands after the last update in the loop, so one more is needed
    // to empty the queue.
    h->update(0.0f);
    EXPECT_EQ("Low A B", onScreen()) << "the last request for the TOPMOST dialog hid it";
    // Called on the owning thread, so it is applied without an update.
    EXPECT_EQ(1, h->showDialog(paths[2].c_str()));
    EXPECT_EQ(0, h->queuedCommands());
    EXPECT_EQ("Low A B Over", onScreen());
    EXPECT_EQ("Over", focusName());
    for (const std::string& p : paths)
        EXPECT_EQ(1, h->cachedReferences(p.c_str())) << p;
}

TEST_F(HierarchyTest, SceneLayersAndTheirMessages)
{
    LogCapture log;
    // A name that is not found gives -1 and a message, with the group in front of the name; with
    // an empty group the prefix and its colon are left out.
    EXPECT_EQ(-1, h->getSceneLayerId("Back", "Menu"));
    EXPECT_NE(std::string::npos, log.plain.find("uiHierarchy::getSceneLayerId(): Could not find Menu:Back in table."));
    log.clear();
    EXPECT_EQ(-1, h->getSceneLayerId("Back", ""));
    EXPECT_NE(std::string::npos, log.plain.find("Could not find Back in table."));

    // A dialog keeps its own layers and passes global ones to the hierarchy.
    const std::string file = dialogFile("Layers",
        "   objSceneLayer Own\n   {\n   }\n   objSceneLayer Shared\n   {\n"
        "      Global = true\n   }\n");
    (void)file;
    uiDialog* d = load("Layers");
    ASSERT_NE(nullptr, d);
    ASSERT_NE(nullptr, Object::find(d, &objSceneLayer::s_type, "Own", 1));
    // The ids are asked for once the dialog is in the root view, from where it can reach the
    // hierarchy.
    show("Layers");
    log.clear();
    EXPECT_NE(-1, d->getSceneLayerId("Own", nullptr));
    EXPECT_NE(-1, d->getSceneLayerId("Shared", nullptr)) << "through the hierarchy";
    EXPECT_NE(-1, h->getSceneLayerId("Shared", nullptr));
    // A layer without Global stays private to its dialog.
    EXPECT_EQ(-1, h->getSceneLayerId("Own", nullptr));
}

TEST_F(HierarchyTest, TheEngineTableMakesAndDrivesTheRealHierarchy)
{
    // Fills the engine's tables, whose functions take a plain Object. The calls below follow the
    // same order as bringUp(): create, attach, size, root file.
    ASSERT_EQ(1, uiHierarchy::s_linkEngine());
    const enPartLink::Hierarchy* table = enPartLink::s_hierarchy();
    const enPartLink::Scene* scene = enPartLink::s_scene();
    ASSERT_NE(nullptr, table);
    ASSERT_NE(nullptr, scene);
    // A second hierarchy beside the fixture's own; it is destroyed through the table and not by
    // TearDown().
    Object* made = table->create();
    ASSERT_NE(nullptr, made);
    EXPECT_TRUE(made->getType()->isA(&uiHierarchy::s_type));
    EXPECT_EQ(1, scene->attachSceneNodes(made, -1));
    EXPECT_NE(-1, made->getSceneNode());
    const float size[2] = {800, 600};
    table->setScreenSize(made, size, 1);
    table->onWindowCreated(made);
    // Reuses the root file written by bringUp(), whose name the fixture keeps for this.
    EXPECT_EQ(1, Object::loadRoot(made, (m_dir + "/" + rootFile).c_str()));
    table->setClient(made, 3);
    EXPECT_EQ(3, table->getClientId(made));
    EXPECT_FLOAT_EQ(800.0f, static_cast<uiHierarchy*>(made)->screenSize()[0]);
    table->destroy(made);
    // The tables are static, so they are unlinked again to keep later tests from finding them.
    enPartLink::s_setHierarchy(nullptr);
    enPartLink::s_setScene(nullptr);
}
