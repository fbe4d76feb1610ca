#include "model/check.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace VTL {

namespace {
// The observed texts of every check: held to swap one in or copy one out, never while a check applies.
std::mutex& TextLock()
{
    static std::mutex lock;
    return lock;
}
}  // namespace

void Check::PublishText(std::uint8_t flags)
{
    std::lock_guard<std::mutex> g(TextLock());
    m_text->observed.swap(m_text->noted);
    Publish(flags | kIsText, 0);
}

Check::Seen Check::ReadPublished() const
{
    for (;;) {
        const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            const Seen seen{m_observed.load(std::memory_order_acquire),
                            m_observedNumber.load(std::memory_order_acquire)};
            if (m_sequence.load(std::memory_order_relaxed) == before) return seen;
        }
        std::this_thread::yield();
    }
}

CheckObservation Check::LastObservation() const
{
    Seen seen = ReadPublished();
    CheckObservation o;
    if (seen.flags & kIsText) {
        // Read again under the text lock, which a text's writer holds while it publishes: the text is
        // then the one of the application read.
        std::lock_guard<std::mutex> g(TextLock());
        seen = ReadPublished();
        if (seen.flags & kIsText) o.value = m_text->observed;
    }
    o.applied = (seen.flags & kApplied) != 0;
    o.result = (seen.flags & kResult) != 0;
    o.hasValue = (seen.flags & kHasValue) != 0;
    if (o.hasValue && !(seen.flags & kIsText)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", seen.number);
        o.value = text;
    }
    return o;
}

void Check::NoteValue(const std::string& value)
{
    if (!m_text) m_text.reset(new Text);
    m_noted = kText;
    m_text->noted = value;
}

}  // namespace VTL
