#pragma once

#include <functional>
#include <string>

// What a debug message handler learns about a message besides its text.
struct DebugMessageContext {
    enum Type { Debug = 0, Warning = 1, Fatal = 2 };

    int type = Debug;
    unsigned short level = 0;
};

using PDebugMessageHandler = std::function<void(DebugMessageContext const&, std::string const&)>;
