#include "checks/rio_check.h"

#include <cmath>
#include <limits>

#include "common/trace.h"
#include "host/services.h"
#include "platform/env.h"
#include "common/text.h"

namespace VTL {

RioCheck::RioCheck(const std::string& id, const std::string& readbackId, std::uint32_t settleTime,
                   bool activeBeforeSettle, bool absolute, bool activeWithGas)
    : m_id(id),
      m_readbackId(readbackId),
      m_settleTime(settleTime),
      m_activeBeforeSettle(activeBeforeSettle),
      m_absolute(absolute),
      m_activeWithGas(activeWithGas),
      m_hasReadback(!readbackId.empty()),
      m_hasSettleTime(settleTime != 0)
{
}

std::int32_t RioCheck::TruncateToInt32(double value)
{
    // Every double in (INT32_MIN - 1, INT32_MAX + 1) truncates into the range; NaN fails both tests.
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
    return std::numeric_limits<std::int32_t>::min();
}

void RioCheck::RestartSettleTimer()
{
    VTL_TRACE(3, "Check for rio property %s restarting settle timer", m_id.c_str());
    m_settleStart = platform::GetEnv().GetClock().TickCount();
}

bool RioCheck::SwitchedOn(const char* symbol, bool gas, bool& remembered)
{
    bool on = false;
    const PropertyHandle handle = getPropertyHandleFromSymbol(symbol);
    if (handle != 0) {
        const double value = rioPropertyGetLastTransferVal(handle);
        on = gas ? (TruncateToInt32(value) & 1) != 0 : value == 1.0;
    }
    const bool switchedOn = !remembered && on;
    remembered = on;
    return switchedOn;
}

std::string RioCheck::Subject() const
{
    return "instrument property " + m_id + (m_hasReadback ? " against " + m_readbackId : std::string());
}

bool RioCheck::Apply()
{
    const PropertyHandle handle = getPropertyHandleFromSymbol(m_id.c_str());
    if (handle == 0) {
        VTL_TRACE(3, "Could not find handle for rio property %s", m_id.c_str());
        return false;
    }
    const double value = rioPropertyGetLastTransferVal(handle);
    NoteValue(value);
    m_settingChanged = false;
    // A value that stays NaN has not changed, although NaN compares unequal to itself: otherwise it would
    // restart the settle window at every evaluation and keep the check from ever being tested.
    if (value != m_lastValue && !(std::isnan(value) && std::isnan(m_lastValue))) {
        if (m_hasReadback) {
            VTL_TRACE(3, "State change in setting %s - before: %f, now %f", m_id.c_str(), m_lastValue, value);
            m_settingChanged = true;
        }
        m_lastValue = value;
    }

    if (m_hasSettleTime) {
        if (m_settingChanged) RestartSettleTimer();
        if (SwitchedOn("OPERATE_STATUS", false, m_operateOn)) RestartSettleTimer();
        if (m_activeWithGas && SwitchedOn("APCI_GAS_STATUS", true, m_gasOn)) RestartSettleTimer();

        // Unsigned arithmetic: the difference is right across the counter's wrap, and the window length
        // wraps as the original's did.
        const std::uint32_t elapsed = platform::GetEnv().GetClock().TickCount() - m_settleStart;
        const bool expired = elapsed > m_settleTime * 1000u;
        if (!m_activeBeforeSettle && !expired) {
            VTL_TRACE(3, "Check for rio property %s returning OK as settle timer running", m_id.c_str());
            return true;
        }
        if (m_activeBeforeSettle && expired) {
            VTL_TRACE(3, "Check for rio property %s returning OK as settle timer expired", m_id.c_str());
            return true;
        }
    }

    double tested = value;
    if (m_hasReadback) {
        const PropertyHandle readbackHandle = getPropertyHandleFromSymbol(m_readbackId.c_str());
        if (readbackHandle == 0) {
            VTL_TRACE(3, "Could not find handle for rio readback property %s", m_readbackId.c_str());
            return false;
        }
        const double readback = rioPropertyGetLastTransferVal(readbackHandle);
        // Relative deviation is taken against the signed readback; a readback of 0 gives an infinity (or
        // NaN with a set point of 0 too), which the test judges like any other value.
        tested = m_absolute ? std::fabs(value - readback) : std::fabs(value - readback) / readback;
    }

    const TestPtr& test = GetTest();
    if (!test) {
        VTL_TRACE(3, "No test assoiciated with this RIO check (%s)", m_id.c_str());
        return false;
    }
    if (m_hasReadback) NoteValue(tested);  // the deviation from the readback is what the test judges
    const bool result = ApplyToNumber(*test, tested, TruncateToInt32(tested)).value_or(false);

    if (m_hasReadback)
        VTL_TRACE(3, "Tolerance for rio property %s cf %s is %f , test: %s, state: %s", m_id.c_str(),
                  m_readbackId.c_str(), tested, test->Describe().c_str(), StateText(result));
    else
        VTL_TRACE(3, "Value for rio property %s is %f , test: %s, state: %s", m_id.c_str(), tested,
                  test->Describe().c_str(), StateText(result));

    if (result) m_settleStart = platform::GetEnv().GetClock().TickCount();
    return result;
}

}  // namespace VTL
