// MovieValueCaller: the application's calls on the script values it holds (the loader, game
// and pause screens, the pause requester), made through the value interface of the movie that
// made each value. Game thread only.
#pragma once

#include "app/game/ScriptBridgeServices.h"

namespace Rediduduv {

class MovieValueCaller : public ScriptValueCaller {
public:
    // Calls object.method(args); false (logged) when the value is no object or the call fails.
    bool invokeMethod(RIr::MovieImpl* movie, const RIr::Value& object, const char* method, const RIr::Value* args,
                      uint32_t argCount, bool isDisplayObject) override;
    // Calls a function object or a bound method with args and no receiver of its own.
    bool callFunction(RIr::MovieImpl* movie, const RIr::Value& function, const RIr::Value* args,
                      uint32_t argCount) override;
};

} // namespace Rediduduv
