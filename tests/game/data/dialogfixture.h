#pragma once

#include <string>
#include <vector>

#include "engine/platform/logsink.h"
#include "game/shared/gamedatablock.h"
#include "tests/engine/ui/uicontrolfixture.h"

class Application;
class objEffectFactory;
class uiTextWidget;

// Keeps the error lines the log writes while it is attached.
class ErrorCapture : public LogSink {
public:
    ErrorCapture() { attach(); }
    ~ErrorCapture() override { detach(); }
    void setLevel(int level) override { m_level = level; }
    void write(int, const char* text) override;
    std::string text() const;
    std::string warningText() const;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

private:
    int m_level = 2;
    bool m_open = false;
    int m_openLevel = 2;
};

// Records the server would publish for one level, all zero but the level's
// place: adventure stage 1, level 2.
struct LevelRecords {
    LevelRecords();
    ~LevelRecords();
    gameLevelScript script;
    gameProgress progress;
    gameScore score;
    uint32_t mapName[32];  // the longest map name key and its end
};

// The program's data archive and a language's strings (English unless a
// test names another), and a 1024 by 768
// hierarchy that loads the shipped dialogs and takes touches.
class DataTest : public UiTest {
public:
    // Every dialog file of the data set, by archive path.
    static std::vector<std::string> dialogFiles();
    static std::string sourceDirPath();

protected:
    void SetUp() override;
    void TearDown() override;
    // The language whose strings the dialogs show.
    virtual std::string language() const { return "english"; }

    // Loads a shipped dialog by its archive path ("data/scripts/interface/x.ui").
    uiDialog* loadDialog(const std::string& path);
    uiDialog* showDialog(const std::string& path);
    // Glyph and picture sizes come from the font and image files until the
    // test ends.
    static void measureArt();
    void frame(float seconds = 0.0f) { h->update(seconds); }
    // The text a widget shows, as UTF-8; "(none)" without the widget.
    static std::string shown(Object* root, const char* path);
    static bool visible(Object* root, const char* path);
    // A tap (press and release) at a point of the screen.
    void tap(float x, float y);
    // Where a widget's centre lies on the screen.
    static void screenCentre(uiWidget* widget, float* x, float* y);
    // The controls Tab goes through from the dialog's first, once each.
    static std::vector<uiWidget*> keyStops(uiDialog* dialog);

    uiHierarchy* h = nullptr;
    tsTouchDevice* touch = nullptr;
    std::vector<std::string> loaded;

private:
    Application* m_app = nullptr;
    std::string m_appDir;
    objEffectFactory* m_effects = nullptr;
};
