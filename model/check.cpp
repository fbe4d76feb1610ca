#include "model/check.h"

#include <cstdio>

namespace VTL {

bool Check::ApplyAndObserve()
{
    m_noted = false;
    m_notedIsNumber = false;
    const bool result = Apply();
    std::lock_guard<std::mutex> g(m_observationMutex);
    m_observation.applied = true;
    m_observation.result = result;
    m_observation.hasValue = m_noted;
    m_observedIsNumber = m_noted && m_notedIsNumber;
    if (m_observedIsNumber) {
        m_observedNumber = m_notedNumber;
    } else if (m_noted) {
        m_observation.value.swap(m_notedValue);
    } else {
        m_observation.value.clear();
    }
    return result;
}

CheckObservation Check::LastObservation() const
{
    CheckObservation seen;
    bool number = false;
    double value = 0;
    {
        std::lock_guard<std::mutex> g(m_observationMutex);
        seen = m_observation;
        number = m_observedIsNumber;
        value = m_observedNumber;
    }
    if (number) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value);
        seen.value = text;
    }
    return seen;
}

void Check::NoteValue(const std::string& value)
{
    m_noted = true;
    m_notedIsNumber = false;
    m_notedValue = value;
}

void Check::NoteValue(double value)
{
    m_noted = true;
    m_notedIsNumber = true;
    m_notedNumber = value;
}

}  // namespace VTL
