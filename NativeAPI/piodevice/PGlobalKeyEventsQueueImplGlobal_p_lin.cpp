#include "PGlobalKeyEventsQueueImplGlobal.h"

// No queue is shared between processes on Linux, where each keyboard reads its X device
// itself, nor on macOS, where the event tap captures for this process only.

class PGlobalKeyEventsQueueImplGlobalPrivate
{
};

PGlobalKeyEventsQueueImplGlobal::PGlobalKeyEventsQueueImplGlobal()
    : d(new PGlobalKeyEventsQueueImplGlobalPrivate)
{
}

PGlobalKeyEventsQueueImplGlobal::~PGlobalKeyEventsQueueImplGlobal() = default;

bool PGlobalKeyEventsQueueImplGlobal::isClientProcess()
{
    return false;
}

int PGlobalKeyEventsQueueImplGlobal::type() const
{
    return Global;
}

bool PGlobalKeyEventsQueueImplGlobal::isInitialized()
{
    return false;
}

bool PGlobalKeyEventsQueueImplGlobal::initialize()
{
    return false;
}

bool PGlobalKeyEventsQueueImplGlobal::deinitialize()
{
    return true;
}

bool PGlobalKeyEventsQueueImplGlobal::addMessage(const PKeyMSG&)
{
    return false;
}

void PGlobalKeyEventsQueueImplGlobal::addMessages(const PKeyMSG*, unsigned)
{
}

PKeyMSG PGlobalKeyEventsQueueImplGlobal::popMessage()
{
    return PKeyMSG{};
}

std::vector<PKeyMSG> PGlobalKeyEventsQueueImplGlobal::popMessages()
{
    return {};
}

int PGlobalKeyEventsQueueImplGlobal::mapMSG(const PKeyMSG&)
{
    return -1;
}

std::vector<int> PGlobalKeyEventsQueueImplGlobal::mapMSGS(const PKeyMSG*, unsigned)
{
    return {};
}

PKeyMSG PGlobalKeyEventsQueueImplGlobal::unmapMSG(int)
{
    return PKeyMSG{};
}

bool PGlobalKeyEventsQueueImplGlobal::hidMessageFlag()
{
    return false;
}

void PGlobalKeyEventsQueueImplGlobal::setHidMessageFlag(bool)
{
}
