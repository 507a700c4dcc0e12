#pragma once

#include "pcowsync.h"

#include <memory>

// Copy functor for records that are copied member-wise: both forms of the
// copy functor contract, built on the record's copy constructor.
template <class T>
struct PDataCopyer
{
    T* operator()(const T* p) const { return new T(*p); }
    std::shared_ptr<T> operator()(const std::shared_ptr<T>& p) const
    {
        return std::make_shared<T>(*p);
    }
};

// Holder of one private record shared copy-on-write between the copies of a
// value. Reads go through the const accessors and never copy; an owner calls
// data() (which detaches) before it changes the record.
template <class T, class Copyer = PDataCopyer<T>>
class PSharedDataPtr
{
public:
    PSharedDataPtr() = default;
    // Takes ownership of a newly allocated record.
    explicit PSharedDataPtr(T* record) : m_d(record) {}
    explicit PSharedDataPtr(std::shared_ptr<T> record) : m_d(std::move(record)) {}
    PSharedDataPtr(const PSharedDataPtr&) = default;
    PSharedDataPtr(PSharedDataPtr&&) noexcept = default;
    PSharedDataPtr& operator=(const PSharedDataPtr& other)
    {
        if (m_d != other.m_d) {
            player::cowRelease(m_d.get());
            m_d = other.m_d;
        }
        return *this;
    }
    PSharedDataPtr& operator=(PSharedDataPtr&& other) noexcept
    {
        player::cowRelease(m_d.get());
        m_d = std::move(other.m_d);
        return *this;
    }
    virtual ~PSharedDataPtr() { player::cowRelease(m_d.get()); }

    // Makes this holder the sole owner of its record, cloning it when shared.
    virtual void detach()
    {
        if (!m_d)
            return;
        if (m_d.use_count() != 1) {
            std::shared_ptr<T> copy = Copyer()(m_d);
            player::cowRelease(m_d.get());
            m_d = std::move(copy);
        } else {
            player::cowAcquire(m_d.get());
        }
    }

    // Read access; never copies.
    const T* constData() const { return m_d.get(); }
    const T* operator->() const { return m_d.get(); }
    const T& operator*() const { return *m_d; }
    // Write access: detaches first.
    T* data()
    {
        detach();
        return m_d.get();
    }

    // A counted reference for readers that must keep the record alive.
    std::shared_ptr<const T> shared() const { return m_d; }

    bool isNull() const { return !m_d; }
    long useCount() const { return m_d.use_count(); }
    void reset(T* record = nullptr)
    {
        player::cowRelease(m_d.get());
        m_d.reset(record);
    }
    void reset(std::shared_ptr<T> record)
    {
        player::cowRelease(m_d.get());
        m_d = std::move(record);
    }
    void swap(PSharedDataPtr& other) noexcept { m_d.swap(other.m_d); }

private:
    std::shared_ptr<T> m_d;
};
