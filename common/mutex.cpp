/*
 * Counts the holds of a recursive mutex; Lock and Unlock change the count only while the mutex is
 * held.
 */
#include "common/mutex.h"

namespace VTL {

Mutex::~Mutex() { m_count = 0; }

void Mutex::Lock()
{
    m_section.lock();
    ++m_count;
}

void Mutex::Unlock()
{
    if (m_count == 0) return;
    --m_count;
    m_section.unlock();
}

}  // namespace VTL
