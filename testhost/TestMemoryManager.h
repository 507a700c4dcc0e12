#ifndef TESTMEMORYMANAGER_H
#define TESTMEMORYMANAGER_H

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "IMemoryManager.h"
#include "types.h"

// The platform's allocator as the tests play it: new blocks are filled with a non-zero
// pattern, every block is tracked, and freeing an unknown block is counted, not done.
class TestMemoryManager : public IMemoryManager
{
public:
    static const unsigned char FillPattern = 0xA5;

    TestMemoryManager() = default;
    ~TestMemoryManager() override;

    bool ADDIN_API AllocMemory(void** memory, unsigned long size) override;
    void ADDIN_API FreeMemory(void** memory) override;

    // Refuse the next n allocations, to see how the component copes.
    void failNextAllocations(int n);

    std::size_t liveBlocks() const;
    std::size_t allocations() const;
    std::size_t badFrees() const;
    // Size of a live block, 0 when the pointer is not one.
    std::size_t blockSize(const void* block) const;

    // The platform's side of a returned text: copies it up to its terminator (which must lie
    // inside the block) and frees the block. Throws std::logic_error for an unterminated text.
    std::u16string takeText(WCHAR_T* text);

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void*, std::size_t> m_blocks;
    std::size_t m_allocations = 0;
    std::size_t m_badFrees = 0;
    int m_failures = 0;
};

#endif
