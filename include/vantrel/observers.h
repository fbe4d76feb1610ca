// The slot types of the engine's five observer lists. Slots are called synchronously, in the order
// they were added, on the thread that emits (mostly the periodic worker).
#pragma once

#include <string>

#include <boost/signals2.hpp>

namespace VTL {

// state: 0 while healthy, otherwise the failing item's LED indicator code.
typedef boost::signals2::signal<void(int)> StateSignal;
// log: problem ("Error" or "Warning"), description, text, flag.
typedef boost::signals2::signal<void(bool, std::string, std::string, bool)> LogSignal;
// Telvo alarm: the alarm text.
typedef boost::signals2::signal<void(std::string)> TelvoAlarmSignal;
typedef boost::signals2::signal<void()> MakeFluidicsSafeSignal;
// health-check failure: failed.
typedef boost::signals2::signal<void(bool)> MsHealthCheckFailureSignal;

typedef StateSignal::slot_type StateSlot;
typedef LogSignal::slot_type LogSlot;
typedef TelvoAlarmSignal::slot_type TelvoAlarmSlot;
typedef MakeFluidicsSafeSignal::slot_type MakeFluidicsSafeSlot;
typedef MsHealthCheckFailureSignal::slot_type MsHealthCheckFailureSlot;

}  // namespace VTL
