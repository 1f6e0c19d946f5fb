// The profiling server as a viewer tool sees it over loopback TCP.

#include "audio/dsp/aud_dspi.h"
#include "audio/system/aud_profile.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "system_recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace AUD;

// Reads a little-endian value byte by byte, so the pointer needs no alignment and the host's byte
// order doesn't matter. Each byte is widened before its shift, because a top byte of 128 or more
// shifted by 24 would overflow an int.
uint32_t u32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Packet {
    uint32_t time;
    int type;
    int version;
    // Holds the whole packet with its 12-byte header, so offsets used in the tests count from the
    // start of the packet.
    std::vector<unsigned char> bytes;
};

// Tries to bind the port on all interfaces and gives it back at once. Any bind failure counts as
// taken, which makes the fixture skip the test instead of failing it.
bool portTaken(unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // Without this, connections lingering from a recent run could make a free port look taken.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0;
    close(fd);
    return taken;
}

// The client end of one connection: connectTo() opens it, subscribe() asks for a packet type, and
// receive() hands out whatever whole packets have come in since the last call.
class Viewer {
public:
    bool connectTo(unsigned short port)
    {
        mSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Succeeds once the system's TCP layer has queued the connection, before the server
        // accepts it. The tick check relies on this to have three viewers waiting together.
        return connect(mSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~Viewer() { hangUp(); }
    void hangUp()
    {
        if (mSocket >= 0)
            close(mSocket);
        // Marks the socket as closed, so the destructor after an explicit hangUp() doesn't close a
        // descriptor number that may by then belong to something else.
        mSocket = -1;
    }
    void subscribe(int type, uint32_t intervalMs)
    {
        // The request is 18 bytes: its own size first, the wanted packet type at byte 12 and the
        // interval at bytes 14 to 17, lowest byte first, so 200 ms is sent as 200, 0, 0, 0. An
        // interval of 0 ends the subscription.
        unsigned char p[18] = {18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(type), 0};
        for (int i = 0; i < 4; i++)
            p[14 + i] = static_cast<unsigned char>(intervalMs >> (8 * i));
        ASSERT_EQ(send(mSocket, p, sizeof(p), 0), static_cast<ssize_t>(sizeof(p)));
    }
    // Everything that has arrived, cut into packets by their size fields.
    std::vector<Packet> receive()
    {
        unsigned char chunk[65536];
        ssize_t n;
        // Doesn't block: the loop ends when nothing more is waiting, when the server has closed
        // the connection or on an error.
        while ((n = recv(mSocket, chunk, sizeof(chunk), MSG_DONTWAIT)) > 0)
            mPending.insert(mPending.end(), chunk, chunk + n);
        std::vector<Packet> out;
        size_t at = 0;
        // The first test makes sure that the size field is there to be read, the second that the
        // whole packet has arrived.
        while (mPending.size() - at >= 12 && mPending.size() - at >= u32(&mPending[at])) {
            const uint32_t size = u32(&mPending[at]);
            // A size below the header's would be malformed, and a size of 0 would never advance
            // the loop.
            if (size < 12)
                break;
            out.push_back({u32(&mPending[at + 4]), mPending[at + 8], mPending[at + 10],
                std::vector<unsigned char>(mPending.begin() + at, mPending.begin() + at + size)});
            at += size;
        }
        // TCP may split a packet anywhere, so an incomplete tail stays here until the next call
        // completes it.
        mPending.erase(mPending.begin(), mPending.begin() + at);
        return out;
    }

private:
    int mSocket = -1;
    std::vector<unsigned char> mPending;
};

// Updates for the given time, 20 ms apart, as a game's frames would.
void updateFor(System& handle, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(handle.update(), AUD_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One system with the server for every check: the port is the machine's
// one, so the checks run in turn in one test rather than side by side.
class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body but TearDown still runs, so it has to know
        // whether a system was created.
        if (portTaken(PROFILE_DEFAULT_PORT))
            GTEST_SKIP() << "port " << PROFILE_DEFAULT_PORT << " is in use on this machine";
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        // Set before the start is attempted, so the system is released even when the start fails
        // or the test is skipped there.
        created = true;
        // Another process may take the port between the check and here.
        const AUD_RESULT started = recorder.start(handle, AUD_INIT_STREAM_FROM_UPDATE | AUD_INIT_ENABLE_PROFILE);
        if (started == AUD_ERR_NET_SOCKET_ERROR)
            GTEST_SKIP() << "port " << PROFILE_DEFAULT_PORT << " was taken meanwhile";
        ASSERT_EQ(started, AUD_OK);
    }
    void TearDown() override
    {
        if (created) {
            EXPECT_EQ(handle.release(), AUD_OK);
        }
    }
    void ticksEvery50MillisecondsOfUpdates();
    void viewerGetsWhatItSubscribedToAtItsPace();
    void unitReachedTwiceIsListedTwiceButExpandedOnce();

    System handle;
    TestRecorder recorder;
    bool created = false;
};

}  // namespace

// The ticks come first because they need a server that has not ticked yet and has no clients.
// Their viewers hang up on leaving the function, and the next check counts on them having been
// dropped. A failed ASSERT leaves only its own function, so the later checks still run.
TEST_F(ProfilerTest, ServesViewersOverLoopbackTcp)
{
    {
        SCOPED_TRACE("ticks");
        ticksEvery50MillisecondsOfUpdates();
    }
    {
        SCOPED_TRACE("subscriptions");
        viewerGetsWhatItSubscribedToAtItsPace();
    }
    {
        SCOPED_TRACE("DSP graph walk");
        unitReachedTwiceIsListedTwiceButExpandedOnce();
    }
}

void ProfilerTest::viewerGetsWhatItSubscribedToAtItsPace()
{
    ASSERT_NE(Profile::get(), nullptr);

    Viewer viewer;
    ASSERT_TRUE(viewer.connectTo(PROFILE_DEFAULT_PORT));
    // CPU packets get a slow pace that can be measured; the others ask for 1 ms, less than the
    // time between ticks, so the tick sets their pace.
    viewer.subscribe(PROFILE_PACKET_CPU, 200);
    viewer.subscribe(PROFILE_PACKET_DSP, 1);
    viewer.subscribe(PROFILE_PACKET_CHANNEL, 1);
    viewer.subscribe(PROFILE_PACKET_CODEC, 1);
    updateFor(handle, 1000);
    EXPECT_EQ(Profile::get()->clientCount(), 1);

    std::map<int, std::vector<Packet>> byType;
    for (Packet& p : viewer.receive())
        byType[p.type].push_back(p);
    ASSERT_FALSE(byType[PROFILE_PACKET_CPU].empty());
    const std::vector<Packet>& cpu = byType[PROFILE_PACKET_CPU];
    // 1000 ms at one packet per 200 ms allows 5 at most. The time stamps below must differ by more
    // than 200, so an interval of exactly 200 isn't enough.
    EXPECT_LE(cpu.size(), 5u) << "no more than one in 200 ms";
    for (size_t i = 1; i < cpu.size(); i++)
        EXPECT_GT(cpu[i].time - cpu[i - 1].time, 200u);
    for (const Packet& p : cpu) {
        EXPECT_EQ(p.bytes.size(), 28u);
        EXPECT_EQ(p.version, 1);
    }

    ASSERT_FALSE(byType[PROFILE_PACKET_DSP].empty());
    const Packet& dsp = byType[PROFILE_PACKET_DSP].back();
    EXPECT_EQ(dsp.version, 2);
    // 17 bytes come before the node list and each node takes 61, so a packet with just one node
    // has 78 bytes.
    ASSERT_GE(dsp.bytes.size(), 17u + 61u);
    EXPECT_EQ((dsp.bytes.size() - 17) % 61, 0u);
    SystemI* system = handle.address();
    EXPECT_EQ(dsp.bytes[16], std::max(system->getOutputChannels(), system->getMaxInputChannels()));
    DSPI* head = nullptr;
    ASSERT_EQ(handle.address()->getDSPHead(&head), AUD_OK);
    char name[32] = {};
    head->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    const unsigned char* node = &dsp.bytes[17];
    // A unit is identified by the low 32 bits of its address, so on a 64-bit build the pointer
    // must be cut down before comparing.
    EXPECT_EQ(u32(node), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(head))) << "the walk starts at the card";
    EXPECT_EQ(u32(node + 4), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(node + 8), name);
    int inputs = 0;
    head->getNumInputs(&inputs, true);
    EXPECT_EQ(u32(node + 40), static_cast<uint32_t>(inputs));

    ASSERT_FALSE(byType[PROFILE_PACKET_CHANNEL].empty());
    const Packet& channels = byType[PROFILE_PACKET_CHANNEL].back();
    ASSERT_EQ(channels.bytes.size(), 36u);
    EXPECT_EQ(u32(&channels.bytes[24]), static_cast<uint32_t>(handle.address()->getSoftwareChannels()))
        << "the software pool's size";
    EXPECT_EQ(u32(&channels.bytes[32]), 16u) << "the system's channel count";
    ASSERT_FALSE(byType[PROFILE_PACKET_CODEC].empty());
    EXPECT_EQ(byType[PROFILE_PACKET_CODEC].back().bytes.size(), 44u);

    // Unsubscribed: at most the packet already on its way still comes.
    viewer.subscribe(PROFILE_PACKET_CPU, 0);
    // Long enough for about three packets at the old pace, so seeing at most one shows that the
    // request was obeyed.
    updateFor(handle, 600);
    int late = 0;
    for (const Packet& p : viewer.receive())
        late += p.type == PROFILE_PACKET_CPU;
    EXPECT_LE(late, 1);

    viewer.hangUp();
    // The server notices a closed connection only while it is being updated, so some ticks have to
    // pass before the count can fall.
    updateFor(handle, 200);
    EXPECT_EQ(Profile::get()->clientCount(), 0) << "a viewer that left is dropped";
}

void ProfilerTest::unitReachedTwiceIsListedTwiceButExpandedOnce()
{
    SystemI* system = handle.address();
    // card <- a, card <- b, a <- shared, b <- shared, shared <- leaf
    DSPI *head = nullptr, *a = nullptr, *b = nullptr, *shared = nullptr, *leaf = nullptr;
    ASSERT_EQ(system->getDSPHead(&head), AUD_OK);
    // Builds a diamond: the shared unit can be reached through both a and b, and the leaf below it
    // only through the shared one.
    for (DSPI** unit : {&a, &b, &shared, &leaf})
        ASSERT_EQ(system->createDSPByType(1, unit), AUD_OK);
    ASSERT_EQ(head->addInput(a, nullptr), AUD_OK);
    ASSERT_EQ(head->addInput(b, nullptr), AUD_OK);
    ASSERT_EQ(a->addInput(shared, nullptr), AUD_OK);
    ASSERT_EQ(b->addInput(shared, nullptr), AUD_OK);
    ASSERT_EQ(shared->addInput(leaf, nullptr), AUD_OK);

    Viewer viewer;
    ASSERT_TRUE(viewer.connectTo(PROFILE_DEFAULT_PORT));
    viewer.subscribe(PROFILE_PACKET_DSP, 1);
    updateFor(handle, 300);
    std::vector<Packet> dsp;
    for (Packet& p : viewer.receive())
        if (p.type == PROFILE_PACKET_DSP)
            dsp.push_back(p);
    ASSERT_FALSE(dsp.empty());
    std::map<uint32_t, int> seen;
    const std::vector<unsigned char>& bytes = dsp.back().bytes;
    // Counts nodes by address, starting after the 17 leading bytes, so other units in the graph
    // don't disturb the result.
    for (size_t at = 17; at + 61 <= bytes.size(); at += 61)
        seen[u32(&bytes[at])]++;
    // Looking up an address that isn't in the map inserts it with 0, so a missing unit fails its
    // check with a plain count.
    auto times = [&seen](DSPI* unit) { return seen[static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unit))]; };
    EXPECT_EQ(times(head), 1);
    EXPECT_EQ(times(a), 1);
    EXPECT_EQ(times(b), 1);
    // One entry for each path, through a and through b. If the second visit also went on into the
    // inputs, the leaf would be counted twice as well.
    EXPECT_EQ(times(shared), 2);
    EXPECT_EQ(times(leaf), 1) << "the shared unit's inputs are walked once";
    for (DSPI* unit : {leaf, shared, b, a})
        unit->release(true);
}

void ProfilerTest::ticksEvery50MillisecondsOfUpdates()
{
    Profile* server = Profile::get();
    SystemI* system = handle.address();
    // A tick takes in one waiting viewer, so the viewers taken in count the ticks.
    Viewer first, second, third;
    // All three connect before the first tick, so there is always another viewer waiting and the
    // client count rises by one per tick.
    ASSERT_TRUE(first.connectTo(PROFILE_DEFAULT_PORT));
    ASSERT_TRUE(second.connectTo(PROFILE_DEFAULT_PORT));
    ASSERT_TRUE(third.connectTo(PROFILE_DEFAULT_PORT));
    // The elapsed time is passed in, so no real clock is involved. After the immediate first tick,
    // 20 + 20 = 40 ms is too little and 60 brings the second. The count then restarts from 0, not
    // from the 10 left over: 49 more gives no tick, though 59 would have, and 1 more makes 50.
    const struct {
        unsigned int elapsed;
        int clients;
    } steps[] = {{20, 1}, {20, 1}, {20, 1}, {20, 2}, {49, 2}, {1, 3}};  // the first ticks at once
    for (const auto& step : steps) {
        ASSERT_EQ(server->update(system, step.elapsed), AUD_OK);
        EXPECT_EQ(server->clientCount(), step.clients) << "after " << step.elapsed << " ms more";
    }
}
