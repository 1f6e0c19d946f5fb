#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/platform/memorymanager.h"
#include "engine/state/statemachine.h"

class gvFileFactory;

// What the test functions saw, in call order, from any thread:
// "I:state" init, "U:state:status" update, "T:state:status" term,
// "D:state:argument?" background done, "E:state:argument" event.
std::vector<std::string> traceTake();
void traceClear();
// The nested "Test::update gate" state ends its machine once this is set.
extern std::atomic<bool> g_gate;
// Test::gatedSM's loader waits in its load hook until this is set.
extern std::atomic<bool> g_loadGate;

// File layer, document cache and the state registries for one test; a
// scratch folder for ".sm" files; State Memory must balance at the end.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a ".sm" file into the scratch folder; → its path.
    std::string writeSm(const std::string& name, const std::string& text) const;
    std::string pathOf(const std::string& name) const { return m_dir + "/" + name; }

    gvFileFactory* m_cache = nullptr;
    std::string m_dir;
    size_t m_stateBytes = 0;
};
