#ifndef PEVENT_H
#define PEVENT_H

#include <vector>

#include "KeyValue.h"
#include "PString.h"
#include "PVariant.h"

class PEventPrivate;

// A typed bag of named values: what devices deliver and input processors emit.
// Every access to the values goes through the event's own mutex.
class PEvent
{
public:
    typedef KeyValue<PString, PVariant> Values;

    PEvent();
    explicit PEvent(int type);
    PEvent(int type, const Values& values);
    explicit PEvent(PEventPrivate* d); // adopts the record
    PEvent(PEvent&& other) noexcept;
    PEvent& operator=(PEvent&& other) noexcept;
    PEvent(const PEvent&) = delete;
    PEvent& operator=(const PEvent&) = delete;
    virtual ~PEvent();

    // A new event with the same type and values; the caller owns it.
    virtual PEvent* copy() const;

    int type() const;
    PVariant value(const PString& name) const;
    void setValue(const PString& name, const PVariant& value);
    void setValues(const Values& values);
    Values fieldsValues() const;
    std::vector<PString> fields() const;

private:
    PEventPrivate* d;
};

#endif
