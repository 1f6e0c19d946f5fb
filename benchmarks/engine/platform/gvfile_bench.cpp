// Parse speed of GVF documents in both forms, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilefactory.h"

namespace {

// About 1 MB of text: groups of mixed values, arrays, texts and comments.
std::string makeDocument()
{
    std::string text = "// generated\r\n";
    for (int g = 0; text.size() < 1024 * 1024; ++g) {
        const std::string n = std::to_string(g);
        text += "Widget Item" + n + " \"Title " + n + "\" " + n + "\r\n{\r\n";
        text += "   x = " + n + "\r\n   y = -" + n + "\r\n   scale = 0.75\r\n   id = 12345678901i64\r\n";
        text += "   label = T( \"KEY_" + n + "\" )\r\n   colour = [ 0.5, 0.25, 1.0, 1.0 ]\r\n";
        text += "   flags = [ true, false, true ]\r\n   align = LEFT | TOP\r\n   name = \"item\\t" + n + "\"\r\n";
        text += "   Child c" + n + "\r\n   {\r\n      // nested\r\n      v = [ 1, 2, 3, 4 ]\r\n   }\r\n}\r\n";
    }
    return text;
}

struct Fixture {
    Fixture()
    {
        File::initialize(0);
        cache = memNew(MEM_GVF, gvFileFactory)();
        cache->initialize();
        text = makeDocument();
        gvFile doc(nullptr);
        doc.loadBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1);
        unsigned char* data = nullptr;
        size_t size = 0;
        doc.saveToMemory(1, &data, &size);
        binary.assign(reinterpret_cast<char*>(data), size);
        memFree(MEM_MAIN, data);
    }
    gvFileFactory* cache;
    std::string text;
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
    parse(state, fixture().text);
}

void BM_GvfParseBinary(benchmark::State& state)
{
    parse(state, fixture().binary);
}

}  // namespace

BENCHMARK(BM_GvfParseText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GvfParseBinary)->Unit(benchmark::kMillisecond);
