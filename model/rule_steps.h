// RuleSteps: a rule tree laid out flat, in the order it is evaluated: each rule is a head followed by
// its sub-rules' steps and then its own checks. This is how rules are evaluated (an item's passes and
// direct checks, Rule::Apply): one array walked in order, so that applying an item goes from its steps
// straight to each check instead of through each rule, its lists and their blocks; the rule itself is
// read only for what few rules do (a trace line, ion modes, tolerated failures). Status reports list a
// tree's checks from the same steps, so they list them in the order they were applied.
//
// Threads: built from a complete tree (on the loading thread) and not changed afterwards; the steps
// point into the tree and do not own it, so the tree must outlive them. Applied by one thread at a time,
// as the tree's rules are.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "common/trace.h"
#include "model/check.h"

namespace VTL {

class Rule;

class RuleSteps {
    struct Step;

public:
    // The steps as a list keeps them beside its own data, so that applying them reads nothing of
    // their owner but the steps: valid while the RuleSteps it came from is, unchanged.
    class Handle {
    public:
        Handle() = default;
        // As RuleSteps::Apply.
        template <bool kLines = true>
        void Apply(bool& state) const
        {
            if (m_first) ApplyRule<kLines>(m_first, state);
        }

    private:
        friend class RuleSteps;
        explicit Handle(const Step* first) : m_first(first) {}
        const Step* m_first = nullptr;
    };

    // No rule: applying sets nothing.
    RuleSteps() = default;
    // The steps of `root` and every rule and check below it, as the tree stands now.
    explicit RuleSteps(Rule& root);
    // Moved, the steps' handles stay valid for steps kept in m_heap only.
    RuleSteps(RuleSteps&& other) noexcept { *this = std::move(other); }
    RuleSteps& operator=(RuleSteps&& other) noexcept;

    bool Empty() const { return !m_heap && m_inline[0].flags == kCheck; }
    Handle GetHandle() const { return Handle(Empty() ? nullptr : First()); }

    // Evaluates the tree. The caller sets `state` to true first. Every sub-rule and then every check of
    // a rule is applied, in order, even when the outcome can no longer change. A restricted rule that
    // does not apply gives true; one that cannot reach the application object leaves `state` as it is
    // (true, for a sub-rule). Exceptions of checks pass through, and leave `state` as it was. Inline:
    // a pass applies its items' steps in its own loop; a sub-rule is a call.
    // kLines false: the caller has read the rules' trace level (3) as below just before, for this
    // evaluation; the rules' lines are then not looked at again (a change of the level during it shows
    // from the next), what a check writes still is.
    template <bool kLines = true>
    void Apply(bool& state) const
    {
        const Step* const first = First();
        if (first->flags != kCheck) ApplyRule<kLines>(first, state);
    }

    // Calls `f(Check&)` for each check of the tree, in the order Apply applies them.
    template <typename F>
    void ForEachCheck(F&& f) const
    {
        const Step* const first = First();
        const Step* const end = first + (first->flags == kCheck ? 0 : 1 + first->length);
        for (const Step* p = first; p != end; ++p)
            if (p->flags == kCheck) f(*p->check);
    }

private:
    // A step's flags: 0 for a check, kRule and what the rule does for a head.
    static constexpr std::uint32_t kCheck = 0, kRule = 1, kOr = 2, kNot = 4, kRestricted = 8, kTolerates = 16;
    struct Step {
        union {
            Check* check = nullptr;  // flags kCheck
            Rule* rule;              // a rule's head
        };
        std::uint32_t flags = kCheck;
        std::uint32_t length = 0;  // a head's: how many steps after it are its subtree's
    };
    // Trees this small (one rule and two checks, or a rule, a sub-rule and a check: most items) keep
    // their steps in the object itself, so that an item's steps lie in its own first lines, where a pass
    // reads first of the item's objects, made in the order of the file, and then on to its checks in
    // that order; a block of their own is made after the checks and their tests, and a pass reading it
    // first goes back in memory for every item, which at 10,000 items costs more than it saves. A
    // larger tree's steps are in m_heap.
    static constexpr std::size_t kInline = 3;

    // Appends the steps of `rule`'s subtree to `out` from `at`; returns the index after them.
    static std::size_t Lay(Rule& rule, Step* out, std::size_t at);
    static std::size_t Count(const Rule& rule);

    // Applies the rule whose head `p` points at to `state`; returns the step after its subtree.
    template <bool kLines>
    static const Step* ApplyRule(const Step* p, bool& state)
    {
        const Step& head = *p++;
        const Step* const end = p + head.length;
        if ((head.flags & kRestricted) || (kLines && ZoneTraceOn(3))) {
            switch (Applies(head)) {
            case kApplies: break;
            case kDoesNotApply: state = true; return end;
            case kUnknown: return end;
            }
        }
        // Combined in a local and stored once: the caller's `state` might be changed by any child's call
        // as far as the compiler knows, so it would be stored and read again around each.
        const bool isOr = (head.flags & kOr) != 0;
        bool combined = !isOr;
        // No short-circuit: every child is applied so that its trace lines and its own state (failure
        // counts, settle timers) move on every evaluation.
        while (p != end) {
            bool outcome;
            if (p->flags == kCheck) {
                outcome = p->check->ApplyAndObserve();
                ++p;
            } else {
                const SubRule sub = ApplySubRule<kLines>(p);
                outcome = sub.state;
                p = sub.next;
            }
            combined = isOr ? (combined || outcome) : (combined && outcome);
        }
        if (head.flags & kTolerates) combined = ApplyAllowedFailures(head, combined);
        state = (head.flags & kNot) ? !combined : combined;
        return end;
    }
    // Out of line: a sub-rule's own evaluation (its state and the step after it, returned in registers
    // rather than through memory), and what most rules never do.
    struct SubRule {
        const Step* next;
        bool state;
    };
    template <bool kLines>
    static SubRule ApplySubRule(const Step* p);
    enum Applying { kApplies, kDoesNotApply, kUnknown };  // kUnknown: no application object to ask
    static Applying Applies(const Step& head);
    static bool ApplyAllowedFailures(const Step& head, bool state);

    const Step* First() const { return m_heap ? m_heap.get() : m_inline; }

    // The root's head first. Without a rule m_heap is null and m_inline[0] is not a head.
    std::unique_ptr<Step[]> m_heap;
    Step m_inline[kInline];
};

}  // namespace VTL
