#pragma once
// The bridge connected to a test host that plays the platform's Android interface over the
// tests' JVM; disconnected again after each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "JvmTest.h"
#include "TestAndroidHost.h"
#include "TestConnection.h"
#include "pjnihelper.h"

class ConnectedBridge : public testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<TestAndroidHost>(jvm::env(), jvm::classLoader());
        connection.setInterface(eIAndroidHost, host.get());
        ASSERT_TRUE(PJNIHelper::connect(&connection));
    }

    void TearDown() override { PJNIHelper::disconnect(); }

    // How often the host was asked for the class.
    int lookups(const std::u16string& name) const
    {
        int n = 0;
        for (const std::u16string& requested : host->requestedClasses())
            n += requested == name;
        return n;
    }

    TestConnection connection;
    std::unique_ptr<TestAndroidHost> host;
};

// "code message" of an error, for readable comparisons.
inline std::string describe(const PError& error)
{
    return std::to_string(error.code()) + " " + error.message().toStdString();
}

constexpr const char* kProbe = "kestrune.test.BridgeProbe";
constexpr const char* kPeerConstructor = "(Landroid/app/Activity;J)V";
