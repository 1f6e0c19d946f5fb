// What the marketing client takes from its server and keeps on disk, chosen
// by the first byte: a content request's answer (the unit, its rewards and
// purchases), a page's "mq://" link, the URL disk cache (its index and an
// entry), the device-identifier record in its shared slot and the user
// defaults, and the stored precache list. Handlers that would open a
// connection are replaced, so nothing leaves the process; the documents
// folder is a scratch folder of the fuzzer's own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/common/fuzztarget.h"
#include "marketing/mqarchivevalue.h"
#include "marketing/mqcontent.h"
#include "marketing/mqcontentview.h"
#include "marketing/mqpublishercontentrequest.h"
#include "marketing/openudidmq.h"
#include "marketing/sdurlcachemq.h"
#include "marketing/vxjsonparsermq.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/foundation/sharedstore.h"
#include "platform/foundation/userdefaults.h"

namespace fs = std::filesystem;

namespace {

enum Kind { CONTENT, LINK, URL_CACHE, DEVICE_ID, PRECACHE, KINDS };

const char* const CACHED_URL = "http://127.0.0.1:9/unit.html";

const std::string& home()
{
    static const std::string dir = [] {
        const fs::path made = fs::temp_directory_path() / ("zarvo-fuzz-marketing-" + std::to_string(getpid()));
        fs::create_directories(made);
        setenv("ZARVO2_HOME", made.c_str(), 1);
        atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("zarvo-fuzz-marketing-" + std::to_string(getpid())), ec);
        });
        return made.string();
    }();
    return dir;
}

std::string seed(Kind kind, const std::string& bytes)
{
    return std::string(1, static_cast<char>(kind)) + bytes;
}

std::string archived(const pf::Value& value)
{
    const std::vector<uint8_t> bytes = pf::KeyedArchive::encode(value);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void content(const std::string& text)
{
    VXJsonParserMQ parser;
    const std::optional<MQValue> answer = parser.objectWithString(text);
    if (!answer)
        return;
    if (std::shared_ptr<MQContent> unit = MQContent::contentWithDictionary(*answer))
        (void)unit->context();
    static std::shared_ptr<MQPublisherContentRequest> request =
        MQPublisherContentRequest::requestForApp("tok", "sec", "placement", nullptr);
    for (const char* list : {"rewards", "purchases"}) {
        const MQValue* entries = answer->find(list);
        if (!entries)
            continue;
        for (const MQValue& entry : entries->items()) {
            request->isValidReward(entry);
            request->isValidPurchase(entry);
        }
    }
}

// The page's dispatches reach recorders instead of the loaders.
void link(const std::string& url)
{
    static std::shared_ptr<MQContentView> view = [] {
        std::shared_ptr<MQContentView> made = MQContentView::create();
        static int target = 0;
        for (const char* dispatch :
            {"mq://dismiss", "mq://launch", "mq://loadContext", "mq://subcontent", "mq://reward", "mq://purchase"})
            made->redirectRequest(dispatch, &target,
                [](const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView&) {
                    if (context)
                        (void)context->count();
                    if (callback)
                        (void)callback->size();
                });
        return made;
    }();
    view->shouldStartLoad(url);
}

void urlCache(const std::string& bytes)
{
    const fs::path dir = fs::path(home()) / "urlcache";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    writeFile(dir / "cacheInfo.plist", bytes);
    writeFile(dir / SDURLCacheMQ::cacheKeyForURL(CACHED_URL), bytes);
    SDURLCacheMQ cache(1 << 16, 1 << 20, dir.string());
    cache.currentDiskUsage();
    pf::URLRequest request;
    request.url = CACHED_URL;
    if (std::optional<pf::CachedURLResponse> cached = cache.cachedResponseForRequest(request))
        cache.isFresh(*cached);
    cache.diskCacheInfo();
    cache.balanceDiskUsage();
    cache.waitForDiskOperations();
}

void deviceId(const std::string& bytes)
{
    pf::SharedStore::resetAll();
    const pf::SharedStore::Bytes record(bytes.begin(), bytes.end());
    pf::SharedStore::open(std::string(OpenUDIDMQ::kSlotPrefix) + "0")->setData(OpenUDIDMQ::kSlotType, record);
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    pf::Value local;
    if (pf::KeyedArchive::decode(record, local))
        defaults.setObject("OpenUDID", local);
    else
        defaults.removeObject("OpenUDID");
    OpenUDIDMQ::resetCache();
    MQError error;
    OpenUDIDMQ::valueWithError(&error);
}

void precache(const std::string& bytes)
{
    pf::Value stored;
    if (!pf::KeyedArchive::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), stored))
        return;
    const pf::Value* list = stored.find("precache");
    if (!list)
        return;
    if (std::optional<MQValue> urls = MQValueFromArchiveValue(*list))
        for (const MQValue& item : urls->items())
            if (item.isString())
                (void)item.text().size();
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    home();
    seeds.push_back({"content",
        seed(CONTENT,
            "{\"url\":\"http://127.0.0.1:9/u\",\"context\":{\"a\":1},"
            "\"closeButtonDelay\":2,\"rewards\":[{\"reward\":\"coins\",\"quantity\":"
            "\"5\",\"receipt\":\"r\",\"signature\":\"00\"}],\"purchases\":[{"
            "\"product\":\"p\",\"name\":\"n\",\"quantity\":1}]}")});
    seeds.push_back({"dismiss", seed(LINK, "mq://dismiss?context=%7B%22ping%22%3A%22x%22%7D&callback=cb1")});
    seeds.push_back({"launch", seed(LINK, "mq://launch?context={\"url\":\"http://127.0.0.1:9/\"}&callback=c#f")});
    seeds.push_back({"page", seed(LINK, "http://127.0.0.1:9/page?x=1")});

    pf::Value::Dictionary sizes {{SDURLCacheMQ::cacheKeyForURL(CACHED_URL), pf::Value(int64_t(12))}};
    pf::Value::Dictionary accesses {{SDURLCacheMQ::cacheKeyForURL(CACHED_URL), pf::Value(1.5e9)}};
    seeds.push_back({"cacheinfo",
        seed(URL_CACHE,
            archived(pf::Value(pf::Value::Dictionary {{"diskUsage", pf::Value(int64_t(12))},
                {"accesses", pf::Value(std::move(accesses))}, {"sizes", pf::Value(std::move(sizes))}})))});
    pf::CachedURLResponse response;
    response.data = "<p>";
    response.response.url = CACHED_URL;
    response.response.statusCode = 200;
    response.response.headers = {{"Cache-Control", "max-age=600"}, {"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}};
    seeds.push_back({"cacheentry", seed(URL_CACHE, archived(SDCachedURLResponseMQ::encode(response)))});

    pf::Value::Dictionary record {{"OpenUDID", pf::Value(std::string(40, 'a'))},
        {"OpenUDID_appUID", pf::Value(std::string("app"))}, {"OpenUDID_createdTS", pf::Value(pf::Date {1.5e9})},
        {"OpenUDID_slot", pf::Value(std::string(OpenUDIDMQ::kSlotPrefix) + "0")}};
    seeds.push_back({"udid", seed(DEVICE_ID, archived(pf::Value(record)))});
    record["OpenUDID_optOutTS"] = pf::Value(pf::Date {1.6e9});
    seeds.push_back({"udid_optout", seed(DEVICE_ID, archived(pf::Value(record)))});

    seeds.push_back({"precache",
        seed(PRECACHE,
            archived(
                pf::Value(pf::Value::Dictionary {{"precache",
                                                     pf::Value(pf::Value::Array {pf::Value("http://127.0.0.1:9/a.png"),
                                                         pf::Value("http://127.0.0.1:9/b.js")})},
                    {"session", pf::Value("s1")}})))});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    home();
    if (size < 1)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % KINDS) {
    case CONTENT: content(rest); break;
    case LINK: link(rest); break;
    case URL_CACHE: urlCache(rest); break;
    case DEVICE_ID: deviceId(rest); break;
    default: precache(rest); break;
    }
    return 0;
}
