// The host's acquisition observer list: the host announces every acquisition state change through
// Notify, on its acquisition-notification thread; observers are called synchronously in connection
// order. Thread-safe.
#pragma once

#include <boost/signals2.hpp>

namespace VTL {

// The host's acquisition states; the engine acts only on the start of a scan.
enum AcquisitionState { ACQ_IDLE = 0, ACQ_SCAN_START = 1, ACQ_SCANNING = 2, ACQ_STOPPED = 3 };

class AcquisitionObserverList {
public:
    typedef boost::signals2::signal<void(const AcquisitionState&)> Signal;

    static AcquisitionObserverList& Instance();

    boost::signals2::connection AddObserver(const Signal::slot_type& slot);
    // Host side: announces a state change to every observer.
    void Notify(const AcquisitionState& state);

private:
    AcquisitionObserverList() = default;
    Signal m_signal;
};

}  // namespace VTL
