/*
 * Checks that folder paths, the locale, the time zone and the machine name follow environment
 * variables and explicit overrides. Each test builds an EnvGuard first, which saves and clears the
 * variables it depends on, then sets them one at a time and asks the code under test again. The
 * environment belongs to the whole process, so the guard's destructor restores it when the test
 * body ends, even if an ASSERT returns early.
 */
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/folders.h"
#include "temphome.h"

namespace {

// Sets or clears environment variables for one case and restores them.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            const char* v = getenv(n);
            // An unset variable and one set to "" both store an empty string; had tells them
            // apart, so the destructor unsets the first and sets the second. The value is copied
            // because the pointer from getenv may not survive later changes.
            saved_.push_back({n, v ? std::string(v) : std::string(), v != nullptr});
            unsetenv(n);
        }
    }
    ~EnvGuard()
    {
        for (auto& s : saved_)
            s.had ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
    }

private:
    struct Saved {
        // Kept as a bare pointer, so callers must pass names that outlive the guard, such as
        // string literals.
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> saved_;
};

class FoldersTest : public TempHome { };

TEST_F(FoldersTest, DocumentsFollowTheVariablesInOrderAndAreCreated)
{
    // ZARVO2_HOME is not listed because the fixture sets it before the test and unsets it
    // afterwards.
    EnvGuard env({"XDG_DATA_HOME", "HOME", "TMPDIR"});
    setenv("ZARVO2_HOME", (home() + "/z").c_str(), 1);
    EXPECT_EQ(pf::Folders::documents(), home() + "/z/");
    struct stat st;
    EXPECT_EQ(stat((home() + "/z").c_str(), &st), 0);

    unsetenv("ZARVO2_HOME");
    // The trailing slash given here must not be doubled in the result.
    setenv("XDG_DATA_HOME", (home() + "/xdg/").c_str(), 1);
    EXPECT_EQ(pf::Folders::documents(), home() + "/xdg/zarvo2/");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home().c_str(), 1);
    EXPECT_EQ(pf::Folders::documents(), home() + "/.local/share/zarvo2/");
    EXPECT_EQ(stat((home() + "/.local/share/zarvo2").c_str(), &st), 0);

    EXPECT_EQ(pf::Folders::temporary(), "/tmp/");
    setenv("TMPDIR", (home() + "/t").c_str(), 1);
    EXPECT_EQ(pf::Folders::temporary(), home() + "/t/");
}

TEST(DeviceInfo, LocaleComesFromTheEnvironment)
{
    EnvGuard env({"LC_ALL", "LC_MESSAGES", "LANG"});
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* id;
        const char* language;
        const char* country;
    };
    // LC_ALL beats LANG, and whatever follows "." or "@" is dropped, so "fr_CA@euro" gives fr_CA.
    // "C" and no setting at all both fall back to en_US, while a bare "ja" leaves the country
    // empty.
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", "de_DE", "de", "DE"},
        {"fr_CA@euro", "de_DE.UTF-8", "fr_CA", "fr", "CA"},
        {nullptr, "C", "en_US", "en", "US"},
        {nullptr, nullptr, "en_US", "en", "US"},
        {nullptr, "ja", "ja", "ja", ""},
    };
    for (const Case& c : cases) {
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(pf::DeviceInfo::localeIdentifier(), c.id) << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(pf::DeviceInfo::languageCode(), c.language);
        EXPECT_EQ(pf::DeviceInfo::countryCode(), c.country);
    }
}

TEST(DeviceInfo, TimeZoneMachineAndOverrides)
{
    EnvGuard env({"TZ"});
    EXPECT_EQ(pf::DeviceInfo::timeZoneName(), "UTC");
    setenv("TZ", ":Europe/Paris", 1);
    EXPECT_EQ(pf::DeviceInfo::timeZoneName(), "Europe/Paris");

    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(pf::DeviceInfo::machine(), u.machine);
    pf::DeviceInfo::overrideMachine("iPad3,1");
    EXPECT_EQ(pf::DeviceInfo::machine(), "iPad3,1");
    // An empty string lifts the override, which would otherwise stay in force for later tests in
    // this process.
    pf::DeviceInfo::overrideMachine("");
    EXPECT_EQ(pf::DeviceInfo::machine(), u.machine);

    EXPECT_EQ(pf::DeviceInfo::systemVersion(), pf::DeviceInfo::kSystemVersion);
    pf::DeviceInfo::overrideSystemVersion("5.0.1");
    EXPECT_EQ(pf::DeviceInfo::systemVersion(), "5.0.1");
    pf::DeviceInfo::overrideSystemVersion("");
}

}  // namespace
