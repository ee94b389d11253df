// The user data a bridge object attaches to its script object: it lives inside the bridge and
// tells the bridge when the player lets the script object go. Game thread only.
#pragma once

#include "rir/script/Value.h"

namespace Rediduduv {

class ASUserDataPassThroughDelegate {
public:
    virtual ~ASUserDataPassThroughDelegate() = default;
    virtual void onASObjectDestroyed() = 0;
};

class ASUserDataPassThrough : public RIr::Value::ObjectInterface::UserData {
public:
    explicit ASUserDataPassThrough(ASUserDataPassThroughDelegate* delegate) : delegate_(delegate) {}
    // Detached (object destroyed, or replaced by another user data): the arguments do not matter.
    void OnDetach(RIr::MovieImpl* movie, void* object) override {
        (void)movie;
        (void)object;
        if (delegate_)
            delegate_->onASObjectDestroyed();
    }

private:
    ASUserDataPassThroughDelegate* delegate_;
};

} // namespace Rediduduv
