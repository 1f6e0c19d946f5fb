#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/ui/uiclipframe.h"
#include "engine/ui/uiview.h"
#include "engine/ui/uivisualwidget.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/ui/uienginehost.h"

class gvFileFactory;
class objSubsystem;

// A drawing widget: a line-list node drawn under the widget's name, culled
// against the clip rectangle in effect when its node was made.
class tsPanel : public uiVisualWidget {
public:
    static objType s_type;
    tsPanel();
    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &desc; }
    void applySceneNodeFlags() override;
    const float* getVisualClipRect() override { return clip; }

    gfxShadedNodeDesc desc;
    const float* clip = nullptr;
};

// The top of a test tree: records what the passing operations bring up
// ("focusGained:Name", "focusLost:Name", "enter:Name", "leave:Name",
// "release:Name") and, while "Reveal" is set, takes every reveal request.
class tsRoot : public uiFrame {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    void releaseCursors(uiWidget* widget) override { note("release", widget); }
    void onFocusGained(uiWidget* widget) override { note("focusGained", widget); }
    void onFocusLost(uiWidget* widget) override { note("focusLost", widget); }
    void onCursorEnter(uiWidget* widget) override { note("enter", widget); }
    void onCursorLeave(uiWidget* widget) override { note("leave", widget); }
    int revealRect(const float* rect) override;

    void note(const char* what, uiWidget* widget);
    std::vector<std::string> trace;
    std::vector<std::vector<float>> revealed;
    bool reveal = false;
};

// File layer, document cache, object subsystem (type table, effects, style
// maps) and a graphics subsystem over the recording driver. A fixture that
// sets m_host (and m_makeClient) before SetUp runs the engine instead: the
// object and graphics subsystems are then the engine's.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string writeFile(const std::string& name, const std::string& text) const;
    static std::string readFile(const std::string& path);
    // The object file's first object, or null.
    static Object* load(const std::string& path);
    template <class T> static T* find(Object* root, const char* path)
    {
        return static_cast<T*>(Object::find(root, &T::s_type, path, 1));
    }
    // The panels (with "[vp]" inside a viewport) one render of the tree draws.
    std::string draw(objScene* root);
    int liveNodes() const;

    std::string m_dir;
    gfxSubsystem* m_gfx = nullptr;
    objSubsystem* m_objects = nullptr;
    tsEngineHost* m_host = nullptr;
    tsEngineHost::MakeClient m_makeClient;

private:
    gvFileFactory* m_cache = nullptr;
};

// Four floats as text, for messages and comparisons.
std::string rectText(const float* r);
