#pragma once

#include <string>
#include <vector>

#include "engine/platform/application.h"
#include "engine/ui/uicontainer.h"
#include "engine/ui/uitextwidget.h"
#include "tests/engine/ui/uifixture.h"

// Text widgets over a font the test writes: animation "Main" (glyph
// height 16, so every line is 16 high) with 'A' 10, 'B' 20, ' ' 10 and
// 'i' 5 wide on one texture and 'Z' 10 wide on a second; animation "Small"
// with 'A' 4 and 'B' 8 wide.
class UiTextTest : public UiTest {
protected:
    enum { LINE = 16 };

    void SetUp() override;
    void TearDown() override;

    // A text widget under m_root, on the font, attached to the scene graph.
    uiTextWidget* makeText(const char* name, bool withFont = true);
    // One frame of the tree.
    void settle() { m_root->update(0.0f); }
    // Draws m_root's subtree through the scene graph and the recording geometry.
    void render();
    // "glyphs=<resolved> lines=<breaks> runs=<texture>x<count>,..." as the node has it.
    static std::string runsOf(const gfxTextNodeDesc* desc);

    std::string m_fontPath;
    int32_t m_fontId = -1;
    uiContainer* m_root = nullptr;
};

// Adds an application with its string table, loaded from the test's own
// string and variables files, before the UI services start.
class UiTextStringsTest : public UiTextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string m_appDir;
    Application* m_app = nullptr;
};

std::string utf8Of(const uint32_t* text);
std::vector<float> xsOf(const uiTextWidget* w, int pass = 0);
std::vector<float> ysOf(const uiTextWidget* w, int pass = 0);
