#pragma once
// A JNI method descriptor read into a return-type code and parameter-type codes. Copies share
// the parsed state.

#include <memory>
#include <vector>

#include "PString.h"

class PJniSignaturePrivate;

class PJniSignature
{
public:
    // Type codes: a base type in the low twelve bits, 0x2000 for an array of it.
    enum Type {
        None = 0,
        Void = 1,
        Boolean = 2,
        Byte = 3,
        Char = 4,
        Short = 5,
        Int = 6,
        Long = 7,
        Float = 8,
        Double = 9,
        Object = 0x100,
        String = 0x101,
        Array = 0x2000
    };

    PJniSignature();
    explicit PJniSignature(const PString& descriptor);
    ~PJniSignature();

    // Replaces the parsed state; true when a return type was recognised.
    bool parse(const PString& descriptor);
    bool isValid() const;
    int parametersCount() const;
    // 0 for an index out of range.
    int parameterType(int index) const;
    std::vector<int> parameterTypes() const;
    int retValueType() const;

private:
    std::shared_ptr<PJniSignaturePrivate> d;
};
