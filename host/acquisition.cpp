/*
 * Hands out one process-wide list, built on first use, whose signal carries each notified state to
 * the connected slots.
 */
#include "host/acquisition.h"

namespace VTL {

AcquisitionObserverList& AcquisitionObserverList::Instance()
{
    static AcquisitionObserverList list;
    return list;
}

boost::signals2::connection AcquisitionObserverList::AddObserver(const Signal::slot_type& slot)
{
    return m_signal.connect(slot, boost::signals2::at_back);
}

void AcquisitionObserverList::Notify(const AcquisitionState& state) { m_signal(state); }

}  // namespace VTL
