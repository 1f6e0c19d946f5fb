// Decoding three-minute MP3s to WAV with our mpegdec and with mpg123 -w, in
// processor time of the decoding process (user + system), so the two figures
// of one run compare even on a busy machine.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

void decode(benchmark::State& state, const char* file, bool peer)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("sox or lame could not make the input");
        return;
    }
    const std::string in = f.root + "/" + file + ".mp3";
    const std::string out = f.root + "/out.wav";
    for (auto _ : state) {
        const double seconds = peer ? runTimed({"mpg123", "-q", "-w", out, in}) : runTimed({ZARVO_MPEGDEC, in, out});
        if (seconds < 0) {
            state.SkipWithError(peer ? "mpg123 failed" : "mpegdec failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_MpegDecodeCbr128(benchmark::State& s) { decode(s, "cbr128", false); }
void BM_MpegPeerMpg123Cbr128(benchmark::State& s) { decode(s, "cbr128", true); }
void BM_MpegDecodeCbr320(benchmark::State& s) { decode(s, "cbr320", false); }
void BM_MpegPeerMpg123Cbr320(benchmark::State& s) { decode(s, "cbr320", true); }
void BM_MpegDecodeVbr(benchmark::State& s) { decode(s, "vbr", false); }
void BM_MpegPeerMpg123Vbr(benchmark::State& s) { decode(s, "vbr", true); }

}  // namespace

BENCHMARK(BM_MpegDecodeCbr128)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegPeerMpg123Cbr128)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegDecodeCbr320)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegPeerMpg123Cbr320)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegDecodeVbr)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegPeerMpg123Vbr)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
