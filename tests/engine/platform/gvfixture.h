/*
 * Sets up what a test of GVF documents needs and takes it down again afterwards. Tests write bytes
 * into the scratch folder, load them through the engine, and compare the resulting trees as dumped
 * text. The file layer starts before the cache and outlives it.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilefactory.h"

// The file layer, the document cache and a scratch folder for one test.
class GvfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "gvf-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so pattern holds the real folder
        // name only after this call.
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_dir = pattern;
        ASSERT_EQ(1, File::initialize(0));
        m_cache = memNew(MEM_GVF, gvFileFactory)();
        ASSERT_EQ(1, m_cache->initialize());
    }

    void TearDown() override
    {
        memDelete(MEM_GVF, m_cache);
        File::shutdown();
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the teardown.
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string pathOf(const std::string& name) const { return m_dir + "/" + name; }

    std::string writeFile(const std::string& name, const std::string& bytes) const
    {
        const std::string path = pathOf(name);
        FILE* f = fopen(path.c_str(), "wb");
        // ASSERT_NE would not compile in a function returning a value, hence the separate null
        // check below.
        EXPECT_NE(nullptr, f) << path;
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return path;
    }

    static std::string readFile(const std::string& path)
    {
        std::string out;
        FILE* f = fopen(path.c_str(), "rb");
        // A file that cannot be opened reads as "", just like an empty one.
        if (!f)
            return out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
            out.append(buf, n);
        fclose(f);
        return out;
    }

    gvFileFactory* m_cache = nullptr;
    std::string m_dir;
};

// A canonical one-line picture of a group's contents in item order, for
// comparing trees: values "name=type:value", groups "type:name(header){...}".
std::string gvDump(const gvGroup* group);
std::string gvDumpValue(const gvValue* v);
