#pragma once

#include "pcowsync.h"

#include <memory>
#include <unordered_map>
#include <vector>

template <class K, class V>
class KeyValueInterface
{
public:
    virtual ~KeyValueInterface() = default;
    virtual void setValue(const K& key, const V& value) = 0;
    virtual V value(const K& key, const V& defaultValue = V()) const = 0;
};

// Hash map whose whole table is shared copy-on-write between copies: copying
// is one reference, the first change after sharing copies the table.
template <class K, class V, class Map = std::unordered_map<K, V>>
class KeyValue : public KeyValueInterface<K, V>
{
public:
    using MapType = Map;

    KeyValue() : d(std::make_shared<KeyValuePrivate>()) {}
    KeyValue(const KeyValue&) = default;
    KeyValue& operator=(const KeyValue& other)
    {
        if (d != other.d) {
            player::cowRelease(d.get());
            d = other.d;
        }
        return *this;
    }
    // A KeyValue always refers to a map, so a move shares like a copy.
    KeyValue(KeyValue&& other) : d(other.d) {}
    KeyValue& operator=(KeyValue&& other) { return *this = static_cast<const KeyValue&>(other); }
    ~KeyValue() override { player::cowRelease(d.get()); }

    void setValue(const K& key, const V& value) override
    {
        detach();
        d->map.insert_or_assign(key, value);
    }

    V value(const K& key, const V& defaultValue = V()) const override
    {
        const auto it = d->map.find(key);
        return it == d->map.end() ? defaultValue : it->second;
    }

    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(d->map.size());
        for (const auto& entry : d->map)
            result.push_back(entry.first);
        return result;
    }

    void clear()
    {
        detach();
        d->map.clear();
    }

    void detach()
    {
        if (d.use_count() != 1) {
            auto copy = std::make_shared<KeyValuePrivate>(*d);
            player::cowRelease(d.get());
            d = std::move(copy);
        } else {
            player::cowAcquire(d.get());
        }
    }

    // Read access for the owners' own reads (entry count, key test).
    const Map& map() const { return d->map; }
    std::size_t size() const { return d->map.size(); }
    bool contains(const K& key) const { return d->map.find(key) != d->map.end(); }

private:
    struct KeyValuePrivate
    {
        Map map;
    };
    std::shared_ptr<KeyValuePrivate> d;
};
