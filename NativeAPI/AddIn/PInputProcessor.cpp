/*
 * Holds a processor's parameters, its data and error callbacks and its debug handler in one
 * private block guarded by one mutex. Device threads come in through deviceInput and deviceError,
 * which run the virtual processInput and processError and log and swallow whatever escapes. The
 * base handlers log first, outside the lock, then call the matching callback with the lock held.
 * Because the setters take the same lock, a callback cannot be replaced while it runs.
 */
#include "PInputProcessor.h"

#include <exception>
#include <mutex>

#include "KeyValue.h"
#include "pbase64.h"
#include "PDebug.h"
#include "PIODeviceEvent.h"

class PInputProcessorPrivate
{
public:
    // Destroyed in reverse order: handler, error callback, data callback, parameters, lock.
    mutable std::mutex lock;
    KeyValue<PString, PVariant> parameters;
    PInputProcessor::Callback callback;
    PInputProcessor::ErrorCallback errorCallback;
    PInputProcessor::DebugMessageHandler debugMessageHandler;
};

PInputProcessor::PInputProcessor() : d(new PInputProcessorPrivate) {}

PInputProcessor::~PInputProcessor()
{
    delete d;
}

// Works on a copy of the handler, so the emptiness test and the call use the same function object.
void PInputProcessor::log(const std::string& line) const
{
    const DebugMessageHandler handler = d->debugMessageHandler;
    if (!handler)
        return;
    try {
        PDebug::getInstance(handler) << line;
    } catch (...) {
        // A failing log writer must not take the data path down with it.
    }
}

// Must be called from inside a catch block: the bare throw rethrows the active exception only to
// classify it. A PError gives its toString, a std::exception its what(), and anything else keeps
// the generic text.
void PInputProcessor::logCurrentException(const char* where) const
{
    std::string what = "unexpected exception";
    try {
        throw;
    } catch (const PError& e) {
        what = e.toString().toStdString();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    log(std::string(where) + ": dropped after exception: " + what);
}

void PInputProcessor::processInput(PEvent* event)
{
    try {
        // A null event, or an event of another type, is logged and dropped without reaching the
        // callback.
        if (!event || event->type() != PIODeviceEvent::Type) {
            log("PInputProcessor::processInput:Event data corrupted");
            return;
        }
        // The hex and base64 dump is built only when a handler exists. An empty input passes ""
        // instead of the array's pointer, so the string is built from a valid pointer with length
        // 0.
        if (d->debugMessageHandler) {
            const PByteArray bytes = event->value(PString("input")).toByteArray();
            const std::string input(bytes.size() ? reinterpret_cast<const char*>(bytes.constData()) : "",
                                    bytes.size());
            log("Event:DevId:Data = " + event->value(PString("EventName")).toStdString() + " : " +
                event->value(PString("DevId")).toStdString() + " : " + player::string2hex(input, " ", "0x") + " : " +
                player::raw2Base64(input));
        }
        // The lock covers only the callback call, so the logging above never blocks the setters.
        std::lock_guard<std::mutex> guard(d->lock);
        if (d->callback)
            d->callback(event);
    } catch (...) {
        logCurrentException("PInputProcessor::processInput");
    }
}

void PInputProcessor::processError(const PError& error)
{
    try {
        if (d->debugMessageHandler)
            log("PInputProcessor::processError" + error.toString().toStdString());
        std::lock_guard<std::mutex> guard(d->lock);
        if (d->errorCallback)
            d->errorCallback(error);
    } catch (...) {
        logCurrentException("PInputProcessor::processError");
    }
}

// The base processInput already catches everything, but an override may not. This catch keeps such
// an exception from unwinding into the device's thread.
void PInputProcessor::deviceInput(PEvent* event)
{
    try {
        processInput(event);
    } catch (...) {
        logCurrentException("PInputProcessor::processInput");
    }
}

void PInputProcessor::deviceError(const PError& error)
{
    try {
        processError(error);
    } catch (...) {
        logCurrentException("PInputProcessor::processError");
    }
}

void PInputProcessor::setCallback(const Callback& callback)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->callback = callback;
}

PInputProcessor::Callback PInputProcessor::callback() const
{
    return d->callback;
}

void PInputProcessor::setErrorCallback(const ErrorCallback& callback)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->errorCallback = callback;
}

PInputProcessor::ErrorCallback PInputProcessor::errorCallback() const
{
    return d->errorCallback;
}

void PInputProcessor::setDebugMessageHandler(const DebugMessageHandler& handler)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->debugMessageHandler = handler;
}

PInputProcessor::DebugMessageHandler PInputProcessor::debugMessageHandler() const
{
    return d->debugMessageHandler;
}

void PInputProcessor::setParameter(const PString& name, const PVariant& value)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->parameters.setValue(name, value);
}

// A name that was never set yields defaultValue, which is an empty PVariant unless the caller
// passes one.
PVariant PInputProcessor::parameter(const PString& name, const PVariant& defaultValue) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->parameters.value(name, defaultValue);
}
