#ifndef XVFBENVIRONMENT_H
#define XVFBENVIRONMENT_H

// One private X server (DISPLAY) for all the tests of a program: made before the first test,
// ended after the last. Register it at namespace scope:
//   const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new xvfb::Environment);
// Apart from XvfbFixture.h, which programs without GoogleTest include too.

#include <gtest/gtest.h>

#include <memory>

#include "XvfbFixture.h"

namespace xvfb {

class Environment : public ::testing::Environment
{
public:
    void SetUp() override { server = std::make_unique<Server>(); }
    void TearDown() override { server.reset(); }

    std::unique_ptr<Server> server;
};

} // namespace xvfb

#endif
