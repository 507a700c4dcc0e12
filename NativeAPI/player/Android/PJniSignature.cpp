#include "PJniSignature.h"

#include <string>

class PJniSignaturePrivate
{
public:
    int returnType = PJniSignature::None;
    std::vector<int> parameters;
};

namespace {

int baseType(char c)
{
    switch (c) {
    case 'Z': return PJniSignature::Boolean;
    case 'B': return PJniSignature::Byte;
    case 'C': return PJniSignature::Char;
    case 'S': return PJniSignature::Short;
    case 'I': return PJniSignature::Int;
    case 'J': return PJniSignature::Long;
    case 'F': return PJniSignature::Float;
    case 'D': return PJniSignature::Double;
    default: return PJniSignature::None;
    }
}

} // namespace

PJniSignature::PJniSignature() : d(std::make_shared<PJniSignaturePrivate>()) {}

PJniSignature::PJniSignature(const PString& descriptor) : PJniSignature()
{
    parse(descriptor);
}

PJniSignature::~PJniSignature() = default;

bool PJniSignature::parse(const PString& descriptor)
{
    d->returnType = None;
    d->parameters.clear();
    const std::string text = descriptor.trimed().toStdString();
    if (text.empty() || text[0] != '(' || text.rfind(')') == std::string::npos)
        return false;

    int pendingArray = 0;
    bool inReturn = false;
    int returnType = None;
    std::vector<int> parameters;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        int type = None;
        if (c == ')') {
            inReturn = true;
            continue;
        } else if (c == '[') {
            pendingArray = Array;
            continue;
        } else if (c == 'V') {
            if (!inReturn || pendingArray)
                return false;
            returnType = Void;
            continue;
        } else if (c == 'L') {
            const std::size_t end = text.find(';', i + 1);
            if (end == std::string::npos)
                return false;
            type = text.compare(i + 1, end - i - 1, "java/lang/String") == 0 ? String : Object;
            i = end;
        } else if ((type = baseType(c)) == None) {
            return false;
        }
        type += pendingArray;
        pendingArray = 0;
        if (inReturn)
            returnType = type;
        else
            parameters.push_back(type);
    }
    d->returnType = returnType;
    d->parameters = std::move(parameters);
    return isValid();
}

bool PJniSignature::isValid() const
{
    return d->returnType != None;
}

int PJniSignature::parametersCount() const
{
    return static_cast<int>(d->parameters.size());
}

int PJniSignature::parameterType(int index) const
{
    if (index < 0 || index >= parametersCount())
        return None;
    return d->parameters[static_cast<std::size_t>(index)];
}

std::vector<int> PJniSignature::parameterTypes() const
{
    return d->parameters;
}

int PJniSignature::retValueType() const
{
    return d->returnType;
}
