#include "model/test.h"

namespace VTL {

// A value handed over in a form the class does not judge fails.
bool Test::ApplyString(const std::string&) const { return false; }
bool Test::ApplyInteger(int) const { return false; }
bool Test::ApplyNumber(double) const { return false; }

}  // namespace VTL
