/*
 * Checks that pg::GLView makes its own OpenGL ES 1.1 context and drawable, keeps its picture
 * across presents, and fails cleanly while it has neither. A test makes a view, makes it current,
 * draws with plain GL calls and reads pixels back, since GL calls act on whichever context is
 * current. Tests that need a driver are skipped where none can be had.
 */
#include <gtest/gtest.h>

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>
#include <string>

#include "platform/gl/glview.h"
#include "platform/window/window.h"

namespace {

// Makes the view or skips: a machine without an OpenGL ES 1.1 driver says so.
#define CREATE_OR_SKIP(view, w, h)                                                                                     \
    if (!(view).create((w), (h)))                                                                                      \
    GTEST_SKIP() << "No OpenGL ES 1.1 context can be made on this machine: " << (view).error()

TEST(GLView, ClearsPresentsAndReadsBackInItsOwnContext)
{
    pg::GLView view;
    // The skip returns from the enclosing function, so the macro belongs directly in a test body
    // and not in a helper.
    CREATE_OR_SKIP(view, 32, 48);
    ASSERT_TRUE(view.setCurrentContext());
    EXPECT_EQ(32, view.width());
    EXPECT_EQ(48, view.height());
    // Compares the 16 characters up to "1.1" and ignores whatever the driver appends.
    EXPECT_EQ(0, std::strncmp(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "OpenGL ES-CM 1.1", 16))
        << glGetString(GL_VERSION);
    // Nothing here calls glViewport, so the size must already have been set by the time the view
    // is current.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(32, viewport[2]);
    EXPECT_EQ(48, viewport[3]);

    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(view.swapBuffers());
    EXPECT_TRUE(view.swapBuffers());
    EXPECT_EQ(2u, view.presentCount());
    uint8_t pixel[4] = {};
    // (31, 47) is the last pixel of a 32 x 48 picture, the corner farthest from the origin. It is
    // read after two swaps, so presenting must leave both the picture and the current context in
    // place.
    glReadPixels(31, 47, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(255, pixel[0]);
    EXPECT_EQ(0, pixel[1]);
    EXPECT_EQ(255, pixel[2]);
    EXPECT_EQ(255, pixel[3]);
}

TEST(GLView, TwoViewsKeepTheirOwnPixels)
{
    pg::GLView a, b;
    CREATE_OR_SKIP(a, 8, 8);
    CREATE_OR_SKIP(b, 8, 8);
    const float colours[2][3] = {{1, 0, 0}, {0, 0, 1}};
    pg::GLView* views[2] = {&a, &b};
    // Both views are cleared before either is read. If they shared a drawable, the blue of the
    // second would have replaced the red of the first.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(views[i]->setCurrentContext());
        glClearColor(colours[i][0], colours[i][1], colours[i][2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(views[i]->setCurrentContext());
        uint8_t pixel[4] = {};
        glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(i == 0 ? 255 : 0, pixel[0]) << "view " << i;
        EXPECT_EQ(i == 1 ? 255 : 0, pixel[2]) << "view " << i;
    }
}

TEST(GLView, EmptyViewRefusesAndSaysWhy)
{
    pg::GLView view;
    EXPECT_FALSE(view.setCurrentContext());
    EXPECT_FALSE(view.swapBuffers());
    // A zero width is refused on any machine, so no skip is needed. The error text must name the
    // size asked for.
    EXPECT_FALSE(view.create(0, 10));
    EXPECT_FALSE(view.isValid());
    EXPECT_NE(std::string::npos, std::string(view.error()).find("0 x 10"));
    EXPECT_FALSE(view.setCurrentContext());

    // A view that was made and destroyed is empty again.
    CREATE_OR_SKIP(view, 4, 4);
    view.destroy();
    EXPECT_FALSE(view.setCurrentContext());
    EXPECT_FALSE(view.swapBuffers());
}

TEST(GLView, FramebufferIsCompleteOnlyWithADrawable)
{
    pg::GLView view;
    // 0 stands for having no drawable, and it needs no current context to ask.
    EXPECT_EQ(0u, view.framebufferStatus());
    CREATE_OR_SKIP(view, 16, 16);
    EXPECT_EQ(static_cast<unsigned>(GL_FRAMEBUFFER_COMPLETE_OES), view.framebufferStatus());
    view.destroy();
    EXPECT_EQ(0u, view.framebufferStatus());
}

// Headless the window has nothing to show in: frames are still presented
// and counted, and the window is left alone.
TEST(GLView, PresentsWithAHeadlessWindowAttached)
{
    // Declared before the view so that it is destroyed after it, because the view keeps a pointer
    // to the window.
    pw::Window window;
    ASSERT_TRUE(window.open("test", 16, 24)) << window.error();
    ASSERT_FALSE(window.isShown());
    pg::GLView view;
    CREATE_OR_SKIP(view, 16, 24);
    view.attachWindow(&window);
    view.setPresentRotation(90.0f);
    EXPECT_EQ(&window, view.window());
    ASSERT_TRUE(view.setCurrentContext());
    EXPECT_TRUE(view.swapBuffers());
    EXPECT_EQ(1u, view.presentCount());
    // The view and the window count separately: the frame counts as presented by the view although
    // the window was handed nothing.
    EXPECT_EQ(0u, window.presentCount());
}

TEST(GLView, MainViewAndOrientation)
{
    EXPECT_EQ(nullptr, pg::GLView::s_main());
    {
        pg::GLView view;
        EXPECT_EQ(pg::GLView::PORTRAIT, view.oldOrient());
        view.setOrientation(pg::GLView::LANDSCAPE_RIGHT);
        // Compared with the plain number, so renumbering the orientations would fail here.
        EXPECT_EQ(4, view.oldOrient());
        // The main view is a borrowed pointer, here to a local object, so the view's destructor
        // has to clear it or s_main would return a dangling address.
        pg::GLView::s_setMain(&view);
        EXPECT_EQ(&view, pg::GLView::s_main());
    }
    // A view that goes away is no longer the application's.
    EXPECT_EQ(nullptr, pg::GLView::s_main());
}

}  // namespace
