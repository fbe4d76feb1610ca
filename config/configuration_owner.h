// ConfigurationOwner: what the configuration reader hands its items and configurable tests to, and where
// the items it builds report their states. The reader owns this interface and the engine implements it,
// so the reader knows nothing of the engine above it.
//
// Threads: called on the thread that runs the load; an implementation takes its own locks.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace VTL {

class DiagnosticItem;
class ItemOwner;
class Test;

class ConfigurationOwner {
public:
    virtual void AddEventItem(boost::shared_ptr<DiagnosticItem> item) = 0;
    // `seconds` as the configuration gives it; the owner turns it into its period.
    virtual void AddPeriodicItem(boost::shared_ptr<DiagnosticItem> item, double seconds) = 0;
    // Replaces a test of the same name.
    virtual void AddConfigurableTest(const std::string& name, boost::shared_ptr<Test> test) = 0;
    // The owner of the items built for this one; lives as long as it.
    virtual ItemOwner* ItemReports() = 0;

protected:
    ~ConfigurationOwner() = default;
};

}  // namespace VTL
