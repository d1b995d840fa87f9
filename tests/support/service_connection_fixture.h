// A fresh client state whose service connection is a scripted one.
#ifndef VEMO_TESTS_SERVICE_CONNECTION_FIXTURE_H
#define VEMO_TESTS_SERVICE_CONNECTION_FIXTURE_H

#include "runtime/client_state.h"

#include "tests/support/scripted_transport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vemo::testing {

// Differs from the 0x101 a scripted connect returns by default, so recorded calls show which
// connection they used.
constexpr std::uint32_t kServiceConnection = 0x4242;

class ScriptedServiceConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_client.reset();
        g_client.channel.setUp();
        g_client.channel.adopt(kServiceConnection);
    }
    void TearDown() override
    {
        g_client.channel.adopt(0);
        g_client.channel.tearDown();
    }

    // Built before SetUp and destroyed after TearDown, so the scripted table is published the
    // whole time the channel is up.
    ScriptedTransport t;
};

}  // namespace vemo::testing

#endif
