#pragma once

#include "PlatformNativeBase.h"

#include <memory>
#include <mutex>

// Adds the exclusive-call mutex with which the component serialises some of
// its own entry points. The mutex is plain: a holder must not call another
// operation that takes it.
class PlatformNativeBaseEx : public PlatformNativeBase
{
public:
    PlatformNativeBaseEx();
    PlatformNativeBaseEx(PString const& version, PString const& extentionName);
    ~PlatformNativeBaseEx() override;

    void exclusiveCallBegin();
    void exclusiveCallEnd();

private:
    std::unique_ptr<std::mutex> m_exclusiveCall;
};
