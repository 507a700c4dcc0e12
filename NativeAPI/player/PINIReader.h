#pragma once

#include "PError.h"
#include "PPropertyBag.h"
#include "PString.h"

#include <string>

class PINIReaderPrivate;

// Reads "key = value" lines of a settings file into a bag; keeps what it read
// and answers later requests from it.
class PINIReader
{
public:
    explicit PINIReader(const PString& filePath);
    ~PINIReader();
    PINIReader(const PINIReader&) = delete;
    PINIReader& operator=(const PINIReader&) = delete;

    // Binds the reader to a path and forgets what it read and any failure.
    void setFilePath(const PString& filePath);
    // The kept settings, reading the file when none are kept yet. Never throws:
    // a failure gives an empty bag and is kept as the last error.
    PPropertyBag getSettings();
    PError lastError() const;

    static PPropertyBag readSettings(const PString& filePath, PError* error);

private:
    PINIReaderPrivate* d;
};

// Parses INI text already in memory. On a failure the bag is empty and the
// error (when given) says why; an empty text leaves the error untouched.
PPropertyBag parseIniData(const std::string& data, PError* error);
