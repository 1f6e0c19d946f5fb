// Decoding three-minute MP3s to WAV with our mpegdec and with mpg123 -w, in
// processor time of the decoding process (user + system), in pairs run one
// after the other, so the two figures of one run compare even on a busy
// machine.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// → processor seconds of the finished child, or a negative value on failure.
double runTimed(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
        usage.ru_stime.tv_usec * 1e-6;
}

// The three files, made once with sox and lame: 128 kbit/s and 320 kbit/s
// constant rate, and lame's variable-rate preset 2.
struct Fixture {
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-mpeg-XXXXXX").string();
        root = mkdtemp(&pattern[0]) ? pattern : std::string(".");
        const std::string wav = root + "/in.wav";
        ok = runTimed({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "180", "pinknoise", "sine",
                 "300-5000", "gain", "-4"}) >= 0 &&
            runTimed({"lame", "--quiet", "-b", "128", wav, root + "/cbr128.mp3"}) >= 0 &&
            runTimed({"lame", "--quiet", "-b", "320", wav, root + "/cbr320.mp3"}) >= 0 &&
            runTimed({"lame", "--quiet", "-V", "2", wav, root + "/vbr.mp3"}) >= 0;
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
    bool ok = false;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

// Each iteration decodes the file once with mpegdec and once with mpg123,
// in turn which goes first, so both see the same load. The iteration time is
// ours; the counters carry the peer's median and the median of the pairs'
// ratios (ours / mpg123).
void decode(benchmark::State& state, const char* file)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("sox or lame could not make the input");
        return;
    }
    const std::string in = f.root + "/" + file + ".mp3";
    const std::string out = f.root + "/out.wav";
    const std::vector<std::string> ours = {ZARVO_MPEGDEC, in, out};
    const std::vector<std::string> peer = {"mpg123", "-q", "-w", out, in};
    std::vector<double> peerTimes, ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0.0, theirs = 0.0;
        if (oursFirst) {
            mine = runTimed(ours);
            theirs = runTimed(peer);
        } else {
            theirs = runTimed(peer);
            mine = runTimed(ours);
        }
        oursFirst = !oursFirst;
        if (mine <= 0 || theirs <= 0) {
            state.SkipWithError(mine <= 0 ? "mpegdec failed" : "mpg123 failed");
            return;
        }
        state.SetIterationTime(mine);
        peerTimes.push_back(theirs);
        ratios.push_back(mine / theirs);
    }
    state.counters["mpg123_s"] = median(peerTimes);
    state.counters["ratio"] = median(ratios);
}

void BM_MpegDecodeCbr128(benchmark::State& s)
{
    decode(s, "cbr128");
}
void BM_MpegDecodeCbr320(benchmark::State& s)
{
    decode(s, "cbr320");
}
void BM_MpegDecodeVbr(benchmark::State& s)
{
    decode(s, "vbr");
}

}  // namespace

BENCHMARK(BM_MpegDecodeCbr128)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegDecodeCbr320)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegDecodeVbr)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
