// One frame of 10,000 particles: the emitters' simulation alone, and the
// simulation with the particle nodes drawn through the OpenGL ES driver on
// a headless context.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/enclient.h"
#include "engine/runtime/object.h"
#include "engine/scene/eiparticleemitter.h"
#include "engine/scene/objsubsystem.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uiview.h"
#include "platform/gl/glview.h"

namespace {

// Set up during static initialisation, before main and before BenchFrame::s_type below, since
// objects in one source file are initialised from top to bottom.
const int s_heapsReady = memoryManager()->initialize();

// A client without a profile, so every detail level shows.
class BenchClient : public enClient {
public:
    int setState(const char*) override { return 1; }
    int pushState(const char*) override { return 1; }
    int popState() override { return 1; }
    int setProfile(Profile*, int) override { return 0; }
    int onEvent(const char*, const char*) override { return 0; }
    int onObjectEvent(const char*, Object*) override { return 0; }

protected:
    int _initialize() override { return 1; }
    int _shutdown() override { return 1; }
};

class BenchFrame : public uiFrame {
public:
    // The screen text names BenchFrame, so the loader needs a type object with its parent type and
    // a create function.
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // Each frame answers with its own member, so no engine client has to be set up for the effects
    // to play.
    enClient* getClient() override { return &client; }
    BenchClient client;
};
objType BenchFrame::s_type("BenchFrame", &uiFrame::s_type, objCreate<BenchFrame>);

void write(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as given, which the image needs; the text files go the same way.
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Ten endless emitters of 1,000 endless particles each, spinning and
// drifting over a 320 x 480 screen.
struct Scene {
    // Set only by the constructor's last step. Each early return leaves it false, and both
    // benchmarks then skip instead of timing a half-built scene.
    bool ready = false;
    std::string dir;
    pg::GLView view;
    gfxSubsystem gfx;
    gfxRenderControl control;
    gvFileFactory* documents = nullptr;
    objSubsystem* objects = nullptr;
    uiView* root = nullptr;

    // Builds from the bottom up: files, GL view, driver, renderer, object subsystem, then the
    // assets and the screen that uses them. The pointers start as null so that the destructor can
    // tell how far this got.
    Scene()
    {
        (void)s_heapsReady;
        // mkdtemp writes the final name over the six X's, so the pattern has to be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "particles-XXXXXX").string();
        if (!mkdtemp(&pattern[0]))
            return;
        dir = pattern;
        File::initialize(0);
        documents = memNew(MEM_GVF, gvFileFactory)();
        documents->initialize();
        ps_setDevice(true, false);
        if (!view.create(320, 480)) {
            fprintf(stderr, "no OpenGL ES context: %s\n", view.error());
            return;
        }
        pg::GLView::s_setMain(&view);
        gfxDriverOGL_ES1_install();
        if (gfx.initialize() != 1 || control.createRenderer(nullptr, nullptr) != 1) {
            fprintf(stderr, "the graphics subsystem did not start\n");
            return;
        }
        // The screen names its classes only in text.
        objType::s_keepLinked({&uiView::s_type, &BenchFrame::s_type});
        objects = memNew(MEM_OBJECT, objSubsystem)();
        if (objects->initialize() != 1) {
            fprintf(stderr, "the object subsystem did not start\n");
            return;
        }
        // An uncompressed true-colour TGA: an 18-byte header giving 8 x 8 pixels at 24 bits, then
        // 8 * 8 * 3 = 192 bytes of mid grey, 210 bytes in all.
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = tga[14] = 8;
        tga[16] = 24;
        tga += std::string(8 * 8 * 3, '\x80');
        write(dir + "/dot.tga", tga);
        write(dir + "/dot.spr",
            "Material_0 = ~" + dir +
                "/dot.tga\nAnim Dot\n{\nSubAnim Still\n{\nFrame\n{\n"
                "Material = 0\n}\n}\n}\n");
        // Start equals Max, the rate is zero and the lifespan infinite, so the particle count
        // stays the same and each timed frame does comparable work. Around a frame at (160, 240)
        // the position ranges give x from 10 to 310 and y from 20 to 460, inside the 320 x 480
        // view.
        write(dir + "/swarm.ofx",
            "objEffect Fx\n{\n   eiParticleEmitter Swarm\n   {\n      Sprite\n      {\n         File = ~" + dir +
                "/dot.spr\n         BlendMode = ADD\n      }\n      Particles\n      {\n"
                "         Start = [ 1000, 1000 ]\n         Max = [ 1000, 1000 ]\n         Rate = [ 0.0, 0.0 ]\n"
                "         LifespanInfinite = true\n         RotVelMin = [ 0.0, 0.0, -90.0 ]\n"
                "         RotVelMax = [ 0.0, 0.0, 90.0 ]\n      }\n      Physics\n      {\n"
                "         PositionMin = [ -150.0, -220.0, 0.0 ]\n         PositionMax = [ 150.0, 220.0, 0.0 ]\n"
                "         VelocityMin = [ -5.0, -5.0, 0.0 ]\n         VelocityMax = [ 5.0, 5.0, 0.0 ]\n"
                "      }\n   }\n}\n");
        std::string ui = "uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n";
        for (int i = 0; i < 10; ++i)
            ui += "   BenchFrame Spot" + std::to_string(i) + "\n   {\n      Position = [ 160.0, 240.0, 0.0 ]\n   }\n";
        write(dir + "/screen.ui", ui + "}\n");
        root = static_cast<uiView*>(Object::load((dir + "/screen.ui").c_str(), nullptr, 0, nullptr));
        // The scene nodes must be attached before getSceneNode() below can give the renderer a
        // root to draw.
        if (!root || root->attachSceneNodes(-1) != 1) {
            fprintf(stderr, "the screen did not load\n");
            return;
        }
        control.addSceneRoot(root->getSceneNode());
        const std::string fx = dir + "/swarm.ofx";
        // The type check comes first because the cast to BenchFrame is unchecked.
        for (const ObjectNode* n = root->firstChildNode(); n; n = n->next)
            if (n->child && n->child->getType()->isA(&BenchFrame::s_type))
                static_cast<BenchFrame*>(n->child)->playEffect(fx.c_str(), nullptr);
        // One step runs before the check and outside the timing, so the emitters have started
        // their particles. Ten emitters of 1,000 must leave the shared free count at zero; a rest
        // means the load is not the one the benchmarks are named for.
        root->update(1.0f / 60.0f);
        ready = eiParticleEmitter::s_freeCount() == 0;
        if (!ready)
            fprintf(stderr, "particles free after the start: %d\n", eiParticleEmitter::s_freeCount());
    }

    // Undoes the constructor in reverse: the root leaves the renderer before it is destroyed, the
    // objects go before the renderer, and the GL view goes after the graphics code that draws
    // through it.
    ~Scene()
    {
        if (root) {
            control.removeSceneRoot(root->getSceneNode());
            root->destroy();
        }
        if (objects) {
            objects->shutdown();
            memDelete(MEM_OBJECT, objects);
        }
        control.destroyRenderer();
        gfx.shutdown();
        pg::GLView::s_setMain(nullptr);
        view.destroy();
        memDelete(MEM_GVF, documents);
        File::shutdown();
        // With an error code, a failed removal is reported there instead of being thrown out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Scene& scene()
{
    // Built on first use, before the caller's timed loop, and shared by both benchmarks. Particles
    // therefore carry on from where the previous run left them, and the teardown happens at
    // program exit.
    static Scene s;
    return s;
}

void BM_Simulate10000(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no OpenGL ES context or the particles did not start");
        return;
    }
    for (auto _ : state)
        s.root->update(1.0f / 60.0f);
    // Counts particles, not frames: 60 iterations make 600,000 items, so the reported rate is
    // particles per second.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Simulate10000)->Unit(benchmark::kMillisecond);

void BM_SimulateAndDraw10000(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no OpenGL ES context or the particles did not start");
        return;
    }
    for (auto _ : state) {
        // The same step as in BM_Simulate10000, followed by the draw, so the difference between
        // the two results is the cost of drawing.
        s.root->update(1.0f / 60.0f);
        s.gfx.update();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SimulateAndDraw10000)->Unit(benchmark::kMillisecond);

}  // namespace
