// The analytics client's session files: a keyed archive read back into a
// session, whose report record is then built; a session that reads must
// also write and read again.
#include <cstdlib>

#include "analytics/tallysession.h"
#include "fuzz/common/fuzztarget.h"
#include "platform/foundation/keyedarchive.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    TallySession fresh("KEY", "2.0.7");
    TallySession busy("KEY", "2.0.7");
    busy.recordEvent("Level won", TallySession::Parameters {{"level", "1-1"}, {"score", "1200"}});
    busy.recordEvent("Timed", std::nullopt, true);
    busy.pauseSession();
    busy.resumeSession();
    busy.recordErrorString("E1", "message", "text");
    busy.setUserID("player");
    busy.setAge(31);
    busy.setGender("f");
    busy.setLatitude(48.1, 11.5, 10.0f, 5.0f);
    for (const TallySession* s : {&fresh, &busy}) {
        const std::vector<uint8_t> bytes = pf::KeyedArchive::encode(s->encode());
        seeds.push_back({s == &fresh ? "fresh.session" : "busy.session", std::string(bytes.begin(), bytes.end())});
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pf::Value value;
    if (!pf::KeyedArchive::decode(std::vector<uint8_t>(data, data + size), value))
        return 0;
    std::shared_ptr<TallySession> session = TallySession::decode(value);
    if (!session)
        return 0;
    session->data();
    pf::Value back;
    if (!pf::KeyedArchive::decode(pf::KeyedArchive::encode(session->encode()), back) || !TallySession::decode(back))
        abort();  // a session the client wrote and then could not read would be lost
    return 0;
}
