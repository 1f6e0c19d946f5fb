#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// Points ZARVO2_HOME at a fresh folder for the test and removes it after.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zarvo2-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        setenv("ZARVO2_HOME", home_.c_str(), 1);
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + home_ + "'").c_str());
        unsetenv("ZARVO2_HOME");
    }
    const std::string& home() const { return home_; }

private:
    std::string home_;
};
