#include "PEvent.h"

#include <mutex>

class PEventPrivate
{
public:
    PEventPrivate(int t, const PEvent::Values& v) : type(t), values(v) {}

    int type;
    mutable std::mutex mutex;
    PEvent::Values values;
};

PEvent::PEvent() : d(new PEventPrivate(0, Values())) {}

PEvent::PEvent(int type) : d(new PEventPrivate(type, Values())) {}

PEvent::PEvent(int type, const Values& values) : d(new PEventPrivate(type, values)) {}

PEvent::PEvent(PEventPrivate* p) : d(p) {}

PEvent::PEvent(PEvent&& other) noexcept : d(other.d)
{
    other.d = nullptr;
}

PEvent& PEvent::operator=(PEvent&& other) noexcept
{
    if (this != &other) {
        delete d;
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

PEvent::~PEvent()
{
    delete d;
}

PEvent* PEvent::copy() const
{
    return new PEvent(type(), fieldsValues());
}

int PEvent::type() const
{
    return d->type;
}

PVariant PEvent::value(const PString& name) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->values.value(name, PVariant());
}

void PEvent::setValue(const PString& name, const PVariant& value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->values.setValue(name, value);
}

void PEvent::setValues(const Values& values)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->values = values;
}

PEvent::Values PEvent::fieldsValues() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->values;
}

std::vector<PString> PEvent::fields() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->values.keys();
}
