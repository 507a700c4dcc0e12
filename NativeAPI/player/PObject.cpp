/*
 * Stores a type number and a name behind a private record. Each object stays entered in
 * PObjectManager from its base constructor until its base destructor runs.
 */
#include "PObject.h"

#include "PObjectManager.h"

class PObjectPrivate {
public:
    explicit PObjectPrivate(int type) : type(type) {}

    int type;
    PString name;
};

PObject::PObject() : PObject(0) {}

PObject::PObject(int type) : d(new PObjectPrivate(type))
{
    PObjectManager::registerObject(this);
}

PObject::~PObject()
{
    PObjectManager::unregisterObject(this);
    delete d;
}

void PObject::setName(PString const& name)
{
    d->name = name;
}

PString PObject::name() const
{
    return d->name;
}

std::uintptr_t PObject::guid() const
{
    return reinterpret_cast<std::uintptr_t>(this);
}

int PObject::type() const
{
    return d->type;
}
