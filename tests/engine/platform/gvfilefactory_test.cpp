/*
 * Checks a cache that hands out integer handles to named assets kept in a fixed number of slots,
 * first through a small counting subclass and then through the document cache of the gvf fixture.
 * Tests take handles with acquire, look behind them with get, give them back with release, and
 * call garbageCollect to clear what is no longer held. Counters on the assets and on the factory
 * tell reuse from reloading and rebuilding. A static switch, installed as the collection query
 * before a test body runs, decides whether collection may happen.
 */
#include "engine/platform/gvfilefactory.h"

#include <string>

#include "engine/common/factory.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

struct Asset {
    int loads = 0;
    int unloads = 0;
};

// The query is a plain function without an object, so its answer has to live in a static. SetUp
// puts it back to 1, which keeps a test that clears it from affecting the next one.
int s_collectionAllowed = 1;
int collectionAllowed()
{
    return s_collectionAllowed;
}

// Counts what the factory asks of its assets; names starting with "bad"
// fail to load.
class AssetFactory : public Factory<Asset, MEM_MAIN> {
public:
    AssetFactory() : Factory<Asset, MEM_MAIN>("AssetFactory") { }
    int created = 0;

protected:
    Asset* create(const char*, FactoryParams*) override
    {
        // Counting here tells a newly built asset from a slot that reuses the one it has.
        ++created;
        return memNew(MEM_MAIN, Asset)();
    }
    int load(Asset* asset, const char* name, FactoryParams*) override
    {
        // The attempt is counted even when the load then fails. "bad-asset" gives 0 (failure) and
        // "ok0" gives 1; the comparison is case-sensitive.
        ++asset->loads;
        return strncmp(name, "bad", 3) != 0;
    }
    void unload(Asset* asset) override { ++asset->unloads; }
};

// The query is set on FactoryBase itself and so outlives a single test unless TearDown clears it.
// TearDown runs before the members are destroyed, so the factory's destructor runs with no query
// installed.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_collectionAllowed = 1;
        FactoryBase::setCollectionQuery(collectionAllowed);
        // The second argument is the number of slots: a fifth asset held at once is refused.
        ASSERT_EQ(1, factory.initialize(7, 4, 0));
    }
    void TearDown() override { FactoryBase::setCollectionQuery(nullptr); }

    AssetFactory factory;
};

}  // namespace

TEST_F(FactoryTest, SharesAnAssetByNameAndCollectsItWhenReleased)
{
    const int a = factory.acquire("Sprites/Ball");
    ASSERT_GE(a, 0);
    EXPECT_EQ(a, factory.acquire("sprites/ball")) << "names compare without case";
    // The second acquire found the same slot and only raised its count, so the asset was loaded
    // once.
    EXPECT_EQ(2, factory.refCount(a));
    EXPECT_EQ(1, factory.get(a)->loads);
    EXPECT_EQ(1, factory.release(a));
    EXPECT_EQ(0, factory.release(a));
    EXPECT_EQ(0, factory.release(a)) << "an unreferenced count stays";
    // A slot with a count of zero is hidden from get even before a collection has cleared it.
    EXPECT_EQ(nullptr, factory.get(a)) << "not held";
    factory.garbageCollect(0);
    const int again = factory.acquire("Sprites/Ball");
    ASSERT_GE(again, 0);
    // A new Asset starts at loads = 0, so 1 proves a new object; the old one loaded again would
    // show 2.
    EXPECT_EQ(1, factory.get(again)->loads) << "a fresh asset after collection";
    EXPECT_EQ(2, factory.created);
    EXPECT_EQ(-1, factory.release(-1));
    EXPECT_EQ(-1, factory.releaseByName("unknown"));

    const std::string longName(300, 'x');
    const int first = factory.acquire(longName.c_str());
    ASSERT_GE(first, 0);
    EXPECT_EQ(first, factory.acquire(longName.c_str())) << "a name longer than a slot holds is still shared";
    // Two acquires made the count 2, so one release by name leaves 1.
    EXPECT_EQ(1, factory.releaseByName(longName.c_str()));
}

TEST_F(FactoryTest, CachePrefixPins)
{
    const int pinned = factory.acquire("cache:Font");
    ASSERT_GE(pinned, 0);
    // The prefix is not part of the stored name, so the plain name finds the same slot.
    EXPECT_EQ(pinned, factory.acquire("Font"));
    // A pinned slot shows -2 instead of a count, and neither acquire nor release moves it.
    EXPECT_EQ(-2, factory.refCount(pinned));
    EXPECT_EQ(-2, factory.release(pinned));
    factory.garbageCollect(0);
    ASSERT_NE(nullptr, factory.get(pinned)) << "collection keeps a pinned asset";
    EXPECT_EQ(1, factory.get(pinned)->loads);
}

TEST_F(FactoryTest, FullFactoryCollectsOnceThenFails)
{
    int handles[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_GE(handles[i] = factory.acquire(("asset" + std::to_string(i)).c_str()), 0);
    {
        LogCapture log;
        // Nothing has been released yet, so the collection that a full table triggers finds no
        // slot to free.
        EXPECT_EQ(-1, factory.acquire("one-too-many"));
        EXPECT_NE(std::string::npos, log.plain.find("Factory[ AssetFactory ]: Out of Factory Nodes (one-too-many)"))
            << log.plain;
    }
    factory.release(handles[2]);
    EXPECT_EQ(handles[2], factory.acquire("one-too-many")) << "the implicit collection frees the released slot";
    const int u1 = factory.acquireUnnamed();
    EXPECT_EQ(-1, u1) << "all four slots are held again";
    factory.release(handles[0]);
    factory.release(handles[1]);
    // Two slots were released, so two unnamed assets fit. They must get different handles, as
    // having no name must not make them share a slot.
    const int a = factory.acquireUnnamed();
    const int b = factory.acquireUnnamed();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(-1, factory.releaseByName("")) << "unnamed slots are never found by name";
}

TEST_F(FactoryTest, FailedLoadGivesTheSlotBack)
{
    // The failed load must not keep its slot, or the last of the four acquires below would find
    // the table full.
    EXPECT_EQ(-1, factory.acquire("bad-asset"));
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(factory.acquire(("ok" + std::to_string(i)).c_str()), 0) << "every slot is free again";
}

TEST_F(FactoryTest, SwitchedOffCollectionKeepsEverything)
{
    const int h = factory.acquire("kept");
    factory.release(h);
    // Flipped after the release, so the slot is a candidate for collection and just the query
    // protects it.
    s_collectionAllowed = 0;
    {
        LogCapture log;
        factory.garbageCollect(0);
        EXPECT_EQ("", log.plain);
        // With 0 the refusal is silent; with 1 it is logged.
        factory.garbageCollect(1);
        EXPECT_NE(std::string::npos, log.plain.find("garbageCollect(): Garbage Collection is disabled on forceAll_"));
    }
    EXPECT_EQ(h, factory.acquire("kept")) << "the slot was not collected";
    EXPECT_EQ(1, factory.get(h)->loads);
}

TEST_F(FactoryTest, ReleaseOnZeroUnloadsAndCollectionLeavesTheSlot)
{
    factory.setReleaseOnZero(1);
    const int h = factory.acquire("music");
    // Fetched while the handle is held, because get gives null after the release. The unload does
    // not destroy the object, so the pointer can still be read afterwards.
    Asset* asset = factory.get(h);
    factory.release(h);
    EXPECT_EQ(1, asset->unloads);
    factory.garbageCollect(0);
    EXPECT_EQ(h, factory.acquire("music")) << "still in the table";
}

TEST_F(FactoryTest, DestructionReportsOutstandingReferences)
{
    // Declared outside the inner block so that it still captures what the destructor of doomed
    // logs.
    LogCapture log;
    {
        AssetFactory doomed;
        ASSERT_EQ(1, doomed.initialize(7, 4, 0));
        doomed.acquire("held");
        doomed.acquire("held");
        // Taken and given back at once, so its count is zero at destruction and it must not be
        // reported.
        doomed.release(doomed.acquire("dropped"));
    }
    EXPECT_NE(std::string::npos, log.plain.find("Node (held) still has 2 outstanding reference(s)."));
    EXPECT_EQ(std::string::npos, log.plain.find("Node (dropped)"));
}

TEST_F(FactoryTest, PrecreatedAssetsSurviveCollection)
{
    AssetFactory pooled;
    // With this flag initialize builds the assets of both slots at once, before anything is
    // acquired.
    ASSERT_EQ(1, pooled.initialize(7, 2, AssetFactory::FLAG_PRECREATE));
    EXPECT_EQ(2, pooled.created);
    const int h = pooled.acquire("a");
    Asset* asset = pooled.get(h);
    pooled.release(h);
    pooled.garbageCollect(0);
    EXPECT_EQ(1, asset->unloads);
    // Both slots are filled with new names, yet created stays at 2, since the collection unloaded
    // the asset without discarding it.
    pooled.acquire("b");
    pooled.acquire("c");
    EXPECT_EQ(2, pooled.created) << "slots keep their assets";
}

// TEST_F uses the fixture's name as the suite name, so the alias lists these tests under their own
// suite.
typedef GvfTest GvFileFactoryTest;

TEST_F(GvFileFactoryTest, DocumentsAreCreatedUnreadAndDroppedWhenUnheld)
{
    const std::string path = writeFile("doc.gvf", "a = 1");
    const int h = m_cache->acquire(path.c_str());
    gvFile* doc = m_cache->get(h);
    ASSERT_NE(nullptr, doc);
    EXPECT_FALSE(doc->isLoaded()) << "acquiring does not read";
    EXPECT_STREQ(path.c_str() + 0, doc->path());
    EXPECT_EQ(gvFileFactory::instance(), m_cache);
    // Pinning works on a slot that is already held: the count of 1 becomes a pin, and the later
    // release cannot undo it.
    const int pinned = m_cache->acquire(("cache:" + path).c_str());
    EXPECT_EQ(h, pinned);
    m_cache->release(h);
    m_cache->garbageCollect(0);
    EXPECT_EQ(doc, m_cache->get(h)) << "pinned";
}

TEST_F(GvFileFactoryTest, EveryDocumentSlotHeldMeansNoMore)
{
    std::vector<int> handles;
    // These files were not written by the test; acquiring still works because it does not read
    // them.
    for (int i = 0; i < gvFileFactory::NODES; ++i)
        handles.push_back(m_cache->acquire(("d" + std::to_string(i) + ".gvf").c_str()));
    EXPECT_EQ(gvFileFactory::NODES - 1, handles.back());
    LogCapture log;
    EXPECT_EQ(-1, m_cache->acquire("extra.gvf"));
    EXPECT_NE(std::string::npos, log.plain.find("Out of Factory Nodes (extra.gvf)"));
    m_cache->release(handles[10]);
    EXPECT_EQ(handles[10], m_cache->acquire("extra.gvf"));
}
