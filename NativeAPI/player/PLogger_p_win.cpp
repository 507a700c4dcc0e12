/*
 * Gives the default log file directory, with its trailing separator.
 */
#include "PLogger.h"

std::string pGetDefaultLogFilePath()
{
    return "C:\\temp\\";
}
