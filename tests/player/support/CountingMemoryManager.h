#pragma once
// A test IMemoryManager that plays the platform's allocator: it fills every new
// block with a non-zero pattern (so a text written without its terminator shows),
// counts allocations and frees, can be told to fail, and reports every block still
// live when it goes away, as well as frees of blocks it never handed out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "IMemoryManager.h"

class CountingMemoryManager : public IMemoryManager {
public:
    static constexpr unsigned char kFill = 0xA5;

    ~CountingMemoryManager() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto const& block : m_live) {
            ADD_FAILURE() << "leaked block of " << block.second << " bytes";
            std::free(block.first);
        }
    }

    bool ADDIN_API AllocMemory(void** pMemory, unsigned long size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_allocCalls;
        m_lastRequest = size;
        if (!pMemory)
            return false;
        if (m_failures > 0) {
            --m_failures;
            *pMemory = m_pointerOnFailure;
            return false;
        }
        // One spare byte so that a zero-size block is still a distinct address.
        void* block = std::malloc(size + 1);
        if (!block)
            return false;
        std::memset(block, kFill, size + 1);
        m_live[block] = size;
        *pMemory = block;
        return true;
    }

    void ADDIN_API FreeMemory(void** pMemory) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_freeCalls;
        m_lastFreeAddress = pMemory;
        if (!pMemory || !*pMemory)
            return;
        auto it = m_live.find(*pMemory);
        if (it == m_live.end()) {
            ADD_FAILURE() << "FreeMemory of a block this manager did not hand out (or freed twice)";
            return;
        }
        std::free(it->first);
        m_live.erase(it);
        *pMemory = nullptr;
    }

    // The next n allocations answer false, leaving `pointer` in the caller's slot.
    void failNext(int n, void* pointer = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures = n;
        m_pointerOnFailure = pointer;
    }

    std::size_t liveBlocks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live.size();
    }
    // Size of a live block, or -1 when the address is no live block.
    long blockSize(void const* block) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_live.find(const_cast<void*>(block));
        return it == m_live.end() ? -1 : static_cast<long>(it->second);
    }
    int allocCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_allocCalls;
    }
    int freeCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_freeCalls;
    }
    unsigned long lastRequest() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRequest;
    }
    void** lastFreeAddress() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastFreeAddress;
    }

private:
    mutable std::mutex m_mutex;
    std::map<void*, unsigned long> m_live;
    int m_allocCalls = 0;
    int m_freeCalls = 0;
    unsigned long m_lastRequest = 0;
    void** m_lastFreeAddress = nullptr;
    int m_failures = 0;
    void* m_pointerOnFailure = nullptr;
};
