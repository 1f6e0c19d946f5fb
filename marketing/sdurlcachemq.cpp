/*
 * Two-level cache for HTTP responses: the base class holds them in memory, and this code adds a
 * folder with one archived file per URL plus an index of sizes and access times. Storing checks
 * policies and expiration before it queues the disk write on a one-worker queue; lookup tries
 * memory, then disk, and copies a disk hit back into memory. A repeating timer queues either
 * trimming or an index save. Users of the index call index(), which loads it at first use, and
 * then take m_indexMutex. With m_disabled set, requests go straight to the base class.
 */
#include "marketing/sdurlcachemq.h"

#include "platform/crypto/digest.h"
#include "platform/foundation/folders.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/foundation/operationqueue.h"
#include "platform/foundation/runloop.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

static const char* const kInfoFileName = "cacheInfo.plist";
// isCacheKey hard-codes the length of this prefix as 3, so the two change together; entry files
// with another prefix are ignored by loadIndex.
static const char* const kKeyPrefix = "V2_";
static const double kMaintenanceInterval = 5.0;
// The single-precision tenth the heuristic freshness has always used.
static const double kLastModifiedFactor = static_cast<double>(0.1f);

namespace {

std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

SDURLCacheMQ::Clock& cacheClock()
{
    static SDURLCacheMQ::Clock instance;
    return instance;
}

std::string lowered(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Reads HTTP date texts one field at a time; every field is checked.
class DateScanner {
public:
    explicit DateScanner(const std::string& text) : m_text(text) { }

    // Takes the whole run of letters, so "Monday" does not match "Mon", and ignores case. The
    // position moves only on a match, which lets zone() go on after a failed try.
    bool name(const char* const* names, int count, int* index)
    {
        size_t end = m_pos;
        while (end < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[end])))
            ++end;
        const std::string word = lowered(m_text.substr(m_pos, end - m_pos));
        for (int i = 0; i < count; ++i)
            if (word == lowered(names[i])) {
                m_pos = end;
                if (index)
                    *index = i;
                return true;
            }
        return false;
    }
    bool literal(char ch)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != ch)
            return false;
        ++m_pos;
        return true;
    }
    bool blanks()
    {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
        return m_pos > start;
    }
    // Stops at maxDigits and leaves the rest for the next step to reject: with limits 2 and 2,
    // "123" gives 12 and leaves the 3. The value is stored even when too few digits make the
    // result false.
    bool number(int minDigits, int maxDigits, int* value)
    {
        int digits = 0, result = 0;
        while (m_pos < m_text.size() && digits < maxDigits && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            result = result * 10 + (m_text[m_pos++] - '0');
            ++digits;
        }
        *value = result;
        return digits >= minDigits;
    }
    // "GMT", "UTC", "UT", "Z", optionally followed by (or just) +hhmm/+hh:mm.
    bool zone(int* offsetSeconds)
    {
        static const char* const names[] = {"GMT", "UTC", "UT", "Z"};
        *offsetSeconds = 0;
        // A failed name leaves the position alone, so a bare offset such as +0130 is still read.
        const bool named = name(names, 4, nullptr);
        if (atEnd())
            return named;
        const char sign = m_text[m_pos];
        if (sign != '+' && sign != '-')
            return false;
        ++m_pos;
        // Both parts need two digits: +0130 and +01:30 give 3600 + 1800 = 5400 seconds, and a
        // minus sign negates the sum.
        int hours = 0, minutes = 0;
        if (!number(2, 2, &hours))
            return false;
        literal(':');
        if (!number(2, 2, &minutes) || hours > 23 || minutes > 59)
            return false;
        *offsetSeconds = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        return true;
    }
    bool time(int* hour, int* minute, int* second)
    {
        return number(2, 2, hour) && literal(':') && number(2, 2, minute) && literal(':') && number(2, 2, second);
    }
    bool atEnd() const { return m_pos == m_text.size(); }

private:
    // Held by reference, so the text must outlive the scanner.
    const std::string& m_text;
    size_t m_pos = 0;
};

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// month counts from 0, as the index into kMonths gives it. The zone offset is subtracted to reach
// UTC: 12:00 +0100 with an offset of 3600 becomes 11:00.
std::optional<double> makeDate(int year, int month, int day, int hour, int minute, int second, int offset)
{
    // Negative values cannot occur because DateScanner::number reads digits only, so the time
    // fields need just an upper limit.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const time_t seconds = timegm(&fields);
    // timegm rolls impossible days over instead of failing, turning 31 Apr into 1 May; converting
    // back shows the change.
    struct tm check = {};
    gmtime_r(&seconds, &check);
    if (check.tm_mday != day || check.tm_mon != month)
        return std::nullopt;  // 31 Feb and the like
    return static_cast<double>(seconds) - offset;
}

// "EEE, dd MMM yyyy HH:mm:ss z"
std::optional<double> parseRFC1123(const std::string& text)
{
    DateScanner s(text);
    int month, day, year, hour, minute, second, offset;
    if (!s.name(kShortDays, 7, nullptr) || !s.literal(',') || !s.blanks() || !s.number(1, 2, &day) || !s.blanks() ||
        !s.name(kMonths, 12, &month) || !s.blanks() || !s.number(4, 4, &year) || !s.blanks() ||
        !s.time(&hour, &minute, &second) || !s.blanks() || !s.zone(&offset) || !s.atEnd())
        return std::nullopt;
    return makeDate(year, month, day, hour, minute, second, offset);
}

// "EEE MMM d HH:mm:ss yyyy"
std::optional<double> parseAsctime(const std::string& text)
{
    DateScanner s(text);
    int month, day, year, hour, minute, second;
    // blanks() accepts several spaces, which covers a one-digit day padded to two columns. The
    // format names no zone and is taken as UTC.
    if (!s.name(kShortDays, 7, nullptr) || !s.blanks() || !s.name(kMonths, 12, &month) || !s.blanks() ||
        !s.number(1, 2, &day) || !s.blanks() || !s.time(&hour, &minute, &second) || !s.blanks() ||
        !s.number(4, 4, &year) || !s.atEnd())
        return std::nullopt;
    return makeDate(year, month, day, hour, minute, second, 0);
}

// "EEEE, dd-MMM-yy HH:mm:ss z"
std::optional<double> parseRFC850(const std::string& text)
{
    DateScanner s(text);
    int month, day, year, hour, minute, second, offset;
    if (!s.name(kLongDays, 7, nullptr) || !s.literal(',') || !s.blanks() || !s.number(1, 2, &day) || !s.literal('-') ||
        !s.name(kMonths, 12, &month) || !s.literal('-') || !s.number(2, 2, &year) || !s.blanks() ||
        !s.time(&hour, &minute, &second) || !s.blanks() || !s.zone(&offset) || !s.atEnd())
        return std::nullopt;
    // Two-digit years pivot at 70: 69 becomes 2069 and 70 becomes 1970.
    year += year < 70 ? 2000 : 1900;
    return makeDate(year, month, day, hour, minute, second, offset);
}

// NSScanner-like: blanks skipped, optional sign, digits.
bool scanInteger(const std::string& text, size_t& pos, long long* value)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p])))
        return false;
    long long result = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        // Digits past this point are skipped without being added, which keeps the result below
        // 10^13 and rules out overflow while pos still ends after the number.
        if (result < 1000000000000LL)
            result = result * 10 + (text[p] - '0');
        ++p;
    }
    pos = p;
    *value = negative ? -result : result;
    return true;
}

uint64_t fileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

}  // namespace

// ---- SDCachedURLResponseMQ ----

pf::Value SDCachedURLResponseMQ::encode(const pf::CachedURLResponse& cached)
{
    // Headers are stored as an array of name and value pairs, which keeps their order and repeated
    // names; a dictionary would merge the repeats.
    pf::Value::Array headers;
    for (const auto& header : cached.response.headers) {
        pf::Value::Array pair;
        pair.emplace_back(header.first);
        pair.emplace_back(header.second);
        headers.emplace_back(std::move(pair));
    }
    pf::Value::Dictionary response;
    response["URL"] = pf::Value(cached.response.url);
    response["statusCode"] = pf::Value(static_cast<int64_t>(cached.response.statusCode));
    response["headers"] = pf::Value(std::move(headers));
    pf::Value::Dictionary record;
    record["data"] = pf::Value(pf::Value::Bytes(cached.data.begin(), cached.data.end()));
    record["response"] = pf::Value(std::move(response));
    record["userInfo"] = pf::Value(cached.userInfo);
    record["storagePolicy"] = pf::Value(cached.storagePolicy);
    return pf::Value(std::move(record));
}

// Checks the types of what encode wrote before using it and gives nothing on a mismatch, which
// makes cachedResponseForRequest drop the entry. userInfo alone may be missing.
std::optional<pf::CachedURLResponse> SDCachedURLResponseMQ::decode(const pf::Value& record)
{
    const pf::Value* data = record.find("data");
    const pf::Value* response = record.find("response");
    const pf::Value* userInfo = record.find("userInfo");
    const pf::Value* policy = record.find("storagePolicy");
    if (!data || data->type() != pf::Value::Type::Data || !response ||
        response->type() != pf::Value::Type::Dictionary || !policy || !policy->isNumber())
        return std::nullopt;
    const pf::Value* url = response->find("URL");
    const pf::Value* status = response->find("statusCode");
    const pf::Value* headers = response->find("headers");
    if (!url || url->type() != pf::Value::Type::String || !status || !status->isNumber() || !headers ||
        headers->type() != pf::Value::Type::Array)
        return std::nullopt;
    pf::CachedURLResponse cached;
    cached.response.url = url->asString();
    cached.response.statusCode = static_cast<long>(status->asInt());
    for (const pf::Value& pair : headers->asArray()) {
        const pf::Value::Array& fields = pair.asArray();
        if (fields.size() != 2 || fields[0].type() != pf::Value::Type::String ||
            fields[1].type() != pf::Value::Type::String)
            return std::nullopt;
        cached.response.headers.emplace_back(fields[0].asString(), fields[1].asString());
    }
    cached.data.assign(data->asData().begin(), data->asData().end());
    if (userInfo)
        cached.userInfo = userInfo->asDictionary();
    cached.storagePolicy = static_cast<int>(policy->asInt());
    return cached;
}

// ---- class operations ----

std::string SDURLCacheMQ::defaultCachePath()
{
    return pf::Folders::caches() + "SDURLCache";
}

// MD5 yields 16 bytes, each written as two digits (0xAF as "af"), so a key has 3 + 32 = 35
// characters. Pass a canonical URL, as the callers here do, or a fragment would give the same page
// a second key.
std::string SDURLCacheMQ::cacheKeyForURL(const std::string& url)
{
    static const char digits[] = "0123456789abcdef";
    std::string key = std::string(kKeyPrefix);
    for (uint8_t byte : pf::Digest::md5(url)) {
        key += digits[byte >> 4];
        key += digits[byte & 15];
    }
    return key;
}

bool SDURLCacheMQ::isCacheKey(const std::string& name)
{
    // Only lowercase hex may follow the prefix, so an accepted name holds no path separator or
    // dot; loadIndex and removeCachedResponseForCachedKeys rely on that to stay inside the folder.
    if (name.size() != 35 || name.compare(0, 3, kKeyPrefix) != 0)
        return false;
    return std::all_of(
        name.begin() + 3, name.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

pf::URLRequest SDURLCacheMQ::canonicalRequestForRequest(const pf::URLRequest& request)
{
    // The fragment is not sent to the server, so page#a and page#b share one entry.
    const size_t hash = request.url.find('#');
    if (hash == std::string::npos)
        return request;
    pf::URLRequest canonical = request;
    canonical.url = request.url.substr(0, hash);
    return canonical;
}

std::optional<double> SDURLCacheMQ::dateFromHttpDateString(const std::string& text)
{
    if (std::optional<double> date = parseRFC1123(text))
        return date;
    if (std::optional<double> date = parseAsctime(text))
        return date;
    return parseRFC850(text);
}

void SDURLCacheMQ::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(clockMutex());
    cacheClock() = std::move(clock);
}

double SDURLCacheMQ::now()
{
    Clock current;
    {
        // The clock is copied under the lock and called after it is released, so a clock that
        // calls setClock does not deadlock. An empty clock means the system time.
        std::lock_guard<std::mutex> lock(clockMutex());
        current = cacheClock();
    }
    if (current)
        return current();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<double> SDURLCacheMQ::expirationDateFromHeaders(const pf::URLResponse& response, long statusCode)
{
    return expiration(response, statusCode, now(), false);
}

// `reference` stands for "now" where the rules measure from the present;
// freshness checks pass the response date so that the answer stays put.
std::optional<double> SDURLCacheMQ::expiration(
    const pf::URLResponse& response, long statusCode, double reference, bool referenceIsResponseDate)
{
    static const long kExpirable[] = {200, 203, 300, 301, 302, 307, 410};
    if (std::find(std::begin(kExpirable), std::end(kExpirable), statusCode) == std::end(kExpirable))
        return std::nullopt;
    if (response.header("Pragma") == "no-cache")
        return std::nullopt;

    double responseDate = referenceIsResponseDate ? reference : now();
    const std::string dateText = response.header("Date");
    if (!dateText.empty()) {
        // An unparsable date counts as the present.
        if (std::optional<double> date = dateFromHttpDateString(dateText))
            responseDate = *date;
    }

    const std::string cacheControl = lowered(response.header("Cache-Control"));
    if (!cacheControl.empty()) {
        // no-store is tested first and so outweighs a max-age in the same header.
        if (cacheControl.find("no-store") != std::string::npos)
            return std::nullopt;
        const size_t maxAge = cacheControl.find("max-age");
        if (maxAge != std::string::npos) {
            // Steps over the 7 characters of the directive, then blanks and an equals sign. When
            // no number follows, the Expires rules below still get their turn.
            size_t pos = maxAge + 7;
            while (pos < cacheControl.size() && std::isspace(static_cast<unsigned char>(cacheControl[pos])))
                ++pos;
            if (pos < cacheControl.size() && cacheControl[pos] == '=')
                ++pos;
            long long seconds = 0;
            if (scanInteger(cacheControl, pos, &seconds)) {
                if (seconds < 1)
                    return std::nullopt;
                // max-age counts from the response date, not from reference: a Date at 1000 with
                // max-age=60 expires at 1060.
                return responseDate + static_cast<double>(seconds);
            }
        }
    }

    const std::string expires = response.header("Expires");
    if (!expires.empty()) {
        std::optional<double> date = dateFromHttpDateString(expires);
        if (!date)
            return std::nullopt;
        // With a readable Date header only the distance between the server's two dates is used, so
        // a server clock that runs ahead or behind cancels out: Date 1000 and Expires 1300 with
        // reference 5000 give 5300.
        const double delta = *date - responseDate;
        if (delta <= 0)
            return std::nullopt;
        return reference + delta;
    }
    // Temporary redirects are kept only with an explicit lifetime, so neither heuristic below
    // applies to them.
    if (statusCode == 302 || statusCode == 307)
        return std::nullopt;
    const std::string lastModifiedText = response.header("Last-Modified");
    if (!lastModifiedText.empty()) {
        std::optional<double> lastModified = dateFromHttpDateString(lastModifiedText);
        if (!lastModified)
            return std::nullopt;
        const double age = responseDate - *lastModified;
        if (age <= 0)
            return std::nullopt;
        // Heuristic lifetime of about a tenth of the age: a page changed 10000 seconds before the
        // response lasts about 1000 seconds.
        return reference + age * kLastModifiedFactor;
    }
    return responseDate + 3600;
}

// ---- instance ----

SDURLCacheMQ::SDURLCacheMQ(uint64_t memoryCapacity, uint64_t diskCapacity, const std::string& diskPath,
    pf::RunLoop* maintenanceLoop, bool platformKeepsDisk)
    : pf::URLCache(memoryCapacity, diskCapacity),
      m_disabled(platformKeepsDisk),
      m_diskCachePath(platformKeepsDisk ? fs::path(diskPath).filename().string() : diskPath),
      m_maintenanceLoop(maintenanceLoop ? maintenanceLoop : &pf::RunLoop::main())
{
    // No queue exists when the platform keeps the disk, so code that uses m_ioQueue must come
    // after a test of m_disabled or of the pointer itself.
    if (!m_disabled)
        m_ioQueue.reset(new pf::OperationQueue(1));
}

SDURLCacheMQ::~SDURLCacheMQ()
{
    // The timer goes first, since its callback could otherwise queue new work on m_ioQueue while
    // that is being torn down.
    m_timer.reset();
    m_ioQueue.reset();  // joins its worker before the rest goes
}

std::string SDURLCacheMQ::infoPath() const
{
    return (fs::path(m_diskCachePath) / kInfoFileName).string();
}

std::string SDURLCacheMQ::entryPath(const std::string& key) const
{
    return (fs::path(m_diskCachePath) / key).string();
}

void SDURLCacheMQ::createDiskCachePath()
{
    pf::Folders::makePath(m_diskCachePath);
}

// Lock order: the load lock, then the index lock. Callers take the index
// (which may load it) before they lock it.
SDURLCacheMQ::Index& SDURLCacheMQ::index()
{
    if (!m_loaded) {
        // The flag is tested again under the lock because another thread may have finished loading
        // while this one waited.
        std::lock_guard<std::mutex> lock(m_loadMutex);
        if (!m_loaded)
            loadIndex();
    }
    return m_index;
}

// The entry files are the truth: sizes come from the files themselves and
// the stored index only lends its access dates, so a damaged, stale or
// hostile index can neither lose entries, leave files unaccounted nor name
// a file outside the folder.
void SDURLCacheMQ::loadIndex()
{
    std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
    m_index = Index();
    pf::Value stored;
    const bool readable =
        pf::KeyedArchive::readFile(infoPath(), stored) && stored.type() == pf::Value::Type::Dictionary;
    const pf::Value* accesses = readable ? stored.find("accesses") : nullptr;
    const pf::Value* usage = readable ? stored.find("diskUsage") : nullptr;
    std::error_code error;
    // The error_code forms do not throw, so a folder that does not exist yet simply gives an empty
    // index.
    for (fs::directory_iterator it(m_diskCachePath, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isCacheKey(name) || !it->is_regular_file(error))
            continue;
        const uint64_t size = fileSize(it->path().string());
        const pf::Value* access = accesses ? accesses->find(name) : nullptr;
        double date;
        if (access && access->type() == pf::Value::Type::Date) {
            date = access->asDate().seconds;
        } else {
            struct stat info;
            // Without a stored access date the file's modification time stands in, or 0, which
            // puts the entry among the first to be trimmed.
            date = stat(it->path().c_str(), &info) == 0 ? static_cast<double>(info.st_mtime) : 0;
            m_dirty = true;
        }
        m_index.accesses[name] = date;
        m_index.sizes[name] = size;
        m_index.usage += size;
    }
    // A difference between the stored totals and the folder marks the index dirty, so that a later
    // maintenance run rewrites it.
    if (!readable || !usage || !usage->isNumber() || static_cast<uint64_t>(usage->asInt()) != m_index.usage ||
        !accesses || accesses->asDictionary().size() != m_index.accesses.size())
        m_dirty = true;
    // The timer outlives a reload after removeAllCachedResponses, so it is made only once.
    if (!m_timer && m_maintenanceLoop) {
        m_timer.reset(new pf::Timer(
            pf::Timer::schedule(*m_maintenanceLoop, kMaintenanceInterval, true, [this] { periodicMaintenance(); })));
    }
    // Set last, so that a half-filled index is not taken as loaded.
    m_loaded = true;
}

bool SDURLCacheMQ::hasMaintenanceTimer() const
{
    return m_timer && m_timer->isValid();
}

pf::Value SDURLCacheMQ::diskCacheInfo()
{
    Index& current = index();
    std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
    return infoValue(current);
}

// Builds the form that is both returned and saved. loadIndex reads back only diskUsage and
// accesses, by these key names; sizes are measured again from the files.
pf::Value SDURLCacheMQ::infoValue(const Index& current)
{
    pf::Value::Dictionary accesses, sizes;
    for (const auto& entry : current.accesses)
        accesses[entry.first] = pf::Value(pf::Date {entry.second});
    for (const auto& entry : current.sizes)
        sizes[entry.first] = pf::Value(static_cast<int64_t>(entry.second));
    pf::Value::Dictionary info;
    info["diskUsage"] = pf::Value(static_cast<int64_t>(current.usage));
    info["accesses"] = pf::Value(std::move(accesses));
    info["sizes"] = pf::Value(std::move(sizes));
    return pf::Value(std::move(info));
}

void SDURLCacheMQ::saveCacheInfo()
{
    Index& current = index();
    std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
    saveLocked(current);
}

// The caller holds m_indexMutex. The folder is created again here because removeAllCachedResponses
// deletes it.
void SDURLCacheMQ::saveLocked(const Index& current)
{
    createDiskCachePath();
    pf::KeyedArchive::writeFile(infoPath(), infoValue(current));
    m_dirty = false;
}

uint64_t SDURLCacheMQ::currentDiskUsage()
{
    if (m_disabled)
        return pf::URLCache::currentDiskUsage();
    Index& current = index();
    std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
    return current.usage;
}

// Needs a loaded index and m_indexMutex held by the caller. It takes the entry out of the index
// and deletes its file but does not save the index.
void SDURLCacheMQ::forget(const std::string& key)
{
    Index& current = m_index;
    auto size = current.sizes.find(key);
    const uint64_t bytes = size == current.sizes.end() ? 0 : size->second;
    if (size != current.sizes.end())
        current.sizes.erase(size);
    current.accesses.erase(key);
    std::error_code error;
    fs::remove(entryPath(key), error);
    // Clamped so that the unsigned total cannot wrap below 0.
    current.usage -= std::min(bytes, current.usage);
}

void SDURLCacheMQ::removeCachedResponseForCachedKeys(const std::vector<std::string>& keys)
{
    index();
    std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
    for (const std::string& key : keys)
        if (isCacheKey(key))
            forget(key);
}

void SDURLCacheMQ::balanceDiskUsage()
{
    Index& current = index();
    std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
    if (current.usage < diskCapacity())
        return;
    // The oldest entries go until the excess is covered. With capacity 100 and entries of 20, 20
    // and 90 bytes, oldest first, the excess falls from 30 to 10 to 0, so two go and 90 bytes
    // stay.
    uint64_t excess = current.usage - diskCapacity();
    std::vector<std::pair<double, std::string>> byAge;
    for (const auto& entry : current.accesses)
        byAge.emplace_back(entry.second, entry.first);
    std::sort(byAge.begin(), byAge.end());
    std::vector<std::string> doomed;
    for (size_t i = 0; excess >= 1 && i < byAge.size(); ++i) {
        doomed.push_back(byAge[i].second);
        const uint64_t size = current.sizes[byAge[i].second];
        excess -= std::min(size, excess);
    }
    for (const std::string& key : doomed)
        forget(key);
    saveLocked(current);
}

// Runs on the queue's worker. The file is written before the index changes, so a failed write
// leaves the index as it was.
void SDURLCacheMQ::storeToDisk(const pf::CachedURLResponse& response, const pf::URLRequest& request)
{
    const std::string key = cacheKeyForURL(request.url);
    createDiskCachePath();
    const std::string path = entryPath(key);
    if (!pf::KeyedArchive::writeFile(path, SDCachedURLResponseMQ::encode(response)))
        return;
    const uint64_t size = fileSize(path);
    // If this is the first use, loading finds the new file and counts it already; the subtraction
    // below keeps it from being counted twice.
    Index& current = index();
    {
        std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
        // A replaced entry gives its old bytes back first.
        auto old = current.sizes.find(key);
        if (old != current.sizes.end())
            current.usage -= std::min(old->second, current.usage);
        // Replacing 80 bytes with 120 at a usage of 500 gives 420, then 540.
        current.usage += size;
        current.accesses[key] = now();
        current.sizes[key] = size;
        saveLocked(current);
    }
}

void SDURLCacheMQ::storeCachedResponse(const pf::CachedURLResponse& response, const pf::URLRequest& request)
{
    if (m_disabled) {
        pf::URLCache::storeCachedResponse(response, request);
        return;
    }
    const pf::URLRequest canonical = canonicalRequestForRequest(request);
    if (canonical.cachePolicy == pf::URLRequest::CachePolicy::ReloadIgnoringCache)
        return;
    pf::URLCache::storeCachedResponse(response, canonical);

    // Memory already has the response at this point; these tests decide only about the disk.
    const bool policyAllows = response.storagePolicy == pf::CachedURLResponse::kAllowed ||
        (response.storagePolicy == pf::CachedURLResponse::kAllowedInMemoryOnly && m_ignoreMemoryOnlyStoragePolicy);
    if (!policyAllows || response.response.statusCode <= 0 || response.data.size() >= diskCapacity())
        return;
    // A response with an Etag can be revalidated with the server later, so it is kept without an
    // expiration date; others must stay valid longer than m_minCacheInterval.
    if (response.response.header("Etag").empty()) {
        std::optional<double> expires = expirationDateFromHeaders(response.response, response.response.statusCode);
        if (!expires || *expires - now() <= m_minCacheInterval)
            return;
    }
    // The block copies the response and request because the caller's references may be gone when
    // the worker runs.
    m_ioQueue->addBlock([this, response, canonical] { storeToDisk(response, canonical); });
}

// Returns stale entries as well; freshness is a separate question that isFresh answers.
std::optional<pf::CachedURLResponse> SDURLCacheMQ::cachedResponseForRequest(const pf::URLRequest& request)
{
    if (m_disabled)
        return pf::URLCache::cachedResponseForRequest(request);
    const pf::URLRequest canonical = canonicalRequestForRequest(request);
    if (std::optional<pf::CachedURLResponse> memory = pf::URLCache::cachedResponseForRequest(canonical))
        return memory;
    const std::string key = cacheKeyForURL(canonical.url);
    Index& current = index();
    std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
    if (!current.accesses.count(key))
        return std::nullopt;
    pf::Value record;
    std::optional<pf::CachedURLResponse> cached;
    if (pf::KeyedArchive::readFile(entryPath(key), record))
        cached = SDCachedURLResponseMQ::decode(record);
    if (!cached) {
        // A damaged entry only takes room; drop it.
        forget(key);
        m_dirty = true;
        return std::nullopt;
    }
    // A recent access moves the entry towards the end of the trimming order. Only the dirty flag
    // is set, leaving the save to the timer instead of writing on each read.
    current.accesses[key] = now();
    m_dirty = true;
    // Calls the base class directly, so the entry goes into memory without being written to disk
    // again.
    pf::URLCache::storeCachedResponse(*cached, canonical);
    return cached;
}

bool SDURLCacheMQ::isFresh(const pf::CachedURLResponse& cached) const
{
    const std::optional<double> date = dateFromHttpDateString(cached.response.header("Date"));
    if (!date)
        return false;
    // Date 1000 and Expires 1300 give 1300 at each check, so the entry is fresh until now()
    // reaches that.
    const std::optional<double> expires = expiration(cached.response, cached.response.statusCode, *date, true);
    return expires && *expires > now();
}

void SDURLCacheMQ::removeCachedResponseForRequest(const pf::URLRequest& request)
{
    if (m_disabled) {
        pf::URLCache::removeCachedResponseForRequest(request);
        return;
    }
    const pf::URLRequest canonical = canonicalRequestForRequest(request);
    // Both layers have to be cleared; a copy left on disk would be put back into memory by the
    // next lookup.
    pf::URLCache::removeCachedResponseForRequest(canonical);
    removeCachedResponseForCachedKeys({cacheKeyForURL(canonical.url)});
    saveCacheInfo();
}

void SDURLCacheMQ::removeAllCachedResponses()
{
    pf::URLCache::removeAllCachedResponses();
    if (m_disabled)
        return;
    std::error_code error;
    fs::remove_all(m_diskCachePath, error);
    // Same order as index() followed by loadIndex. Clearing m_loaded makes the next index() scan
    // the folder afresh.
    std::lock_guard<std::mutex> lock(m_loadMutex);
    std::lock_guard<std::recursive_mutex> indexLock(m_indexMutex);
    m_index = Index();
    m_loaded = false;
    m_dirty = false;
}

bool SDURLCacheMQ::isCached(const std::string& url)
{
    pf::URLRequest request;
    request.url = url;
    const pf::URLRequest canonical = canonicalRequestForRequest(request);
    if (pf::URLCache::cachedResponseForRequest(canonical))
        return true;
    if (m_disabled)
        return false;
    std::error_code error;
    return fs::exists(entryPath(cacheKeyForURL(canonical.url)), error);
}

void SDURLCacheMQ::queueMaintenance(void (SDURLCacheMQ::*step)())
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    m_maintenanceOperation = m_ioQueue->addBlock([this, step] { (this->*step)(); });
}

void SDURLCacheMQ::periodicMaintenance()
{
    if (m_disabled)
        return;
    {
        std::lock_guard<std::mutex> lock(m_operationMutex);
        // The step queued by the previous run is cancelled, since the state is judged again below.
        if (m_maintenanceOperation)
            m_maintenanceOperation->cancel();
        m_maintenanceOperation.reset();
    }
    bool over, dirty;
    {
        // The timer does not load the index; with none loaded there is nothing to maintain.
        if (!m_loaded)
            return;
        std::lock_guard<std::recursive_mutex> lock(m_indexMutex);
        over = m_index.usage > diskCapacity();
        dirty = m_dirty;
    }
    // Trimming comes first because balanceDiskUsage also saves the index once it has removed
    // entries.
    if (over)
        queueMaintenance(&SDURLCacheMQ::balanceDiskUsage);
    else if (dirty)
        queueMaintenance(&SDURLCacheMQ::saveCacheInfo);
}

void SDURLCacheMQ::waitForDiskOperations()
{
    if (m_ioQueue)
        m_ioQueue->waitUntilAllOperationsAreFinished();
}
