#ifndef PINPUTPROCESSOR_H
#define PINPUTPROCESSOR_H

#include <functional>
#include <string>

#include "DebugMessageContext.h"
#include "PError.h"
#include "PString.h"
#include "PVariant.h"

class PEvent;
class PInputProcessorPrivate;

// Stands between an opened device and the component's sink: assembles data items from raw
// device events and hands each finished event to the data callback.
//
// The lock is not recursive and is held while the data and error callbacks run: a callback
// must not call the setters or parameter() of the same processor.
class PInputProcessor
{
public:
    typedef std::function<void(PEvent*)> Callback;
    typedef std::function<void(const PError&)> ErrorCallback;
    typedef PDebugMessageHandler DebugMessageHandler;

    PInputProcessor();
    PInputProcessor(const PInputProcessor&) = delete;
    PInputProcessor& operator=(const PInputProcessor&) = delete;
    virtual ~PInputProcessor();

    // Base handling of a finished event (type 17): logged, then handed to the data callback.
    // Runs on the thread that delivers the device's data; never throws.
    virtual void processInput(PEvent* event);
    // Base handling of a device error: logged, then handed to the error callback; never throws.
    virtual void processError(const PError& error);

    void setCallback(const Callback& callback);
    Callback callback() const;
    void setErrorCallback(const ErrorCallback& callback);
    ErrorCallback errorCallback() const;
    void setDebugMessageHandler(const DebugMessageHandler& handler);
    DebugMessageHandler debugMessageHandler() const;

    void setParameter(const PString& name, const PVariant& value);
    PVariant parameter(const PString& name, const PVariant& defaultValue = PVariant()) const;

    // Entries for a device's callbacks: they run the virtual handling and drop, after
    // logging it, whatever escapes, so that nothing unwinds into a device or timer thread.
    void deviceInput(PEvent* event);
    void deviceError(const PError& error);

protected:
    // One diagnostic line through the debug message handler; nothing when none is set.
    void log(const std::string& line) const;
    // Logs what the current exception says, prefixed by where it was caught.
    void logCurrentException(const char* where) const;

private:
    PInputProcessorPrivate* d;
};

#endif
