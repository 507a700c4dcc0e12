#ifndef PKEYBOARDIOQUEUESERVICETESTBACKEND_H
#define PKEYBOARDIOQUEUESERVICETESTBACKEND_H

#include <vector>

#include "PKeyMSG.h"

namespace testbackend {

// Every batch given to inject, in order.
std::vector<std::vector<PKeyMSG>> injected();
void clearInjected();

} // namespace testbackend

#endif
