// Check: a value source with a test attached. A check reads one value, applies its test and traces what
// it saw. A check is applied by one thread at a time (its rule's item is).
//
// Rules apply checks through ApplyAndObserve, which keeps what the check saw (the value it noted and its
// result) for status reports. LastObservation may be called from any thread while the check is applied:
// a number is published without a lock, a text under one lock all checks share, held for a swap or a
// copy only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "model/test.h"

namespace VTL {

// What a check saw when it was last applied.
struct CheckObservation {
    bool applied = false;   // applied at least once
    bool result = false;    // its result then
    bool hasValue = false;  // a value was read (false: unreadable, no test, or not reached)
    std::string value;      // the value as text
};

class Check {
public:
    virtual ~Check() = default;
    // True when the check passes; false when no test is attached or the value cannot be read.
    virtual bool Apply() = 0;
    // True when a watched setting changed during the last Apply.
    virtual bool HasSettingChanged() { return false; }
    // What the check reads, in words ("registry value SOFTWARE\Brevant\X"), for status reports.
    virtual std::string Subject() const { return std::string(); }

    void SetTest(boost::shared_ptr<Test> test) { m_test = test; }
    // The attached test's description, or empty without one.
    std::string TestDescription() const { return m_test ? m_test->Describe() : std::string(); }

    // Apply, and keep the value it noted and its result. Exceptions of Apply pass through, and the
    // observation then keeps the application before. Inline: a rule calls it for every check of every
    // pass, and a number's publication is a few stores.
    bool ApplyAndObserve()
    {
        m_noted = kNothing;
        const bool result = Apply();
        const std::uint8_t flags = static_cast<std::uint8_t>(kApplied | (result ? kResult : 0) |
                                                             (m_noted != kNothing ? kHasValue : 0));
        if (m_noted == kText) {
            PublishText(flags);
        } else {
            Publish(flags, m_noted == kNumber ? m_notedNumber : 0);
        }
        return result;
    }
    CheckObservation LastObservation() const;

protected:
    const boost::shared_ptr<Test>& GetTest() const { return m_test; }
    // The value the check judges in this application (applying thread only).
    void NoteValue(const std::string& value);
    void NoteValue(double value)
    {
        m_noted = kNumber;
        m_notedNumber = value;
    }

private:
    enum Noted : std::uint8_t { kNothing, kNumber, kText };
    // Bits of m_observed.
    enum : std::uint8_t { kApplied = 1, kResult = 2, kHasValue = 4, kIsText = 8 };
    struct Text {
        std::string noted;     // applying thread only
        std::string observed;  // under the shared text lock
    };
    struct Seen {
        std::uint8_t flags;
        double number;
    };

    // One writer at a time (the applying thread); readers retry while it writes. The fields are stored
    // with release and loaded with acquire, so that a reader that sees any of them sees the count made
    // odd before them (no fences: these orderings cost nothing more on the platforms built for).
    void Publish(std::uint8_t flags, double number)
    {
        const std::uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(sequence + 1, std::memory_order_relaxed);
        m_observed.store(flags, std::memory_order_release);
        m_observedNumber.store(number, std::memory_order_release);
        m_sequence.store(sequence + 2, std::memory_order_release);
    }
    // The noted text swapped in under the shared text lock, and published with `flags`.
    void PublishText(std::uint8_t flags);
    Seen ReadPublished() const;

    boost::shared_ptr<Test> m_test;
    // Written by the applying thread during Apply, published by ApplyAndObserve. A number is kept as
    // it is and written as text only when an observation is asked for: most checks read numbers, at
    // every evaluation, and their observations are read seldom.
    double m_notedNumber = 0;
    // The published observation: a sequence count, odd while the applying thread writes, around the
    // bits and the number, so that a reader sees one application whole without a lock. The text of a
    // check that notes text lives beside it, made with its first text.
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic<std::uint8_t> m_observed{0};
    Noted m_noted = kNothing;  // beside the two above, in one word
    std::atomic<double> m_observedNumber{0};
    std::unique_ptr<Text> m_text;
};

typedef boost::shared_ptr<Check> CheckPtr;

}  // namespace VTL
