// RioCheck: watches one live instrument property. Without a readback symbol the property's last
// transferred value is tested; with one, the watched property is a set point and the test judges the
// readback's deviation from it, absolute |V - R| or relative |V - R| / R.
//
// A settle time (seconds) opens a window on the engine's tick counter (platform/clock.h) after a new set
// point, after "OPERATE_STATUS" switches on and, when asked, after "APCI_GAS_STATUS" switches on; a passed
// test reopens it too. With `activeBeforeSettle` false the check passes without testing while the window
// is open; with true it tests only while the window is open. The window survives the counter's wrap.
//
// All state lives in the check and changes only in Apply; a check is applied by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "model/check.h"

namespace VTL {

class RioCheck : public Check {
public:
    RioCheck(const std::string& id, const std::string& readbackId, std::uint32_t settleTime, bool activeBeforeSettle,
             bool absolute, bool activeWithGas);

    bool Apply() override;
    std::string Subject() const override;
    // Whether the watched set point changed during the last Apply (only with a readback).
    bool HasSettingChanged() override { return m_settingChanged; }

    // The value as a bit test sees it: truncated toward zero. NaN and values outside the signed 32-bit
    // range give INT32_MIN (0x80000000, only bit 31 set), the result the original platform's conversion
    // yields, rather than undefined behaviour.
    static std::int32_t TruncateToInt32(double value);

private:
    void RestartSettleTimer();
    // Reads a status property; true when it has just switched on. A property that cannot be found reads
    // as off.
    static bool SwitchedOn(const char* symbol, bool gas, bool& remembered);

    std::string m_id;
    std::string m_readbackId;
    double m_lastValue = 0.0;
    std::uint32_t m_settleTime;
    std::uint32_t m_settleStart = 0;
    bool m_activeBeforeSettle;
    bool m_absolute;
    bool m_activeWithGas;
    bool m_hasReadback;
    bool m_hasSettleTime;
    bool m_operateOn = false;
    bool m_gasOn = false;
    bool m_settingChanged = false;
};

}  // namespace VTL
