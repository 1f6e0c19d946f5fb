// Screenshots of the OpenGL ES 1 renderer: the frame read back at its end
// and written, turned upright, as a PNG file.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gfx_gles1/gfxrenderer_ogl_es1.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "platform/gl/pngfile.h"

namespace {

// Requests come from the main thread and the frame ends on the render
// thread; the names cross under this lock.
std::mutex s_lock;
std::string s_folder;
std::string s_pending;
std::string s_last;

}  // namespace

void gfxRendererOGL_ES1::s_setScreenshotFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_folder = folder ? folder : "";
}

void gfxRendererOGL_ES1::s_requestScreenshot(const char* name)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_pending = name && *name ? name : "screenshot";
}

bool gfxRendererOGL_ES1::pictureRequested() const
{
    std::lock_guard<std::mutex> lock(s_lock);
    return !s_pending.empty() || screenshotRequested();
}

const char* gfxRendererOGL_ES1::s_lastScreenshot()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_last.c_str();
}

bool gfxRendererOGL_ES1::readPicture(std::vector<uint8_t>* rgba, int* width, int* height)
{
    int w = 0, h = 0;
    ps_getScreenSize(&w, &h);
    if (w <= 0 || h <= 0)
        return false;
    // The picture is drawn turned by the screen's rotation; the file is upright.
    pg::readFramebuffer(0, 0, w, h, ps_getScreenRotation(), rgba, width, height);
    return true;
}

int gfxRendererOGL_ES1::writeScreenshot()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_pending.empty() && !screenshotRequested())
            return 1;
        std::string name = s_pending;
        if (name.empty()) {
            char numbered[32];
            std::snprintf(numbered, sizeof(numbered), "screenshot_%06llu",
                static_cast<unsigned long long>(frameTimer().frameCount()));
            name = numbered;
        }
        s_pending.clear();
        // Without a folder of the run's, the player's picture goes straight
        // into the documents folder: written beside the program first, two
        // copies of the game there on the same frame took each other's.
        const char* documents = ps_getDocumentsFolder();
        const std::string folder = !s_folder.empty() ? s_folder : documents ? documents : "";
        path = folder.empty() ? name + ".png" : folder + (folder.back() == '/' ? "" : "/") + name + ".png";
    }
    std::vector<uint8_t> pixels;
    int pictureWidth = 0, pictureHeight = 0;
    if (!readPicture(&pixels, &pictureWidth, &pictureHeight))
        return 0;
    if (!pg::writePng(path.c_str(), pixels.data(), pictureWidth, pictureHeight, pictureWidth * 4)) {
        logError("gfxRendererOGL_ES1::writeScreenshot(): Could not write ^B%s^^.\f", path.c_str());
        return 0;
    }
    std::lock_guard<std::mutex> lock(s_lock);
    s_last = path;
    return 1;
}
