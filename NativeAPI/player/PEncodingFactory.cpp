/*
 * Keeps a map from encoding id to description record for each factory, filled in the constructor,
 * and turns ids into new encodings. Table encodings are created as their own classes. Every other
 * registered id becomes a plain encoding wrapping a copy of its record, and an unregistered id
 * gives null.
 */
#include "PEncodingFactory.h"

#include "PEncoding.h"
#include "PVietnameseEncodings.h"

#include <map>

class PEncodingFactoryPrivate
{
public:
    PEncodingFactoryPrivate();

    // The map is ordered by id, so encodings() lists ids in ascending order.
    std::map<int, PEncodingPrivate> registry;
};

PEncodingFactoryPrivate::PEncodingFactoryPrivate()
{
    // The converter encodings are known to iconv under their conversion name;
    // their ids are the Windows code pages.
    const auto converter = [this](int id, const char* name) {
        registry[id] = PEncodingPrivate{id, name, id, name, name};
    };
    // The table encodings convert by tables of their own: no code page, no
    // conversion name.
    const auto table = [this](int id, const char* name) {
        registry[id] = PEncodingPrivate{id, name, 0, std::string(), std::string()};
    };

    // Id 0 is registered with an empty record; the encoding created for it refuses both
    // conversions because its id is below 1.
    registry[0] = PEncodingPrivate{};
    converter(775, "CP775");
    converter(866, "CP866");
    converter(1251, "CP1251");
    converter(1257, "CP1257");
    converter(1258, "CP1258");
    converter(20127, "CP20127");
    converter(20866, "KOI8-R");
    converter(65001, "UTF-8");
    table(PTCVN3Short::Id, "TCVN3_SHORT");
    table(PTCVN3::Id, "TCVN3");
    table(PTCVN3Low::Id, "TCVN3_LOW");
    table(PVNIShort::Id, "VNI_SHORT");
    table(PVNI::Id, "VNI");
    table(PVPS::Id, "VPS");
    table(PVISCII::Id, "VISCII");
    table(PVILAT::Id, "VILAT");
}

PEncodingFactory::PEncodingFactory() : d(std::make_shared<const PEncodingFactoryPrivate>()) {}

PEncodingFactory::~PEncodingFactory() = default;

std::list<int> PEncodingFactory::encodings() const
{
    std::list<int> ids;
    for (const auto& entry : d->registry)
        ids.push_back(entry.first);
    return ids;
}

bool PEncodingFactory::hasEncoding(const int& id) const
{
    return d->registry.count(id) != 0;
}

PEncoding* PEncodingFactory::create(const int& id) const
{
    // Table ids are matched before the registry lookup, so they get their own conversion classes
    // rather than their empty-named records.
    switch (id) {
    case PTCVN3Short::Id: return new PTCVN3Short;
    case PTCVN3::Id: return new PTCVN3;
    case PTCVN3Low::Id: return new PTCVN3Low;
    case PVNIShort::Id: return new PVNIShort;
    case PVNI::Id: return new PVNI;
    case PVPS::Id: return new PVPS;
    case PVISCII::Id: return new PVISCII;
    case PVILAT::Id: return new PVILAT;
    default: break;
    }
    if (!hasEncoding(id))
        return nullptr;
    // For example, 1251 is not a table id and is registered, so it gives an encoding on the record
    // {1251, CP1251, 1251, CP1251, CP1251}; 42 gives null.
    return new PEncoding(d->registry.at(id));
}

PEncoding* PEncodingFactory::create(const std::string&) const
{
    return nullptr;
}
