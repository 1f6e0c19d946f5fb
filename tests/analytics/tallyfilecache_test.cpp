/*
 * Checks the two on-disk caches: TallyFileCache, which keeps each value in an archive file, and
 * TallyImageCache, which stores images through it and evicts the least recently used. An entry is
 * found through its file name, built from the entry name, the key and, for version-specific
 * entries, the version. The image cache's index can itself be archived in the file cache and is
 * taken over when the shared instance is created. Both shared instances outlive a test, so the
 * fixture drops them before and after.
 */
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "analytics/tallyfilecache.h"
#include "analytics/tallyimagecache.h"
#include "analyticsfixture.h"
#include "platform/foundation/keyedarchive.h"

namespace {

bool exists(const std::string& path)
{
    // stat succeeds for folders as well as files, and the tests use it for both.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void writeRaw(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

class TallyCacheTest : public AnalyticsTest {
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
    }
    void TearDown() override
    {
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
        AnalyticsTest::TearDown();
    }
    std::string folder() const { return home() + "/Caches/Tally"; }
};

TEST_F(TallyCacheTest, EntriesAreFoundOnlyWithTheirKeyAndVersion)
{
    TallyFileCache k1v78("K1", "78");
    EXPECT_EQ(k1v78.createFilePath("n", true), folder() + "/tallyCache_n_K1_78.archive");
    EXPECT_EQ(k1v78.createFilePath("n", false), folder() + "/tallyCache_n_K1_.archive");
    ASSERT_EQ(k1v78.save("specific", "x"), folder() + "/tallyCache_x_K1_78.archive");
    ASSERT_TRUE(k1v78.save("shared", "y", false));

    struct Case {
        const char* key;
        const char* version;
        bool specific, shared;
    };
    // The shared entry was saved with the version left out of its file name, so version 79 still
    // finds it. Another key changes both names and finds neither.
    const Case cases[] = {{"K1", "78", true, true}, {"K1", "79", false, true}, {"K2", "78", false, false}};
    for (const Case& c : cases) {
        TallyFileCache cache(c.key, c.version);
        EXPECT_EQ(cache.get("x").has_value(), c.specific) << c.key << " " << c.version;
        EXPECT_EQ(cache.get("y", false).has_value(), c.shared) << c.key << " " << c.version;
    }
    EXPECT_EQ(k1v78.get("x"), pf::Value("specific"));
    EXPECT_FALSE(k1v78.get("never saved").has_value());
}

TEST_F(TallyCacheTest, RemoveAnswersWhetherSomethingWasDeleted)
{
    TallyFileCache cache("K", "78");
    ASSERT_TRUE(cache.save(1, "a"));
    EXPECT_TRUE(cache.remove("a"));
    EXPECT_FALSE(cache.remove("a"));
    EXPECT_FALSE(cache.get("a").has_value());
    ASSERT_TRUE(cache.save(1, "b", false));
    // Deletes the folder with "b" still in it, so the cache need not be emptied first. A second
    // call finds no folder and answers false.
    EXPECT_TRUE(cache.removeCache());
    EXPECT_FALSE(exists(folder()));
    EXPECT_FALSE(cache.removeCache());
    EXPECT_TRUE(cache.save(2, "c"));  // the folder comes back
}

TEST_F(TallyCacheTest, DamagedFilesAndUnsafeNamesReadAsNothing)
{
    TallyFileCache cache("K", "78");
    ASSERT_TRUE(cache.save(pf::Value::Array {1, 2, 3}, "list"));
    const std::string path = cache.createFilePath("list", true);
    const std::vector<uint8_t> good = pf::KeyedArchive::encode(pf::Value::Array {1, 2, 3});
    // In turn: an empty file, bytes that are no archive, a good archive short of its last three
    // bytes, and a good one with a byte too many. The last shows that decoding must use up the
    // whole file.
    const std::string cases[] = {
        "", "garbage", std::string(good.begin(), good.end() - 3), std::string(good.begin(), good.end()) + "x"};
    for (const std::string& bytes : cases) {
        writeRaw(path, bytes);
        EXPECT_FALSE(cache.get("list").has_value()) << bytes.size() << " bytes";
    }

    // Names that would lead out of the folder are refused, not followed.
    ASSERT_EQ(mkdir((folder() + "/tallyCache_x").c_str(), 0755), 0);
    // The name used below would give "tallyCache_x/../../victim_K_.archive", which leads from the
    // cache folder up to this file. The folder made above lets that path resolve; without it the
    // calls would fail merely because a directory is missing.
    const std::string victim = home() + "/Caches/victim_K_.archive";
    ASSERT_TRUE(pf::KeyedArchive::writeFile(victim, "keep"));
    EXPECT_FALSE(cache.get("x/../../victim", false).has_value());
    EXPECT_FALSE(cache.remove("x/../../victim", false));
    EXPECT_FALSE(cache.save(1, "x/../../victim", false));
    // The key goes into the file name too. With entry "x" the path would climb three levels from
    // "tallyCache_x_K" and end at escaped_78.archive in the home folder.
    TallyFileCache slashKey("K/../../../escaped", "78");
    EXPECT_FALSE(slashKey.save(1, "x"));
    EXPECT_FALSE(exists(home() + "/escaped_78.archive"));
    pf::Value kept;
    // Reading the file back shows that neither the refused remove nor the refused save touched it.
    ASSERT_TRUE(pf::KeyedArchive::readFile(victim, kept));
    EXPECT_EQ(kept, pf::Value("keep"));
}

TEST_F(TallyCacheTest, TheFirstInstanceStays)
{
    EXPECT_EQ(TallyFileCache::instance(), nullptr);
    auto first = TallyFileCache::createInstanceWithApiKey("K1", "78");
    auto second = TallyFileCache::createInstanceWithApiKey("K2", "79");
    // Once an instance exists, the key and version of later calls are ignored.
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->apiKey(), "K1");
    EXPECT_EQ(TallyFileCache::instance(), first);
}

TEST_F(TallyCacheTest, ImagesAreEvictedLeastRecentlyUsedFirst)
{
    auto files = TallyFileCache::createInstanceWithApiKey("K", "78");
    auto images = TallyImageCache::createInstanceWithFileCache(files);
    EXPECT_EQ(images->maxImageCached(), 400);
    // Fills the cache exactly to its limit, with "0" the oldest entry and "399" the newest.
    for (int i = 0; i < 400; ++i)
        images->save(pf::Value(pf::Value::Bytes {uint8_t(i)}), std::to_string(i));
    EXPECT_EQ(images->storedIds().size(), 400u);
    EXPECT_EQ(images->get(std::string("0")), pf::Value(pf::Value::Bytes {0}));  // 0 is now the newest

    images->save(pf::Value("again"), std::string("5"));  // stored already: nothing evicted
    EXPECT_EQ(images->storedIds().size(), 400u);
    EXPECT_EQ(images->get(std::string("5")), pf::Value("again"));

    // Entry 401 forces one out. Reading "0" made it recent, so "1" is now the oldest and goes,
    // along with its file.
    images->save(pf::Value("new"), std::string("400"));
    EXPECT_EQ(images->storedIds().size(), 400u);
    EXPECT_FALSE(images->get(std::string("1")).has_value());
    EXPECT_FALSE(exists(files->createFilePath("tallyImage1", false)));
    EXPECT_TRUE(images->get(std::string("0")).has_value());

    // A missing image or a missing id makes save do nothing; were either stored, another entry
    // would be evicted.
    images->save(std::nullopt, std::string("x"));
    images->save(pf::Value(1), std::nullopt);
    EXPECT_EQ(images->storedIds().size(), 400u);
}

TEST_F(TallyCacheTest, ImageFilesDeletedBehindTheCacheAreForgotten)
{
    auto files = TallyFileCache::createInstanceWithApiKey("K", "78");
    auto images = TallyImageCache::createInstanceWithFileCache(files);
    images->save(pf::Value(1), std::string("7"));
    images->save(pf::Value(2), std::string("8"));
    ASSERT_TRUE(files->remove("tallyImage7", false));
    // The failed read is what makes the cache notice: it drops the id from both the stored ids and
    // the usage order, which must keep naming the same entries.
    EXPECT_FALSE(images->get(std::string("7")).has_value());
    EXPECT_EQ(images->storedIds(), std::vector<std::string> {"8"});
    EXPECT_EQ(images->lru(), std::vector<std::string> {"8"});

    // Marking an unknown id as used must not add it to the order, since no stored image would
    // stand behind it.
    images->setAsMostRecentlyUsed(std::string("ghost"));
    EXPECT_FALSE(images->remove(std::string("ghost")));
    EXPECT_EQ(images->lru(), std::vector<std::string> {"8"});
    EXPECT_TRUE(images->remove(std::string("8")));
    EXPECT_TRUE(images->storedIds().empty());
}

TEST_F(TallyCacheTest, AnArchivedImageCacheIsTakenOverUnlessDamaged)
{
    auto files = TallyFileCache::createInstanceWithApiKey("K", "78");
    // Built directly, so it does not become the shared instance, and the creation below has to
    // read the archive.
    TallyImageCache archived(files);
    archived.save(pf::Value(1), std::string("3"));
    archived.setCacheUpdateTimestamp(1234567);
    ASSERT_TRUE(files->save(archived.encode(), TallyImageCache::kArchiveName, false));

    // Same key and version, hence the same files, but a different object. This shows that the
    // restored cache works through the file cache it is handed.
    auto other = std::make_shared<TallyFileCache>("K", "78");
    auto images = TallyImageCache::createInstanceWithFileCache(other);
    EXPECT_EQ(images->fileCache(), other);
    EXPECT_EQ(images->cacheUpdateTimestamp(), 1234567);
    EXPECT_EQ(images->storedIds(), std::vector<std::string> {"3"});
    EXPECT_EQ(images->get(std::string("3")), pf::Value(1));
    // An instance already exists, so the file cache passed here is not adopted.
    EXPECT_EQ(TallyImageCache::createInstanceWithFileCache(files), images);

    // An index entry naming another file would make get and remove reach it.
    pf::Value bad = archived.encode();
    bad["index"]["3"] = "../../victim";
    struct Case {
        const char* what;
        pf::Value archive;
    };
    pf::Value wrongType = archived.encode();
    wrongType["maxImageCached"] = "400";
    const Case cases[] = {{"foreign file name", bad}, {"wrong type", wrongType}, {"not a dictionary", pf::Value(3)}};
    for (const Case& c : cases) {
        ASSERT_TRUE(files->save(c.archive, TallyImageCache::kArchiveName, false));
        // createInstanceWithFileCache would return the existing instance without looking at the
        // new archive, so it has to be recreated for each case. A refused archive must leave an
        // empty cache with timestamp 0, not a partly restored one.
        auto fresh = TallyImageCache::recreateInstanceWithFileCache(files);
        EXPECT_TRUE(fresh->storedIds().empty()) << c.what;
        EXPECT_EQ(fresh->cacheUpdateTimestamp(), 0) << c.what;
    }
}

}  // namespace
