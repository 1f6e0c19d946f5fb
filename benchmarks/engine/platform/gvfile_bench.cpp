// Parse speed of GVF documents in both forms (text of 1 and 10 MB), the same
// content as JSON read by RapidJSON beside them, warm (parsed again and again
// in one process) and cold (the first parse of a process of its own, as every
// parse at the game's start is), and how parse time grows with distinct names.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
#define ZARVO_HAVE_RAPIDJSON 1
#endif

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilefactory.h"

namespace {

// One group of the text form and the same content as a JSON object.
void appendGroup(std::string& text, std::string& json, int g)
{
    const std::string n = std::to_string(g);
    text += "Widget Item" + n + " \"Title " + n + "\" " + n + "\r\n{\r\n";
    text += "   x = " + n + "\r\n   y = -" + n + "\r\n   scale = 0.75\r\n   id = 12345678901i64\r\n";
    text += "   label = T( \"KEY_" + n + "\" )\r\n   colour = [ 0.5, 0.25, 1.0, 1.0 ]\r\n";
    text += "   flags = [ true, false, true ]\r\n   align = LEFT | TOP\r\n   name = \"item\\t" + n + "\"\r\n";
    text += "   Child c" + n + "\r\n   {\r\n      // nested\r\n      v = [ 1, 2, 3, 4 ]\r\n   }\r\n}\r\n";

    json += g ? ",\r\n" : "\r\n";
    json += "\"Item" + n + "\": {\r\n   \"type\": \"Widget\", \"header\": [ \"Title " + n + "\", " + n + " ],\r\n";
    json += "   \"x\": " + n + ",\r\n   \"y\": -" + n + ",\r\n   \"scale\": 0.75,\r\n   \"id\": 12345678901,\r\n";
    json += "   \"label\": { \"T\": \"KEY_" + n + "\" },\r\n   \"colour\": [ 0.5, 0.25, 1.0, 1.0 ],\r\n";
    json += "   \"flags\": [ true, false, true ],\r\n   \"align\": \"LEFT | TOP\",\r\n   \"name\": \"item\\t" + n +
        "\",\r\n";
    json += "   \"c" + n +
        "\": {\r\n      \"type\": \"Child\",\r\n      // nested\r\n      \"v\": [ 1, 2, 3, 4 ]\r\n"
        "   }\r\n}";
}

struct Documents {
    std::string text;
    std::string json;
};

Documents makeDocuments(int groups, size_t minimumBytes)
{
    Documents d;
    d.text = "// generated\r\n";
    d.json = "// generated\r\n{";
    for (int g = 0; g < groups || d.text.size() < minimumBytes; ++g)
        appendGroup(d.text, d.json, g);
    d.json += "\r\n}\r\n";
    return d;
}

// Both parsers free what they built at the end of each iteration. Left to
// its default, the C library hands the top of its heap back to the system
// whenever that frees more than 128 KiB, and the next iteration faults every
// page in again: on a virtual machine that costs more than the parse (the
// peer's 10 MB figure went from 20 to 490 ms when ours did not run before it
// and leave blocks above its heap). Neither figure counts that round trip.
// The memory manager's own trim is switched off too: only our side's blocks
// pass through it, so a trim would be charged to our parse alone.
// MALLOC_TRIM_THRESHOLD_ still wins, to measure it.
void keepFreedHeap()
{
#if defined(__GLIBC__)
    if (!std::getenv("MALLOC_TRIM_THRESHOLD_")) {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        memoryManager()->setSystemTrimInterval(0);
    }
#endif
}

struct Fixture {
    Fixture()
    {
        keepFreedHeap();
        File::initialize(0);
        cache = memNew(MEM_GVF, gvFileFactory)();
        cache->initialize();
        documents = makeDocuments(0, 1024 * 1024);
        large = makeDocuments(0, 10 * 1024 * 1024);
        gvFile doc(nullptr);
        doc.loadBuffer(reinterpret_cast<const unsigned char*>(documents.text.data()), documents.text.size(), 1);
        unsigned char* data = nullptr;
        size_t size = 0;
        doc.saveToMemory(1, &data, &size);
        binary.assign(reinterpret_cast<char*>(data), size);
        memFree(MEM_MAIN, data);
    }
    // Text of the size a run asks for, in megabytes (1 or 10).
    const Documents& sized(int64_t megabytes) const { return megabytes >= 10 ? large : documents; }

    gvFileFactory* cache;
    Documents documents;
    Documents large;
    std::string binary;
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

void parse(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state) {
        gvFile doc(nullptr);
        const int result = doc.loadBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1);
        benchmark::DoNotOptimize(result);
        if (result != 1)
            state.SkipWithError("the document did not parse");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_GvfParseText(benchmark::State& state)
{
    parse(state, fixture().sized(state.range(0)).text);
}

void BM_GvfParseBinary(benchmark::State& state)
{
    parse(state, fixture().binary);
}

// The peer: a DOM parse of the same content, comments allowed, document freed
// each time as ours is.
void BM_GvfPeerRapidJsonParse(benchmark::State& state)
{
#ifdef ZARVO_HAVE_RAPIDJSON
    const std::string& json = fixture().sized(state.range(0)).json;
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseCommentsFlag>(json.data(), json.size());
        if (doc.HasParseError())
            state.SkipWithError("the JSON did not parse");
        benchmark::DoNotOptimize(doc.MemberCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(json.size()));
#else
    state.SkipWithError("rapidjson-dev is not installed");
#endif
}

// Each group brings two names of its own into the process-wide name table.
// One untimed parse first: the table's growth and the first touch of fresh
// memory happen once in a run, and a first iteration long enough to stand
// for the whole measure would count them for one size and not the other.
void BM_GvfParseGroups(benchmark::State& state)
{
    fixture();
    const Documents d = makeDocuments(static_cast<int>(state.range(0)), 0);
    {
        gvFile warm(nullptr);
        if (warm.loadBuffer(reinterpret_cast<const unsigned char*>(d.text.data()), d.text.size(), 1) != 1)
            state.SkipWithError("the document did not parse");
    }
    parse(state, d.text);
}

// A cold parse runs in a process of its own: this program started again with
// COLD_PARSE naming the parser and the size. It builds the same texts the
// fixture does and times one parse with its free, as processor time (page
// faults included), which it prints in nanoseconds, followed by the page
// faults themselves: on a first parse they are most of the cost.
const char* const COLD_PARSE = "ZARVO_BENCH_COLD_PARSE";

double processSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int coldChild(const std::string& what)
{
    keepFreedHeap();
    File::initialize(0);
    gvFileFactory* cache = memNew(MEM_GVF, gvFileFactory)();
    cache->initialize();
    const bool gvf = what.compare(0, 4, "gvf:") == 0;
    const Documents d = makeDocuments(0, static_cast<size_t>(atoi(what.c_str() + what.find(':') + 1)) << 20);
    bool parsed = false;
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const double start = processSeconds();
    if (gvf) {
        gvFile doc(nullptr);
        parsed = doc.loadBuffer(reinterpret_cast<const unsigned char*>(d.text.data()), d.text.size(), 1) == 1;
    } else {
#ifdef ZARVO_HAVE_RAPIDJSON
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseCommentsFlag>(d.json.data(), d.json.size());
        parsed = !doc.HasParseError();
#endif
    }
    const double spent = processSeconds() - start;
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    printf("%.0f %ld\n", spent * 1e9, after.ru_minflt - before.ru_minflt);
    memDelete(MEM_GVF, cache);
    return parsed ? 0 : 1;
}

// → the child's figure in seconds, or a negative number when it failed;
// *faults the page faults it took.
double runCold(const std::string& what, long* faults)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string setting = std::string(COLD_PARSE) + "=" + what;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char*>(setting.c_str()));
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    char* rest = nullptr;
    const double nanoseconds = strtod(text.c_str(), &rest);
    *faults = strtol(rest, nullptr, 10);
    return nanoseconds * 1e-9;
}

void coldParse(benchmark::State& state, const char* parser)
{
    const std::string what = std::string(parser) + ":" + std::to_string(state.range(0));
    long faults = 0;
    for (auto _ : state) {
        long childFaults = 0;
        const double seconds = runCold(what, &childFaults);
        if (seconds < 0) {
            state.SkipWithError("the cold parse failed");
            break;
        }
        state.SetIterationTime(seconds);
        faults += childFaults;
    }
    state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

void BM_GvfParseTextCold(benchmark::State& state)
{
    coldParse(state, "gvf");
}

void BM_GvfPeerRapidJsonParseCold(benchmark::State& state)
{
#ifdef ZARVO_HAVE_RAPIDJSON
    coldParse(state, "json");
#else
    state.SkipWithError("rapidjson-dev is not installed");
#endif
}

}  // namespace

// Each size's text parse next to its peer, so the two figures read side by side.
BENCHMARK(BM_GvfParseText)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfPeerRapidJsonParse)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfParseText)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfPeerRapidJsonParse)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfParseBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfParseGroups)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfParseTextCold)->Arg(1)->Arg(10)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfPeerRapidJsonParseCold)->Arg(1)->Arg(10)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The program's own main: started as a cold parse's process it does that
// alone.
int main(int argc, char** argv)
{
    if (const char* what = getenv(COLD_PARSE))
        return coldChild(what);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
