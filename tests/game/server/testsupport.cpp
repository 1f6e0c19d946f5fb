#include "engine/platform/memorymanager.h"

#include <gtest/gtest.h>

namespace {

// The contact and trace heaps are linear and need their buffers.
class MemoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(memoryManager()->initialize(), 0); }
};

::testing::Environment* const s_memory = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

}  // namespace
