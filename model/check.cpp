#include "model/check.h"

#include <cstdio>

namespace VTL {

bool Check::ApplyAndObserve()
{
    m_noted = false;
    m_notedValue.clear();
    const bool result = Apply();
    std::lock_guard<std::mutex> g(m_observationMutex);
    m_observation.applied = true;
    m_observation.result = result;
    m_observation.hasValue = m_noted;
    m_observation.value.swap(m_notedValue);
    return result;
}

CheckObservation Check::LastObservation() const
{
    std::lock_guard<std::mutex> g(m_observationMutex);
    return m_observation;
}

void Check::NoteValue(const std::string& value)
{
    m_noted = true;
    m_notedValue = value;
}

void Check::NoteValue(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    NoteValue(std::string(text));
}

}  // namespace VTL
