#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/runtime/profilefile.h"

class gvFileFactory;
class Profile;
class ProfileList;

std::vector<uint32_t> wide(const std::string& text);
std::string readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, const std::string& bytes);

// A fresh documents folder as the platform's user-data folder, the file
// layer, the document cache and the type table.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path home() const { return m_dir / "home"; }
    std::filesystem::path settingsFile(uint32_t id) const
    {
        return home() / "profiles" / (std::to_string(id) + ".gvf");
    }
    static Profile* create(ProfileList& list, const std::string& name);
    static Profile* find(const ProfileList& list, const std::string& name);
    // The last damage reported once count were, if any.
    static bool lastDamage(size_t count, ProfileFile::Damage* out);

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_previous;
    gvFileFactory* m_cache = nullptr;
};
