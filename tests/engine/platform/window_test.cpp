/*
 * Exercises the create results of a plain and an input window, the input manager pointer a window
 * holds, and the name, close and exit list of DynamicLibrary. The library tests use a subclass
 * that counts unloads and deletions in ints owned by the test, so the counts can still be read
 * once the objects are gone. The exit list is static, so the test that fills it empties it first.
 */
#include "engine/platform/dynamiclibrary.h"
#include "engine/platform/inputwindow.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/memorymanager.h"

namespace {

TEST(WindowTest, OnlyInputWindowsCanBeCreated)
{
    PlatformWindow plain;
    InputWindow input;
    Window& base = plain;
    Window& derived = input;
    EXPECT_EQ(0, base.create()) << "the engine refuses a window that keeps the base result";
    EXPECT_EQ(1, derived.create());
    EXPECT_EQ(1, base.onRequest());
    EXPECT_EQ(1, input.preFrame());
}

TEST(WindowTest, InputManagerIsSetAndClearedUnderTheLock)
{
    InputWindow window;
    EXPECT_EQ(nullptr, window.inputManager());
    // The window's address serves as a distinct non-null value; the test only compares it.
    inpManager* manager = reinterpret_cast<inpManager*>(&window);
    window.setInputManager(manager);
    EXPECT_EQ(manager, window.inputManager());
    window.setInputManager(nullptr);
    EXPECT_EQ(nullptr, window.inputManager());
}

class CountingLibrary : public DynamicLibrary {
public:
    CountingLibrary(const char* name, int* unloads, int* deletes)
        : DynamicLibrary(name), m_unloads(unloads), m_deletes(deletes)
    {
    }
    ~CountingLibrary() override { ++*m_deletes; }
    void unload() override { ++*m_unloads; }

private:
    int* m_unloads;
    int* m_deletes;
};

TEST(DynamicLibraryTest, NameIsCutAndCloseUnloads)
{
    int unloads = 0;
    int deletes = 0;
    const std::string longName(300, 'n');
    CountingLibrary library(longName.c_str(), &unloads, &deletes);
    EXPECT_EQ(std::string(259, 'n'), library.name());
    EXPECT_EQ(1, library.load());
    library.close();
    EXPECT_EQ(1, unloads);
}

TEST(DynamicLibraryTest, DestroyAllDeletesTheExitListOnce)
{
    DynamicLibrary::destroyAll();
    EXPECT_EQ(0, DynamicLibrary::exitListCount()) << "an empty list returns at once";
    int unloads = 0;
    int deletes = 0;
    // Made with memNew because the list deletes its entries itself; an object on the stack must
    // not be registered.
    DynamicLibrary::registerForExit(memNew(MEM_MAIN, CountingLibrary)("a", &unloads, &deletes));
    DynamicLibrary::registerForExit(memNew(MEM_MAIN, CountingLibrary)("b", &unloads, &deletes));
    EXPECT_EQ(2, DynamicLibrary::exitListCount());
    DynamicLibrary::destroyAll();
    // The second call must find an empty list; entries left in it would be deleted twice.
    DynamicLibrary::destroyAll();
    EXPECT_EQ(2, deletes);
    EXPECT_EQ(0, DynamicLibrary::exitListCount());
}

}  // namespace
