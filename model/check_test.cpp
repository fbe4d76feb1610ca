// What a check keeps of its last application for status reports, and that a reader on another thread
// always sees one application whole.
#include "model/check.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace VTL {
namespace {

// Notes what it is told to and answers with the given result, or throws.
class NotingCheck : public Check {
public:
    enum class Note { kNothing, kNumber, kText, kThrow };
    void Next(Note note, double number, const std::string& text, bool result)
    {
        m_note = note;
        m_number = number;
        m_text = text;
        m_result = result;
    }
    bool Apply() override
    {
        switch (m_note) {
        case Note::kNumber: NoteValue(m_number); break;
        case Note::kText: NoteValue(m_text); break;
        case Note::kThrow: NoteValue(m_text); throw std::runtime_error("unreadable");
        case Note::kNothing: break;
        }
        return m_result;
    }

private:
    Note m_note = Note::kNothing;
    double m_number = 0;
    std::string m_text;
    bool m_result = false;
};

TEST(CheckObservation, KeepsTheValueAndResultOfTheLastApplication)
{
    NotingCheck check;
    CheckObservation seen = check.LastObservation();
    EXPECT_FALSE(seen.applied);
    EXPECT_FALSE(seen.hasValue);
    EXPECT_EQ("", seen.value);

    using Note = NotingCheck::Note;
    struct Case {
        Note note;
        double number;
        const char* text;
        bool result;
        bool hasValue;
        const char* value;
    };
    const Case cases[] = {
        {Note::kNumber, 2.5, "", true, true, "2.5"},
        {Note::kNumber, 1.0 / 3, "", false, true, "0.3333333333"},  // ten significant digits
        {Note::kText, 0, "2004-02-03", true, true, "2004-02-03"},
        {Note::kNothing, 0, "", false, false, ""},  // unreadable: the earlier text is not shown
        {Note::kText, 0, "", true, true, ""},
        {Note::kNumber, -7, "", true, true, "-7"},
    };
    for (const Case& c : cases) {
        check.Next(c.note, c.number, c.text, c.result);
        EXPECT_EQ(c.result, check.ApplyAndObserve());
        seen = check.LastObservation();
        EXPECT_TRUE(seen.applied);
        EXPECT_EQ(c.result, seen.result) << c.value;
        EXPECT_EQ(c.hasValue, seen.hasValue) << c.value;
        EXPECT_EQ(c.value, seen.value);
    }

    // An application that throws leaves the one before, whatever it noted.
    check.Next(Note::kThrow, 0, "half read", false);
    EXPECT_THROW(check.ApplyAndObserve(), std::runtime_error);
    seen = check.LastObservation();
    EXPECT_TRUE(seen.result);
    EXPECT_EQ("-7", seen.value);
}

TEST(CheckObservation, AReaderOnAnotherThreadSeesOneApplicationWhole)
{
    // Applications alternate between a text that passes and a number that fails; every observation read
    // meanwhile must be one of the two, never the value of one with the result of the other.
    NotingCheck check;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const CheckObservation seen = check.LastObservation();
            if (!seen.applied) continue;
            const bool text = seen.value == "passing" && seen.result;
            const bool number = seen.value == "12" && !seen.result;
            if (!seen.hasValue || (!text && !number)) torn.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        if (i % 2 == 0) {
            check.Next(NotingCheck::Note::kText, 0, "passing", true);
        } else {
            check.Next(NotingCheck::Note::kNumber, 12, "", false);
        }
        check.ApplyAndObserve();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(0, torn.load());
}

}  // namespace
}  // namespace VTL
