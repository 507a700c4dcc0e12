/*
 * Gives PlatformNativeBase a heap-held std::mutex for components to lock around exclusive calls.
 * Each exclusiveCallBegin needs a matching exclusiveCallEnd on the same thread.
 */
#include "PlatformNativeBaseEx.h"

PlatformNativeBaseEx::PlatformNativeBaseEx() : PlatformNativeBase(), m_exclusiveCall(new std::mutex) {}

PlatformNativeBaseEx::PlatformNativeBaseEx(PString const& version, PString const& extentionName)
    : PlatformNativeBase(version, extentionName), m_exclusiveCall(new std::mutex)
{
}

PlatformNativeBaseEx::~PlatformNativeBaseEx() = default;

void PlatformNativeBaseEx::exclusiveCallBegin()
{
    m_exclusiveCall->lock();
}

void PlatformNativeBaseEx::exclusiveCallEnd()
{
    m_exclusiveCall->unlock();
}
