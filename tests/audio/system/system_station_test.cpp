// Network streams from stations that stall, keep quiet, send headers without
// end or hang up: every call on the caller's thread comes back at once, and
// each case ends in its open state or error. A call should take under 20 ms
// (the test output mixes from the update, so that also keeps the mixer
// within its period, a block of 43 ms); a blocking open may wait for its
// station, but no longer than the read time-out. On a machine loaded beyond
// its cores a sanitised call is now and then held up by the scheduler, so a
// case prints its calls over 20 ms and fails on one over 250 ms: a call
// waiting on its station would wait out a stall of seconds or a time-out of
// 300 ms.

#include <cstdio>

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_file.h"
#include "audio/platform/aud_os_net.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "station_fixture.h"
#include "system_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

using namespace AUD;
using namespace station;
using Clock = std::chrono::steady_clock;

const double CALL_BOUND_MS = 20.0;
const double CALL_LIMIT_MS = 250.0;
int s_readTimeoutMs = 5000;  // the library's default

struct Mode {
    bool nonBlocking;
    bool streamThread;  // else the streams are refilled by the update
    const char* name;
};

const Mode MODES[] = {{false, false, "blocking, refilled by the update"},
    {true, false, "non-blocking, refilled by the update"}, {false, true, "blocking, stream thread"},
    {true, true, "non-blocking, stream thread"}};

// Times every call made on the caller's thread against its bounds.
struct Caller {
    int calls = 0;
    std::string slow;  // the calls over CALL_BOUND_MS
    int slowCount = 0;
    std::string overLimit;  // the calls over their limit
    template <class Call> AUD_RESULT operator()(const char* name, Call call, double limitMs = CALL_LIMIT_MS)
    {
        const Clock::time_point start = Clock::now();
        const AUD_RESULT result = call();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const std::string took = std::string(name) + " " + std::to_string(ms) + " ms; ";
        calls++;
        if (ms >= limitMs)
            overLimit += took;
        else if (ms >= CALL_BOUND_MS && limitMs == CALL_LIMIT_MS) {
            slowCount++;
            slow += took;
        }
        return result;
    }
};

// The read time-out for one test, back to the default after it.
struct ReadTimeout {
    explicit ReadTimeout(int ms)
    {
        AUD_OS_Net_SetReadTimeout(ms);
        s_readTimeoutMs = ms;
    }
    ~ReadTimeout()
    {
        AUD_OS_Net_SetReadTimeout(0);
        s_readTimeoutMs = 5000;
    }
};

double rms(const std::vector<short>& frames, double from, double to)
{
    const size_t a = static_cast<size_t>(from * TestRecorder::RATE) * 2;
    const size_t b = std::min(frames.size(), static_cast<size_t>(to * TestRecorder::RATE) * 2);
    double sum = 0.0;
    for (size_t i = a; i < b; i++)
        sum += static_cast<double>(frames[i]) * frames[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

class StationTest : public ::testing::Test {
protected:
    System handle;
    TestRecorder recorder;
    Caller caller;
    SoundI* stream = nullptr;
    Channel channel;

    bool started = false;

    void TearDown() override { finish(); }
    // Releases the stream and the system, checks the slowest call, and
    // leaves the fixture ready for the next case.
    void finish()
    {
        if (!started)
            return;
        if (stream) {
            EXPECT_EQ(caller("release", [&] { return stream->release(); }), AUD_OK);
        }
        EXPECT_EQ(caller("system release", [&] { return handle.release(); }), AUD_OK);
        EXPECT_EQ(caller.overLimit, "") << "calls on the caller's thread over their limit";
        // How many calls passed 20 ms depends on the machine's load, so it is
        // shown, not held to: the time figures belong to the benchmarks.
        if (caller.slowCount > 0)
            std::printf("%d of %d calls over 20 ms: %s\n", caller.slowCount, caller.calls, caller.slow.c_str());
        started = false;
        stalled = false;
        stream = nullptr;
        caller = Caller();
        recorder.frames.clear();
    }
    void start(const Mode& mode)
    {
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        started = true;
        recorder.init(handle, mode.streamThread ? 0 : AUD_INIT_STREAM_FROM_UPDATE);
    }
    int openState(AUD_RESULT* result = nullptr, bool* starving = nullptr)
    {
        int state = -1;
        const AUD_RESULT r =
            caller("getOpenState", [&] { return stream->getOpenState(&state, nullptr, starving, nullptr); });
        if (result)
            *result = r;
        return state;
    }
    // Opens the URL as the mode says; a non-blocking open is waited for
    // until it settles. The result is the open's.
    AUD_RESULT open(const std::string& url, const Mode& mode)
    {
        const unsigned int bits = SOUND_LOOP_OFF | (mode.nonBlocking ? SOUND_NONBLOCKING : 0u);
        const double bound = mode.nonBlocking ? CALL_LIMIT_MS : s_readTimeoutMs + CALL_LIMIT_MS;
        const AUD_RESULT created = caller(
            "createStream", [&] { return handle.createStream(url.c_str(), bits, nullptr, &stream); }, bound);
        if (created != AUD_OK || !mode.nonBlocking)
            return created;
        AUD_RESULT result = AUD_OK;
        for (int i = 0; i < 2000; i++) {
            const int state = openState(&result);
            if (state == AUD_OPENSTATE_READY)
                return AUD_OK;
            if (state == AUD_OPENSTATE_ERROR)
                return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return AUD_ERR_NOTREADY;
    }
    // Whether the station's file thread has a fill in flight: the data it
    // fetches for a mix that runs far faster than real time.
    bool fetching()
    {
        File* file = stream && stream->mCodec ? codecFile(stream->mCodec) : nullptr;
        return file && (file->getFlags() & File::FLAG_FILLREQUESTED);
    }
    // One update (a block of 43 ms). Refilled by the update, the stream
    // reads what the file thread has fetched: the update waits for the fill
    // in flight, so that the mix never outruns a station that keeps sending,
    // and waits `patienceMs` once for a station that stalls, then no more in
    // the case. A stream thread refills on its own period of 10 ms: the mix
    // gives it that period a block.
    void update(const Mode& mode, int patienceMs = 100)
    {
        for (int i = 0; !mode.streamThread && !stalled && fetching(); i++) {
            if (i >= patienceMs)
                stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(caller("update", [&] { return handle.update(); }), AUD_OK);
        if (mode.streamThread)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool stalled = false;
};

// The hang-ups in a suite of their own, so two cores share the waits.
class StationEndTest : public StationTest { };

std::string answerHead(const std::string& body, size_t bytes)
{
    return "HTTP/1.1 200 OK\r\nServer: test\r\n\r\n" + body.substr(0, bytes);
}

}  // namespace

TEST_F(StationTest, AStationThatStallsStarvesTheStreamWhileTheCallerGoesOn)
{
    const ReadTimeout longerThanTheTest(20000);
    for (const Format& format : formats())
        for (const Mode& mode : MODES) {
            SCOPED_TRACE(std::string(format.name) + ", " + mode.name);
            const std::string body = toneFile(format.name);
            ASSERT_FALSE(body.empty()) << "sox and lame made the files";
            // Half the tone, then nothing for longer than the test runs.
            TroubledStation server(STALLS, answerHead(body, body.size() / 2));
            start(mode);
            ASSERT_EQ(open(server.url(format.path), mode), AUD_OK);
            ASSERT_EQ(caller("playSound", [&] { return handle.playSound(-1, stream, false, &channel); }), AUD_OK);
            // Starving comes and goes while the mix outruns the station;
            // once the served half is used up it stays.
            bool starving = false;
            int state = -1;
            double starvingSince = -1.0;
            while ((starvingSince < 0.0 || recorder.seconds() - starvingSince < 1.0) && recorder.seconds() < 30.0) {
                update(mode);
                state = openState(nullptr, &starving);
                starvingSince = !starving ? -1.0 : starvingSince < 0.0 ? recorder.seconds() : starvingSince;
            }
            EXPECT_TRUE(starving) << "the stream says it waits for its station";
            EXPECT_EQ(state, AUD_OPENSTATE_PLAYING);
            if (!mode.streamThread) {
                // Then the stream plays silence, not old data.
                const double end = recorder.seconds();
                EXPECT_GT(rms(recorder.frames, 0.2, 0.6), 1000.0) << "the served half plays";
                EXPECT_LT(rms(recorder.frames, end - 0.5, end), 1.0) << "a starving stream is silent";
            }
            EXPECT_EQ(caller("stop", [&] { return channel.stop(); }), AUD_OK);
            finish();
        }
}

TEST_F(StationTest, AStallLongerThanTheReadTimeOutEndsInTheTimeOutError)
{
    const ReadTimeout shortOne(300);
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        const std::string body = toneFile(format.name);
        TroubledStation server(STALLS, answerHead(body, body.size() / 2));
        start(MODES[0]);
        ASSERT_EQ(open(server.url(format.path), MODES[0]), AUD_OK);
        ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
        AUD_RESULT result = AUD_OK;
        int state = -1;
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
        // Each update waits for the fill in flight, which the time-out ends.
        while (state != AUD_OPENSTATE_ERROR && Clock::now() < giveUp) {
            update(MODES[0], 20000);
            state = openState(&result);
        }
        EXPECT_EQ(state, AUD_OPENSTATE_ERROR);
        EXPECT_EQ(result, AUD_ERR_HTTP_TIMEOUT);
        finish();
    }
}

TEST_F(StationTest, AStationThatNeverAnswersTimesOutOrIsLetGo)
{
    for (const Mode& mode : {MODES[0], MODES[1]}) {
        SCOPED_TRACE(mode.name);
        {
            // Opened to its end: the read time-out gives up on the station.
            const ReadTimeout shortOne(300);
            TroubledStation server(NEVER_ANSWERS, "");
            start(mode);
            const Clock::time_point begun = Clock::now();
            EXPECT_EQ(open(server.url("/tone.mp3"), mode), AUD_ERR_HTTP_TIMEOUT);
            const double took = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
            EXPECT_LT(took, 300.0 + CALL_LIMIT_MS) << "no longer than the time-out";
            finish();
        }
        if (mode.nonBlocking) {
            // Released while the station keeps quiet: the open is cut short.
            const ReadTimeout longerThanTheTest(20000);
            TroubledStation server(NEVER_ANSWERS, "");
            start(mode);
            ASSERT_EQ(
                handle.createStream(server.url("/tone.ogg").c_str(), SOUND_NONBLOCKING, nullptr, &stream), AUD_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_NE(openState(), AUD_OPENSTATE_READY);
            finish();
        }
    }
}

TEST_F(StationTest, HeaderLinesWithoutEndAreRefused)
{
    const ReadTimeout longerThanTheTest(20000);
    for (const Mode& mode : {MODES[0], MODES[1]}) {
        SCOPED_TRACE(mode.name);
        TroubledStation server(ENDLESS_HEADERS, "");
        start(mode);
        EXPECT_EQ(open(server.url("/tone.wav"), mode), AUD_ERR_HTTP);
        finish();
    }
}

TEST_F(StationEndTest, AStationThatHangsUpEndsTheStream)
{
    const ReadTimeout longerThanTheTest(20000);
    for (const Format& format : formats())
        for (const Mode& mode : MODES) {
            SCOPED_TRACE(std::string(format.name) + ", " + mode.name);
            const std::string body = toneFile(format.name);
            TroubledStation server(CLOSES, answerHead(body, body.size() / 2));
            start(mode);
            ASSERT_EQ(open(server.url(format.path), mode), AUD_OK);
            ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
            ChannelI* c = nullptr;
            const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
            while (ChannelI::validate(channel.handle(), &c) == AUD_OK && Clock::now() < giveUp)
                update(mode);
            EXPECT_NE(ChannelI::validate(channel.handle(), &c), AUD_OK) << "the channel ended with the data";
            AUD_RESULT result = AUD_ERR_INTERNAL;
            EXPECT_NE(openState(&result), AUD_OPENSTATE_ERROR);
            EXPECT_EQ(result, AUD_OK);
            finish();
        }
}
