#pragma once

#include "engine/platform/ios/ios_platform.h"
#include "engine/runtime/objtype.h"
#include "platform/app/bundle.h"
#include "tests/game/server/serverfixture.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

// The server fixture with a documents folder of its own, the platform's
// folders pointed at it, and the type table built.
class DocumentsTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "documents-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_home = pattern;
        setenv("ZARVO2_HOME", m_home.c_str(), 1);
        pa::Bundle::overridePath(m_home);
        ASSERT_EQ(1, ps_initPlatform());
        objType::s_buildTypeTable();
    }

    void TearDown() override
    {
        objType::s_destroyTypeTable();
        pa::Bundle::overridePath("");
        setenv("ZARVO2_HOME", ".", 1);
        ps_initPlatform();
        unsetenv("ZARVO2_HOME");
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
        ServerTest::TearDown();
    }

    std::string m_home;
};
