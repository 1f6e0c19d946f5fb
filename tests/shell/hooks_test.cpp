// The program's hook tables: one table installs them all, and says which are set.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/client/enautoplay.h"
#include "engine/runtime/enpartlink.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiview.h"
#include "shell/ios_apphooks.h"
#include "tests/engine/platform/logcapture.h"

namespace {

std::vector<iOS_HookTable> hookTables()
{
    std::vector<iOS_HookTable> tables(64);
    const int count = iOS_hookTables(tables.data(), static_cast<int>(tables.size()));
    EXPECT_LE(count, static_cast<int>(tables.size()));
    tables.resize(count);
    return tables;
}

bool s_lateInstalled = false;

}  // namespace

// One process from nothing set to everything set: nothing installs a table
// behind the table's back (a static initialiser, a constructor), and the
// table leaves none out.
TEST(ShellHooks, TheTableInstallsEveryHookTableItNamesAndNothingElseDoes)
{
    std::set<std::string> names;
    for (const iOS_HookTable& table : hookTables()) {
        EXPECT_TRUE(names.insert(table.name).second) << table.name << " is named twice";
        EXPECT_FALSE(table.installed) << table.name << " is set before the table installs it";
    }
    ASSERT_GE(names.size(), 20u);

    // A hierarchy made before start-up sets nothing of its own either.
    {
        uiHierarchy hierarchy;
    }
    EXPECT_EQ(nullptr, uiView::s_getDialogHooks());

    iOS_installHooks();
    for (const iOS_HookTable& table : hookTables())
        EXPECT_TRUE(table.installed) << table.name;
    // Installing again changes nothing: autoplay wraps the fresh profile
    // table once, as it did the first time.
    const enPartLink::Profiles* wrapped = enPartLink::s_profiles();
    iOS_installHooks();
    EXPECT_EQ(wrapped, enPartLink::s_profiles());
    EXPECT_TRUE(enAutoplay::s_linked());
    for (const iOS_HookTable& table : hookTables())
        EXPECT_TRUE(table.installed) << table.name << " after installing again";

    LogCapture log;
    EXPECT_EQ(0, iOS_checkHooks());
    EXPECT_EQ(std::string::npos, log.plain.find("is not installed")) << log.plain;
    for (const std::string& name : names)
        EXPECT_NE(std::string::npos, log.plain.find(name)) << name << " not in: " << log.plain;
}

// A row the application adds is installed with the others, and one that does
// not take is reported by name and counted.
TEST(ShellHooks, AnApplicationRowIsInstalledAndAMissingOneIsReported)
{
    ASSERT_TRUE(
        iOS_addAppHooks(iOS_AppHooks {"late table", [] { s_lateInstalled = true; }, [] { return s_lateInstalled; }}));
    ASSERT_TRUE(iOS_addAppHooks(iOS_AppHooks {"broken table", [] {}, [] { return false; }}));
    iOS_installHooks();
    EXPECT_TRUE(s_lateInstalled);

    LogCapture log;
    EXPECT_EQ(1, iOS_checkHooks());
    EXPECT_NE(std::string::npos, log.plain.find("broken table")) << log.plain;
    EXPECT_NE(std::string::npos, log.plain.find("is not installed")) << log.plain;
    const size_t listed = log.plain.find("hook tables: ");
    ASSERT_NE(std::string::npos, listed) << log.plain;
    const std::string line = log.plain.substr(listed, log.plain.find('\n', listed) - listed);
    EXPECT_NE(std::string::npos, line.find("late table")) << line;
    EXPECT_EQ(std::string::npos, line.find("broken table")) << line;
}
