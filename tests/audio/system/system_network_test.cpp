// Network streams against a server of the test's own on 127.0.0.1.

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/aud_codechost.h"
#include "audio/codecs/aud_codecmpeg.h"
#include "audio/core/aud_file_net.h"
#include "audio/core/aud_metadata.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "loopback_server.h"
#include "station_fixture.h"
#include "system_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace AUD;

std::string tagText(SoundI* sound, const char* name)
{
    AUD_TAG tag {};
    if (sound->getTag(name, 0, &tag) != AUD_OK || !tag.data)
        return "<none>";
    return std::string(static_cast<const char*>(tag.data));
}

// The body of an ICY stream: every `interval` audio bytes a length byte and
// that many 16-byte units of metadata (none where the text is empty).
std::string icyBody(const std::string& audio, unsigned int interval, const std::vector<std::string>& titles)
{
    std::string out;
    size_t block = 0;
    for (size_t at = 0; at < audio.size(); at += interval, block++) {
        out += audio.substr(at, interval);
        if (at + interval > audio.size())
            break;
        std::string meta = block < titles.size() ? titles[block] : "";
        const size_t units = (meta.size() + 15) / 16;
        meta.resize(units * 16, '\0');
        out += static_cast<char>(units);
        out += meta;
    }
    return out;
}

// Mixes as fast as the test runs, far ahead of the station: each block
// waits for the file thread's fetch in flight, which a real-time mix never
// outruns, so that nothing starves.
void mixStation(System& handle, TestRecorder& recorder, SoundI* stream, double until)
{
    File* file = stream->mCodec ? codecFile(stream->mCodec) : nullptr;
    while (recorder.seconds() < until) {
        for (int i = 0; i < 2000 && file && (file->getFlags() & File::FLAG_FILLREQUESTED); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(handle.update(), AUD_OK);
    }
}

struct NetFileTest : ::testing::Test {
    NetFile file;
    void SetUp() override { file.init(nullptr, 0, 0); }
    void TearDown() override { file.close(); }
    AUD_RESULT open(const std::string& url) { return file.open(url.c_str(), 0, 0, nullptr); }
    std::string readAll(AUD_RESULT* last)
    {
        std::string out;
        char buffer[3000];
        unsigned int got = 0;
        do {
            *last = file.read(buffer, 1, sizeof(buffer), &got);
            out.append(buffer, got);
        } while (*last == AUD_OK);
        return out;
    }
};

}  // namespace

TEST(NetFileUrl, SchemesHostsPortsPathsAndUsers)
{
    struct Case {
        const char* url;
        AUD_RESULT result;
        const char* host;
        unsigned short port;
        const char* path;
        const char* auth;
        bool mms;
    } cases[] = {
        {"http://radio.example", AUD_OK, "radio.example", 80, "/", "", false},
        {"HTTPS://radio.example:8000/live.mp3 \n", AUD_OK, "radio.example", 8000, "/live.mp3", "", false},
        {"http:\\\\host/a", AUD_OK, "host", 80, "/a", "", false},
        {"http://user:pass@host:81/x", AUD_OK, "host", 81, "/x", "dXNlcjpwYXNz", false},
        {"mms:\\\\host/stream", AUD_OK, "host", 80, "/stream", "", true},
        {"ftp://host/x", AUD_ERR_INVALID_PARAM, "", 0, "", "", false},
        {"http:/host", AUD_ERR_INVALID_PARAM, "", 0, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        char host[64] = {}, path[64] = {}, auth[64] = {};
        unsigned short port = 0;
        bool mms = false;
        ASSERT_EQ(NetFile::parseUrl(c.url, host, sizeof(host), auth, sizeof(auth), &port, path, sizeof(path), &mms),
            c.result);
        if (c.result != AUD_OK)
            continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_STREQ(path, c.path);
        EXPECT_STREQ(auth, c.auth);
        EXPECT_EQ(mms, c.mms);
    }
    char small[4];
    unsigned short port = 0;
    char path[8];
    EXPECT_EQ(
        NetFile::parseUrl("http://longhost/", small, sizeof(small), nullptr, 0, &port, path, sizeof(path), nullptr),
        AUD_ERR_INVALID_PARAM)
        << "a host that does not fit";
    char out[5];
    EXPECT_EQ(NetFile::base64Encode("abc", out, sizeof(out)), AUD_OK);
    EXPECT_STREQ(out, "YWJj");
    EXPECT_EQ(NetFile::base64Encode("abcd", out, sizeof(out)), AUD_ERR_INVALID_PARAM) << "no room for the padding";

    int protocol = -1, status = 0;
    EXPECT_EQ(NetFile::parseStatusLine("ICY 200 OK", 10, &protocol, &status), AUD_OK);
    EXPECT_EQ(protocol, 2);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(NetFile::parseStatusLine("HTTP/2 200", 10, &protocol, &status), AUD_ERR_INVALID_PARAM);
}

TEST_F(NetFileTest, AnIcyStreamLosesItsMetadataBlocksAndYieldsTags)
{
    std::string audio(20000, '\0');
    for (size_t i = 0; i < audio.size(); i++)
        audio[i] = static_cast<char>('a' + i % 26);
    const std::string body = icyBody(audio, 8192, {"StreamTitle='Zarvo Band - Night Theme';StreamUrl='x';", ""});
    LoopbackServer server([&](const std::string&) {
        return "ICY 200 OK\r\nicy-metaint:8192\r\nicy-name: Zarvo Radio\r\ncontent-length: 5\r\n\r\n" + body;
    });
    ASSERT_EQ(open("http://127.0.0.1:" + std::to_string(server.port()) + "/live"), AUD_OK);
    EXPECT_EQ(file.getProtocol(), NetFile::PROTOCOL_ICY);
    EXPECT_EQ(file.getStreamFormat(), NetFile::FORMAT_MP3);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Icy-MetaData:1\r\n"), std::string::npos);

    AUD_RESULT last = AUD_OK;
    const std::string heard = readAll(&last);
    EXPECT_EQ(last, AUD_ERR_FILE_EOF);
    ASSERT_EQ(heard.size(), audio.size()) << "the lower-case length header is ignored";
    EXPECT_EQ(
        std::mismatch(heard.begin(), heard.end(), audio.begin()).first - heard.begin(), static_cast<long>(audio.size()))
        << "the first byte that differs: the metadata blocks are taken out";

    Metadata* tags = nullptr;
    ASSERT_EQ(file.getTags(&tags), AUD_OK);
    for (const auto& expected : {std::make_pair("icy-name", "Zarvo Radio"), std::make_pair("ARTIST", "Zarvo Band"),
             std::make_pair("TITLE", "Night Theme"), std::make_pair("StreamUrl", "x")}) {
        AUD_TAG tag {};
        ASSERT_EQ(tags->getTag(expected.first, 0, &tag), AUD_OK) << expected.first;
        EXPECT_STREQ(static_cast<const char*>(tag.data), expected.second);
    }
}

TEST_F(NetFileTest, AChunkedBodyEndsAtTheEmptyChunk)
{
    LoopbackServer server([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n");
    });
    ASSERT_EQ(open("http://127.0.0.1:" + std::to_string(server.port()) + "/song.ogg"), AUD_OK);
    EXPECT_EQ(file.getProtocol(), NetFile::PROTOCOL_HTTP);
    EXPECT_EQ(file.getStreamFormat(), NetFile::FORMAT_OGG);
    AUD_RESULT last = AUD_OK;
    EXPECT_EQ(readAll(&last), "abcdefg");
    EXPECT_EQ(last, AUD_ERR_FILE_EOF);
}

TEST_F(NetFileTest, CancelEndsAReadWaitingForAStalledStation)
{
    LoopbackServer server(
        [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789"); });
    server.holdAfterAnswer(5000);
    ASSERT_EQ(open("http://127.0.0.1:" + std::to_string(server.port()) + "/stall"), AUD_OK);
    std::atomic<bool> done {false};
    AUD_RESULT result = AUD_OK;
    unsigned int got = 0;
    std::thread reader([&] {
        char buffer[1000];
        result = file.read(buffer, 1, sizeof(buffer), &got);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load()) << "the read waits for data that does not come";
    const auto start = std::chrono::steady_clock::now();
    file.cancel();
    reader.join();
    // Far below the station's 5 s hold, yet with room for a loaded machine
    // under the sanitizers: only a read left waiting would take that long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "the cancel ended the read";
    EXPECT_EQ(result, AUD_ERR_FILE_EOF);
}

// A station that hangs up leaves its last bytes in the read-ahead ring: once
// that is known a reader (a game's update) never waits for the file thread,
// whose fills could only meet the end.
TEST(NetFileReadAhead, AStationThatHungUpEndsItsReadsWithoutWaitingForAFill)
{
    std::string body(10000, '\0');
    for (size_t i = 0; i < body.size(); i++)
        body[i] = static_cast<char>('a' + i % 23);
    // No length: the hang-up is the end.
    LoopbackServer server([&](const std::string&) { return "HTTP/1.1 200 OK\r\n\r\n" + body; });
    NetFile file;
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(
        file.open(("http://127.0.0.1:" + std::to_string(server.port()) + "/tone.wav").c_str(), 0, 0, nullptr), AUD_OK);
    ASSERT_EQ(file.enableReadAhead(2048, nullptr), AUD_OK);
    std::string heard;
    AUD_RESULT last = AUD_OK;
    char piece[700];
    unsigned int got = 0;
    while (last == AUD_OK) {
        last = file.read(piece, 1, sizeof(piece), &got);
        heard.append(piece, got);
    }
    EXPECT_EQ(last, AUD_ERR_FILE_EOF);
    EXPECT_EQ(heard, body);
    EXPECT_TRUE(file.fetchedToEnd());
    // A fill asked for before the hang-up was known may still be in flight:
    // nothing a reader needs comes with it.
    EXPECT_FALSE(file.readWouldWait(file.getBlockSize()))
        << "fill in flight: " << (file.getFlags() & File::FLAG_FILLREQUESTED);
    for (int again = 0; again < 2; again++) {
        EXPECT_EQ(file.read(piece, 1, sizeof(piece), &got), AUD_ERR_FILE_EOF);
        EXPECT_EQ(got, 0u);
    }
    file.close();
}

TEST_F(NetFileTest, RedirectsAndRefusalsEndAsTheStatusSays)
{
    struct Case {
        const char* name;
        int redirects;  // answered before the final status
        const char* final;
        AUD_RESULT result;
        size_t requests;
    } cases[] = {
        {"16 redirects are followed", 16, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", AUD_OK, 17},
        {"a 17th is refused", 17, "HTTP/1.1 200 OK\r\n\r\n", AUD_ERR_HTTP, 17},
        {"not found", 0, "HTTP/1.0 404 Not Found\r\n\r\n", AUD_ERR_FILE_NOTFOUND, 1},
        {"forbidden twice", 0, "HTTP/1.1 403 Forbidden\r\n\r\n", AUD_ERR_HTTP_ACCESS, 2},
        {"server error", 0, "HTTP/1.1 503 Busy\r\n\r\n", AUD_ERR_HTTP_SERVER_ERROR, 1},
        {"garbage", 0, "SPDY 200\r\n\r\n", AUD_ERR_INVALID_PARAM, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int answered = 0;
        unsigned short port = 0;
        LoopbackServer server([&](const std::string&) {
            if (answered++ < c.redirects)
                return "HTTP/1.1 302 Found\r\nX: y\r\nLocation: 127.0.0.1:" + std::to_string(port) + "/hop" +
                    std::to_string(answered) + "\r\n\r\n";
            return std::string(c.final);
        });
        port = server.port();
        NetFile net;
        net.init(nullptr, 0, 0);
        EXPECT_EQ(net.open(("http://127.0.0.1:" + std::to_string(port) + "/start").c_str(), 0, 0, nullptr), c.result);
        const std::vector<std::string> requests = server.requests();
        EXPECT_EQ(requests.size(), c.requests);
        if (c.redirects > 0 && requests.size() > 1) {
            EXPECT_EQ(requests[1].rfind("GET /hop1 ", 0), 0u) << "the location's path is asked for";
        }
        if (c.result == AUD_ERR_HTTP_ACCESS) {
            EXPECT_NE(requests.back().find("User-Agent: Winamp\r\n"), std::string::npos);
        }
        net.close();
    }
    NetFile mms;
    mms.init(nullptr, 0, 0);
    EXPECT_EQ(mms.open("MMS://127.0.0.1/x", 0, 0, nullptr), AUD_ERR_UNSUPPORTED);
}

TEST(SystemNetworkStream, AStationPlaysWhatItServesAndNamesItsTitle)
{
    // 3 s of a rising sweep as a mono WAV, sent as an ICY station would.
    std::vector<short> samples(static_cast<size_t>(TestRecorder::RATE) * 3);
    for (size_t i = 0; i < samples.size(); i++) {
        const double t = static_cast<double>(i) / TestRecorder::RATE;
        samples[i] = static_cast<short>(12000.0 * std::sin(2.0 * 3.14159265358979 * (200.0 + 300.0 * t) * t));
    }
    const std::vector<char> image = testWavImage(samples, TestRecorder::RATE);
    const std::string body =
        icyBody(std::string(image.begin(), image.end()), 8192, {"StreamTitle='Zarvo Band - Night Theme';"});
    // A live station names no length; the length, when given, counts the
    // audio only, as the file counts what it hands on.
    for (const bool withLength : {false, true}) {
        SCOPED_TRACE(withLength ? "with a length" : "without a length");
        LoopbackServer server([&](const std::string&) {
            const std::string length =
                withLength ? "Content-Length: " + std::to_string(image.size()) + "\r\n" : std::string();
            return "ICY 200 OK\r\nicy-name: Zarvo Radio\r\nicy-metaint:8192\r\n" + length + "\r\n" + body;
        });

        System handle;
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        TestRecorder recorder;
        recorder.init(handle);
        SoundI* stream = nullptr;
        const std::string url = "Http://127.0.0.1:" + std::to_string(server.port()) + "/radio";
        ASSERT_EQ(handle.createStream(url.c_str(), SOUND_LOOP_OFF, nullptr, &stream), AUD_OK);
        ASSERT_TRUE(stream->isStream());
        EXPECT_EQ(tagText(stream, "icy-name"), "Zarvo Radio");
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
        mixStation(handle, recorder, stream, 3.5);
        EXPECT_EQ(tagText(stream, "ARTIST"), "Zarvo Band");
        EXPECT_EQ(tagText(stream, "TITLE"), "Night Theme");

        // Centre panning scales the mono source by sqrt(0.5) on each side;
        // the first 64 frames are the level's ramp from silence.
        double error = 0.0, power = 0.0;
        for (size_t i = 64; i < samples.size(); ++i) {
            const double heard = i * 2 < recorder.frames.size() ? recorder.frames[i * 2] / std::sqrt(0.5) : 0.0;
            error += (heard - samples[i]) * (heard - samples[i]);
            power += static_cast<double>(samples[i]) * samples[i];
        }
        EXPECT_LT(std::sqrt(error / power), 0.001) << "the mix is the served file, whole and in order";
        EXPECT_EQ(stream->release(), AUD_OK);
        EXPECT_EQ(handle.release(), AUD_OK);
    }
}

TEST(SystemNetworkStream, ANonBlockingStationConnectsBehindTheCaller)
{
    std::vector<short> samples(static_cast<size_t>(TestRecorder::RATE) / 2, 9000);
    const std::vector<char> image = testWavImage(samples, TestRecorder::RATE);
    // The station holds its answer until the test opens the gate, so a caller
    // that waited for it would only come back once the watchdog gave up.
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool gateOpen = false;
    auto openGate = [&] {
        std::lock_guard<std::mutex> lock(gateLock);
        gateOpen = true;
        gateOpened.notify_all();
    };
    LoopbackServer server([&](const std::string&) {
        std::unique_lock<std::mutex> lock(gateLock);
        gateOpened.wait(lock, [&] { return gateOpen; });
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(image.size()) + "\r\n\r\n" +
            std::string(image.begin(), image.end());
    });
    std::atomic<bool> watchdogOpened {false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(gateLock);
        if (!gateOpened.wait_for(lock, std::chrono::seconds(20), [&] { return gateOpen; })) {
            watchdogOpened = true;
            gateOpen = true;
            gateOpened.notify_all();
        }
    });
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    TestRecorder recorder;
    recorder.init(handle);
    SoundI* stream = nullptr;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/slow.wav";
    const AUD_RESULT created = handle.createStream(url.c_str(), SOUND_NONBLOCKING, nullptr, &stream);
    EXPECT_FALSE(watchdogOpened) << "the caller came back before the station answered";
    int heldState = -1;
    bool sawConnecting = false;
    if (created == AUD_OK) {
        // The open may still be starting; while the station holds its answer
        // it must come to wait as connecting, never as ready.
        for (int i = 0; i < 2000 && !sawConnecting && heldState != AUD_OPENSTATE_READY; i++) {
            EXPECT_EQ(stream->getOpenState(&heldState, nullptr, nullptr, nullptr), AUD_OK);
            sawConnecting = heldState == AUD_OPENSTATE_CONNECTING;
            if (!sawConnecting)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    openGate();
    watchdog.join();
    ASSERT_EQ(created, AUD_OK);
    EXPECT_NE(heldState, AUD_OPENSTATE_READY) << "nothing is ready while the station holds its answer";
    int state = -1;
    for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(stream->getOpenState(&state, nullptr, nullptr, nullptr), AUD_OK);
        sawConnecting |= state == AUD_OPENSTATE_CONNECTING;
        if (state == AUD_OPENSTATE_READY || state == AUD_OPENSTATE_ERROR)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(sawConnecting) << "waiting for the station shows as connecting";
    ASSERT_EQ(state, AUD_OPENSTATE_READY);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
    mixStation(handle, recorder, stream, 0.4);
    EXPECT_NEAR(recorder.frames[2400 * 2] / std::sqrt(0.5), 9000.0, 3.0) << "the station's sound plays";
    EXPECT_EQ(stream->release(), AUD_OK);
    EXPECT_EQ(handle.release(), AUD_OK);
}

TEST(SystemNetworkStream, AnMp3PlaysOverHttpAndIcyWithItsTags)
{
    // The same tagged MP3 from a disk file is the reference: the network adds nothing and loses nothing.
    const std::string mp3 = station::toneFile("MP3", true);
    ASSERT_FALSE(mp3.empty()) << "lame made the file";
    char folder[] = "/tmp/zarvo_mp3_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/tagged.mp3";
    std::ofstream(path, std::ios::binary).write(mp3.data(), static_cast<std::streamsize>(mp3.size()));
    auto mix = [](const std::string& name, std::string* title, std::vector<short>* frames,
                   const std::function<void(SoundI*)>& checkTags, AUD_SOUND_CREATEINFO* info = nullptr) {
        System handle;
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        TestRecorder recorder;
        recorder.init(handle);
        SoundI* stream = nullptr;
        ASSERT_EQ(handle.createStream(name.c_str(), SOUND_LOOP_OFF, info, &stream), AUD_OK) << name;
        char text[256] = {};
        stream->getName(text, sizeof(text));
        *title = text;
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
        mixStation(handle, recorder, stream, 2.5);
        checkTags(stream);
        *frames = recorder.frames;
        EXPECT_EQ(stream->release(), AUD_OK);
        EXPECT_EQ(handle.release(), AUD_OK);
    };
    std::string title;
    std::vector<short> reference;
    // A disk file reaches the platform's decoder first; a station is decoded by
    // the MPEG codec, so the reference asks for that codec too.
    AUD_SOUND_CREATEINFO asMpeg = {};
    asMpeg.cbsize = sizeof(asMpeg);
    asMpeg.suggestedsoundtype = CodecMPEG::SOUND_TYPE;
    mix(
        path, &title, &reference, [](SoundI*) {}, &asMpeg);
    EXPECT_EQ(title, "Night Theme");
    double power = 0.0;
    for (size_t i = 0; i < reference.size(); i++)
        power += static_cast<double>(reference[i]) * reference[i];
    ASSERT_GT(std::sqrt(power / static_cast<double>(reference.size())), 1000.0) << "the file plays";

    struct Case {
        const char* name;
        std::string answer;
        std::function<void(SoundI*)> checkTags;
    };
    const Case cases[] = {
        {"plain HTTP", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(mp3.size()) + "\r\n\r\n" + mp3,
            [](SoundI*) {}},
        {"ICY",
            "ICY 200 OK\r\nicy-name: Zarvo Radio\r\nicy-metaint:4096\r\n\r\n" +
                icyBody(mp3, 4096, {"StreamTitle='Zarvo Band - Night Theme';"}),
            [](SoundI* stream) {
                EXPECT_EQ(tagText(stream, "icy-name"), "Zarvo Radio");
                EXPECT_EQ(tagText(stream, "ARTIST"), "Zarvo Band");
                EXPECT_EQ(tagText(stream, "TITLE"), "Night Theme");
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const std::string&) { return c.answer; });
        std::vector<short> heard;
        mix("http://127.0.0.1:" + std::to_string(server.port()) + "/tagged.mp3", &title, &heard, c.checkTags);
        EXPECT_EQ(title, "Night Theme") << "the file's own title tag";
        ASSERT_GE(heard.size(), reference.size());
        size_t differing = 0;
        for (size_t i = 0; i < reference.size(); i++)
            differing += heard[i] != reference[i];
        EXPECT_EQ(differing, 0u) << "the station's mix is the file's";
    }
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(SystemNetworkStream, AStationCannotBeSoughtAndReadsNothingForTheTry)
{
    std::vector<short> samples(static_cast<size_t>(TestRecorder::RATE) * 2, 5000);
    const std::vector<char> image = testWavImage(samples, TestRecorder::RATE);
    LoopbackServer server(
        [&](const std::string&) { return "HTTP/1.1 200 OK\r\n\r\n" + std::string(image.begin(), image.end()); });
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    TestRecorder recorder;
    recorder.init(handle);
    SoundI* stream = nullptr;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/flat.wav";
    ASSERT_EQ(handle.createStream(url.c_str(), SOUND_LOOP_OFF, nullptr, &stream), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
    mixStation(handle, recorder, stream, 0.2);
    ChannelI* c = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &c), AUD_OK);
    EXPECT_EQ(c->setPosition(TestRecorder::RATE, AUD_TIMEUNIT_PCM), AUD_ERR_FILE_COULDNOTSEEK);
    mixStation(handle, recorder, stream, 0.6);
    EXPECT_NEAR(recorder.frames[static_cast<size_t>(TestRecorder::RATE * 0.5) * 2] / std::sqrt(0.5), 5000.0, 3.0)
        << "the station plays on where it was";
    EXPECT_EQ(stream->release(), AUD_OK);
    EXPECT_EQ(handle.release(), AUD_OK);
}
