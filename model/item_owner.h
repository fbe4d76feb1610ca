// ItemOwner: where a diagnostic item reports the state of each application of its check. The model owns
// this interface and the engine implements it, so the model knows nothing of the engine above it.
//
// Threads: called on the thread that applies the item (the periodic worker, the host's acquisition
// thread); an implementation takes its own locks.
#pragma once

namespace VTL {

class ItemOwner {
public:
    // The latest state (true = healthy) of item `itemNumber` (1-based within its load).
    virtual void UpdateItem(unsigned int itemNumber, const bool& state) = 0;

protected:
    ~ItemOwner() = default;
};

}  // namespace VTL
