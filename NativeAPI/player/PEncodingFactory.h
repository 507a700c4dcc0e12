#pragma once

#include <list>
#include <memory>
#include <string>

class PEncoding;
class PEncodingFactoryPrivate;

// The registry of encodings by id. Every factory fills a registry of its own;
// copies of a factory share it.
class PEncodingFactory
{
public:
    PEncodingFactory();
    virtual ~PEncodingFactory();

    // Registered ids in ascending order, 0 included.
    virtual std::list<int> encodings() const;
    virtual bool hasEncoding(const int& id) const;
    // A new encoding owned by the caller, or null for an unregistered id.
    virtual PEncoding* create(const int& id) const;
    // Encodings are not looked up by name: always null.
    virtual PEncoding* create(const std::string& name) const;

private:
    std::shared_ptr<const PEncodingFactoryPrivate> d;
};
