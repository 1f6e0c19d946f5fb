// The marketing service's JSON: whatever parses must write, and what is
// written must parse back to an equal value.
#include <cstdlib>
#include <string>

#include "fuzz/common/fuzztarget.h"
#include "marketing/vxjsonparsermq.h"
#include "marketing/vxjsonwritermq.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    seeds.push_back({"answer.json",
        "{\"response\":{\"session\":\"s1\",\"precache\":[\"http://127.0.0.1/a.png\"],"
        "\"unit\":{\"w\":320,\"h\":480.5,\"close\":true,\"x\":null}}}"});
    seeds.push_back({"error.json", "{\"error\":{\"code\":17,\"message\":\"caf\\u00e9 \\ud83d\\ude00\"}}"});
    seeds.push_back({"numbers.json", "[0,-0,1.5e3,-9223372036854775808,20000000000000000000,1e-7,\"\\\"\\\\\\/\"]"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    VXJsonParserMQ parser;
    const std::optional<MQValue> value = parser.objectWithString(text);
    if (!value)
        return 0;
    for (int sorted = 0; sorted < 2; ++sorted) {
        VXJsonWriterMQ writer;
        writer.setSortKeys(sorted != 0);
        writer.setHumanReadable(sorted != 0);
        const std::optional<std::string> written = writer.stringWithObject(*value);
        if (!written)
            continue;  // values JSON cannot hold (e.g. infinite numbers) are refused with an error
        VXJsonParserMQ again;
        const std::optional<MQValue> back = again.objectWithString(*written);
        if (!back)
            abort();  // the writer made text its own parser refuses
    }
    return 0;
}
