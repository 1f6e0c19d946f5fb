/*
 * Backs tests that use the shipped dialogs: a log sink that sorts output into errors and warnings,
 * level records with fixed values, and a fixture that runs an application under the UI test base.
 * SetUp builds in layers, first the application and archives, then the hooks, then the hierarchy
 * and its touch device; TearDown takes them apart, the application last. Dialogs loaded through
 * loadDialog or showDialog have their paths noted in loaded, from which TearDown unloads them. The
 * remaining helpers read widgets, or post touches and run a frame.
 */
#include "tests/game/data/dialogfixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/stringtable.h"
#include "engine/scene/objeffectfactory.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidgetkit.h"
#include "game/client/uidialoggame.h"
#include "tests/engine/gfx/recordingdriver.h"

// Files text under the level last given to setLevel, not under the int argument, and drops levels
// above 1. A line may come in pieces: at level 0, "a" and then "b\n" make one entry, "ab\n". A
// write at the other kept level starts a new entry even if the last one still lacks its newline.
void ErrorCapture::write(int, const char* text)
{
    if (m_level > 1)
        return;
    std::vector<std::string>& lines = m_level == 0 ? errors : warnings;
    if (!m_open || m_openLevel != m_level)
        lines.emplace_back();
    lines.back() += text;
    m_open = !lines.back().empty() && lines.back().back() != '\n';
    m_openLevel = m_level;
}

namespace {

// Entries keep their own newlines, so nothing is put between them.
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

}  // namespace

std::string ErrorCapture::text() const
{
    return joined(errors);
}

std::string ErrorCapture::warningText() const
{
    return joined(warnings);
}

LevelRecords::LevelRecords() : script(), progress(), score(), mapName()
{
    const char* name = "MAP_CAVERN";
    // The initialiser list has zeroed mapName, so the ten characters of the key are followed by
    // the zero that ends it.
    for (size_t i = 0; name[i]; ++i)
        mapName[i] = static_cast<unsigned char>(name[i]);
    script.mapName = mapName;
    progress.gameMode = 0;
    progress.stage = 1;
    progress.level = 2;
    progress.levelCounter = 1;
}

LevelRecords::~LevelRecords() = default;

std::string DataTest::sourceDirPath()
{
    // The environment variable wins over the path compiled in.
    const char* dir = getenv("ZARVO_SOURCE_DIR");
    return dir ? dir : ZARVO_SOURCE_DIR;
}

std::vector<std::string> DataTest::dialogFiles()
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(sourceDirPath() + "/data/scripts/interface")) {
        const std::string name = entry.path().filename().string();
        // The device hierarchies are roots, not dialogs.
        if (entry.path().extension() == ".ui" && name.rfind("hierarchy_", 0) != 0)
            out.push_back("data/scripts/interface/" + name);
    }
    // A directory iterator promises no order; sorting gives the same list on each run.
    std::sort(out.begin(), out.end());
    return out;
}

void DataTest::SetUp()
{
    // The application's file layer and string table come first; the UI
    // services register their paths after it.
    std::string pattern = (std::filesystem::temp_directory_path() / "dialogs-app-XXXXXX").string();
    // mkdtemp overwrites the X's in place, hence the writable buffer. A failed ASSERT here or
    // below ends SetUp early, but TearDown still runs, which is why it tests h, m_effects and
    // m_app first.
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_appDir = pattern;
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(m_appDir);
    m_app = new Application();
    const int started = m_app->initialize();
    // Goes back before the result is checked, so a failed start does not leave the process in the
    // temporary directory.
    std::filesystem::current_path(back);
    ASSERT_EQ(1, started);
    UiTest::SetUp();

    const char* built = getenv("ZARVO_BINARY_DIR");
    const std::string binary = built ? built : ZARVO_BINARY_DIR;
    ASSERT_EQ(1, File::loadArchive((binary + "/game/data.qzz").c_str(), 0)) << "build the data archive first";
    ASSERT_EQ(1, File::loadArchive((binary + "/game/locale/" + language() + ".qzz").c_str(), 0));
    ASSERT_NE(nullptr, Application::stringTable());
    ASSERT_EQ(1, Application::stringTable()->load("strings.gvf"));

    m_effects = memNew(MEM_OBJECT, objEffectFactory)();
    ASSERT_EQ(1, m_effects->initialize());
    objEffectFactory::s_install(m_effects);
    uiControl::s_installHooks();
    uiBackground::s_installHooks();
    // The widgets the program installs at start-up: entries, lists, toggles.
    uiWidgetKit::s_installHooks();
    uiDialog::s_installViewHooks();
    uiDialog::s_sharedContext()->declare();
    uiDialogGame::s_link();

    h = new uiHierarchy();
    h->attachSceneNodes(-1);
    const float size[2] = {1024, 768};
    h->setScreenSize(size);
    const std::string root = writeFile("root.ui",
        "uiHierarchy Root\n{\n   uiView Content\n   {\n      Width = 1024.0\n"
        "      Height = 768.0\n      LogicalWidth = -1.0\n"
        "      LogicalHeight = -1.0\n   }\n}\n");
    ASSERT_EQ(1, Object::loadRoot(h, root.c_str()));
    h->attachSceneNodes(-1);
    h->setClient(0);

    touch = new tsTouchDevice();
    inpContext* cursor = uiHierarchy::s_cursorContext();
    cursor->declare();
    // The item is found by name and pointed at input 0 of the touch device before bindContext is
    // given the context.
    for (inpItem* item = cursor->items(); item; item = item->next)
        if (std::strcmp(item->name, "Touches") == 0) {
            item->binding.device = tsTouchDevice::DEVICE_ID;
            item->binding.input = 0;
        }
    touch->instance->bindContext(h, cursor);
}

void DataTest::measureArt()
{
    RecordingDriver::get().imageTextures = true;
}

void DataTest::TearDown()
{
    RecordingDriver::get().imageTextures = false;
    delete touch;
    touch = nullptr;
    if (h) {
        for (const std::string& path : loaded)
            h->unloadDialog(path.c_str());
        h->destroy();
    }
    h = nullptr;
    // Uninstalled before it is freed, so the installed pointer does not outlive the factory.
    objEffectFactory::s_install(nullptr);
    if (m_effects)
        memDelete(MEM_OBJECT, m_effects);
    m_effects = nullptr;
    uiDialog::s_setControlHooks(nullptr);
    uiFrame::s_setBackgroundHooks(nullptr);
    uiView::s_setDialogHooks(nullptr);
    UiTest::TearDown();
    if (m_app) {
        m_app->shutdown();
        delete m_app;
    }
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_appDir, ec);
}

uiDialog* DataTest::loadDialog(const std::string& path)
{
    uiDialog* dialog = h->loadDialog(path.c_str());
    if (dialog)
        loaded.push_back(path);
    return dialog;
}

uiDialog* DataTest::showDialog(const std::string& path)
{
    // A dialog that loads but cannot be shown gives null, yet its path is already in loaded and
    // TearDown still unloads it.
    uiDialog* dialog = loadDialog(path);
    if (!dialog || !h->showDialog(path.c_str()))
        return nullptr;
    frame();
    return dialog;
}

// "(none)" tells a missing widget from one whose text is null or empty, which gives "".
std::string DataTest::shown(Object* root, const char* path)
{
    uiTextWidget* w = static_cast<uiTextWidget*>(Object::find(root, &uiTextWidget::s_type, path, 0));
    if (!w)
        return "(none)";
    std::string out;
    for (const uint32_t* c = w->displayText(); c && *c; ++c) {
        char bytes[8];
        const int n = strEncodeUtf8(*c, bytes);
        out.append(bytes, static_cast<size_t>(n));
    }
    return out;
}

// A path that finds no widget also gives false, so a false alone does not prove that the widget
// exists and is hidden.
bool DataTest::visible(Object* root, const char* path)
{
    uiWidget* w = static_cast<uiWidget*>(Object::find(root, &uiWidget::s_type, path, 0));
    return w && w->isVisible();
}

void DataTest::screenCentre(uiWidget* widget, float* x, float* y)
{
    // The rectangle holds two opposite corners, so {100, 200, 300, 260} has its centre at (200,
    // 230).
    const float* r = static_cast<uiControl*>(widget)->screenRect();
    *x = 0.5f * (r[0] + r[2]);
    *y = 0.5f * (r[1] + r[3]);
}

std::vector<uiWidget*> DataTest::keyStops(uiDialog* dialog)
{
    std::vector<uiWidget*> stops;
    // Ends at null or at a control already listed, not just at the first one: an order of A, B, C,
    // B gives three stops instead of looping for ever.
    for (uiWidget* c = dialog->nextControl(nullptr); c && std::find(stops.begin(), stops.end(), c) == stops.end();
         c = dialog->nextControl(c))
        stops.push_back(c);
    return stops;
}

void DataTest::tap(float x, float y)
{
    // Both events carry touch id 1 and the same point, so they read as one finger that did not
    // move; the single frame comes after both.
    touch->post(inpTouchEvent::BEGAN, {{1, inpTouchPoint::BEGAN, x, y}});
    touch->post(inpTouchEvent::ENDED, {{1, inpTouchPoint::ENDED, x, y}});
    frame();
}
