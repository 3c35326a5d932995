#pragma once

namespace vyx {

// The change flag shared by properties, achievements and stats: set when the
// record changes, cleared once the change has been handled.
class IChangable {
public:
    virtual bool IsChanged() const = 0;
    virtual void ResetChanged() = 0;

protected:
    ~IChangable() = default;
};

}  // namespace vyx
