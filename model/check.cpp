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

bool Check::ApplyAndObserve()
{
    m_noted = kNothing;
    const bool result = Apply();
    std::uint8_t flags = kApplied;
    if (result) flags |= kResult;
    if (m_noted != kNothing) flags |= kHasValue;
    if (m_noted == kText) {
        std::lock_guard<std::mutex> g(TextLock());
        m_text->observed.swap(m_text->noted);
        Publish(flags | kIsText, 0);
    } else {
        Publish(flags, m_noted == kNumber ? m_notedNumber : 0);
    }
    return result;
}

// One writer at a time (the applying thread); readers retry while it writes. The fields are stored with
// release and loaded with acquire, so that a reader that sees any of them sees the count made odd
// before them (no fences: these orderings cost nothing more on the platforms built for).
void Check::Publish(std::uint8_t flags, double number)
{
    const std::uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    m_observed.store(flags, std::memory_order_release);
    m_observedNumber.store(number, std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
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

void Check::NoteValue(double value)
{
    m_noted = kNumber;
    m_notedNumber = value;
}

}  // namespace VTL
