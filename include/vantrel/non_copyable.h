// non_copyable: base of classes that own a resource and must never be copied.
#pragma once

namespace VTL {

class non_copyable {
protected:
    non_copyable() = default;
    ~non_copyable() = default;

private:
    non_copyable(const non_copyable&);
    non_copyable& operator=(const non_copyable&);
};

}  // namespace VTL
