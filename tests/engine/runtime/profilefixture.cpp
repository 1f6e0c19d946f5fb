/*
 * Gives each profile test a throwaway folder with the engine layers started on top of it, and
 * takes both down afterwards. SetUp points ZARVO2_HOME at the folder before ps_initPlatform, then
 * starts the file layer, the document cache and the type table, which TearDown ends in reverse
 * order before it deletes the folder. The free functions widen names and move whole files as
 * bytes, so a test can damage a file and compare it exactly.
 */
#include "tests/engine/runtime/profilefixture.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "platform/app/bundle.h"

namespace fs = std::filesystem;

std::vector<uint32_t> wide(const std::string& text)
{
    std::vector<uint32_t> out(text.begin(), text.end());
    // The zero ends the name for callers that pass only data(); "Bo" becomes 66, 111, 0.
    out.push_back(0);
    return out;
}

std::string readAll(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

void ProfileTest::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "profiles-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
    m_previous = fs::current_path();
    fs::create_directories(m_dir / "home");
    setenv("ZARVO2_HOME", (m_dir / "home").c_str(), 1);
    pa::Bundle::overridePath(m_dir.string());
    ASSERT_EQ(1, ps_initPlatform());
    ASSERT_EQ((m_dir / "home/").string(), ps_getUserDataFolder());
    ASSERT_EQ(1, File::initialize(0));
    m_cache = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, m_cache->initialize());
    objType::s_buildTypeTable();
}

void ProfileTest::TearDown()
{
    objType::s_destroyTypeTable();
    memDelete(MEM_GVF, m_cache);
    File::shutdown();
    pa::Bundle::overridePath("");
    // The folder goes: leave the platform's folders relative to the working
    // directory, as they are before anything sets them, for later tests.
    setenv("ZARVO2_HOME", ".", 1);
    ps_initPlatform();
    unsetenv("ZARVO2_HOME");
    fs::current_path(m_previous);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

Profile* ProfileTest::create(ProfileList& list, const std::string& name)
{
    return list.createProfile(wide(name).data());
}

Profile* ProfileTest::find(const ProfileList& list, const std::string& name)
{
    return list.findProfile(wide(name).data());
}

bool ProfileTest::lastDamage(size_t count, ProfileFile::Damage* out)
{
    // With no damage reported the first test is false whatever count is, so the index never wraps
    // below zero.
    return ProfileFile::s_damageCount() > count && ProfileFile::s_damage(ProfileFile::s_damageCount() - 1, out);
}
