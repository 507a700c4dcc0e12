/*
 * Implements the test allocator. Every allocation records its block and size in a map under one
 * mutex. FreeMemory releases only blocks found in that map. The destructor frees whatever is still
 * live. takeText uses the recorded size to bound its search for a terminator before freeing the
 * block.
 */
#include "TestMemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

TestMemoryManager::~TestMemoryManager()
{
    for (const auto& block : m_blocks)
        std::free(const_cast<void*>(block.first));
}

bool TestMemoryManager::AllocMemory(void** memory, unsigned long size)
{
    if (!memory)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // While injected failures remain, each request uses up one and fails with a null result,
    // before anything is allocated or counted.
    if (m_failures > 0) {
        --m_failures;
        *memory = nullptr;
        return false;
    }
    // A zero-byte request still gets a distinct one-byte block, but it is recorded with size 0, so
    // blockSize reports 0 for it.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return false;
    std::memset(block, FillPattern, size ? size : 1);
    m_blocks.emplace(block, size);
    ++m_allocations;
    *memory = block;
    return true;
}

void TestMemoryManager::FreeMemory(void** memory)
{
    if (!memory || !*memory)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_blocks.find(*memory);
    // An unknown or already freed pointer is only counted; *memory keeps its value.
    if (it == m_blocks.end()) {
        ++m_badFrees;
        return;
    }
    std::free(*memory);
    m_blocks.erase(it);
    *memory = nullptr;
}

void TestMemoryManager::failNextAllocations(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures = n;
}

std::size_t TestMemoryManager::liveBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.size();
}

std::size_t TestMemoryManager::allocations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_allocations;
}

std::size_t TestMemoryManager::badFrees() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badFrees;
}

std::size_t TestMemoryManager::blockSize(const void* block) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_blocks.find(block);
    return it == m_blocks.end() ? 0 : it->second;
}

std::u16string TestMemoryManager::takeText(WCHAR_T* text)
{
    if (!text)
        return std::u16string();
    const std::size_t size = blockSize(text);
    if (size == 0)
        throw std::logic_error("text is not a block of the platform's memory manager");
    // The size is in bytes: with a two-byte WCHAR_T, a 10-byte block holds 5 units, and the scan
    // stops at the fifth.
    const std::size_t units = size / sizeof(WCHAR_T);
    std::size_t n = 0;
    while (n < units && text[n] != 0)
        ++n;
    if (n == units)
        throw std::logic_error("text handed to the platform is not zero-terminated");
    std::u16string result(text, n);
    void* block = text;
    FreeMemory(&block);
    return result;
}
