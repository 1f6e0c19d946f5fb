/*
 * Checks that pf::UserDefaults and pf::SharedStore keep changes in memory and put them on disk
 * only when asked. Both keep process-wide state and write below the temporary home folder. The
 * tests look at the disk by building a second UserDefaults on the same path, or by calling
 * resetAll to drop the stores in memory and then looking them up again.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/foundation/sharedstore.h"
#include "platform/foundation/userdefaults.h"
#include "temphome.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class UserDefaultsTest : public TempHome {
protected:
    void TearDown() override
    {
        // The standard object belongs to the process and points into this test's folder, so it is
        // dropped before the base class deletes that folder.
        pf::UserDefaults::resetStandard();
        TempHome::TearDown();
    }
};

TEST_F(UserDefaultsTest, ChangesReachTheFileOnlyWhenSynchronized)
{
    pf::UserDefaults& d = pf::UserDefaults::standard();
    EXPECT_EQ(d.path(), home() + "/defaults.archive");
    d.setObject("MarqueeGID", "abc");
    d.setObject("count", 3);
    EXPECT_EQ(d.stringForKey("MarqueeGID"), "abc");
    EXPECT_EQ(d.stringForKey("count"), "");  // not a text
    EXPECT_FALSE(d.object("missing").has_value());

    // A fresh object on the same path sees only what is in the file, so the value set above is
    // still missing here.
    EXPECT_FALSE(pf::UserDefaults(d.path()).object("MarqueeGID").has_value());
    ASSERT_TRUE(d.synchronize());
    pf::UserDefaults reread(d.path());
    EXPECT_EQ(reread.stringForKey("MarqueeGID"), "abc");
    EXPECT_EQ(reread.object("count")->asInt(), 3);

    d.removeObject("MarqueeGID");
    d.synchronize();
    EXPECT_FALSE(pf::UserDefaults(d.path()).object("MarqueeGID").has_value());
}

TEST_F(UserDefaultsTest, ADamagedFileReadsAsEmpty)
{
    const std::string path = home() + "/defaults.archive";
    FILE* f = fopen(path.c_str(), "wb");
    // The first four bytes are the archive's real magic, so the file is refused for what follows
    // them.
    fputs("ZKAR garbage", f);
    fclose(f);
    EXPECT_FALSE(pf::UserDefaults(path).object("anything").has_value());
}

class SharedStoreTest : public TempHome {
protected:
    void TearDown() override
    {
        // Stores are shared through a process-wide table, so they are cleared before the folder
        // goes and the next test starts with none.
        pf::SharedStore::resetAll();
        TempHome::TearDown();
    }
};

TEST_F(SharedStoreTest, OpenMakesAStoreThatFindAnswersAfterwards)
{
    // find never creates a store; a name that was not opened gives null.
    EXPECT_EQ(pf::SharedStore::find("org.example.session"), nullptr);
    auto store = pf::SharedStore::open("org.example.session");
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->text().has_value());
    store->setText("s-1");
    EXPECT_EQ(pf::SharedStore::find("org.example.session"), store);
    EXPECT_EQ(pf::SharedStore::open("org.example.session")->text(), "s-1");
}

TEST_F(SharedStoreTest, OnlyPersistentStoresOutliveTheProcess)
{
    auto kept = pf::SharedStore::open("slot/0");  // a name that is no safe file name
    kept->setPersistent(true);
    kept->setData("org.example.record", {1, 2, 3});
    pf::SharedStore::open("scratch")->setText("gone");

    pf::SharedStore::resetAll();  // as a new process sees it
    EXPECT_EQ(pf::SharedStore::find("scratch"), nullptr);
    // This lookup has to come from the file, since resetAll emptied the memory. The persistent
    // flag and the type name of the data return with it.
    auto back = pf::SharedStore::find("slot/0");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->persistent());
    EXPECT_EQ(back->data("org.example.record"), (pf::SharedStore::Bytes {1, 2, 3}));
    EXPECT_FALSE(back->data("other.type").has_value());

    pf::SharedStore::remove("slot/0");
    // Without this second reset a leftover file could go unnoticed; with it, find would load the
    // store again if remove had missed the file.
    pf::SharedStore::resetAll();
    EXPECT_EQ(pf::SharedStore::find("slot/0"), nullptr);
}

TEST_F(SharedStoreTest, SettingAnItemReplacesTheOthers)
{
    auto store = pf::SharedStore::open("s");
    store->setText("hello");
    store->setData("org.example.record", {9});
    // A store holds one item at a time, so setting data drops the text.
    EXPECT_FALSE(store->text().has_value());
    EXPECT_TRUE(store->data("org.example.record").has_value());
}

TEST_F(SharedStoreTest, StoresLiveInTheDocumentsFolder)
{
    auto store = pf::SharedStore::open("a b");
    store->setPersistent(true);
    // The space is written as %20 in the file name. Switching persistence on creates the file at
    // once, even for an empty store, and switching it off deletes it at once.
    EXPECT_TRUE(exists(home() + "/shared/a%20b.store"));
    store->setPersistent(false);
    EXPECT_FALSE(exists(home() + "/shared/a%20b.store"));
}

}  // namespace
