// HealthOwner: what the health object's reaction calls above it: the translators, the item log and the
// three notifications. The health layer owns this interface and the engine implements it, so the health
// layer knows nothing of the engine above it.
//
// Threads: called from the thread that runs the reaction, with no lock of the health object held.
#pragma once

#include <string>

#include "host/translation.h"

namespace VTL {

class HealthOwner {
public:
    virtual TrevoltTranslator* GetTranslator() const = 0;
    virtual TrevoltTranslator* GetEnglishTranslator() const = 0;
    virtual void LogItem(const std::string& description, const std::string& text, bool flag) = 0;
    virtual void NotifyTelvoAlarm(const std::string& text) = 0;
    virtual void NotifyMakeFluidicsSafe() = 0;
    virtual void NotifyMsHealthCheckFailureStatus(bool failed) = 0;

protected:
    ~HealthOwner() = default;
};

}  // namespace VTL
