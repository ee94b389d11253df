// What package functions ask of the movie that runs the script: URL navigation and fscommand.
// The movie root implements it; a machine without one logs and does nothing.
#pragma once

namespace Rediduduv {
namespace AS3 {

class ScriptHostServices {
public:
    virtual ~ScriptHostServices() = default;
    // False when the movie has no URL navigator.
    virtual bool NavigateToURL(const char* url) = 0;
    // Does nothing when the movie has no fscommand handler.
    virtual void FSCommand(const char* command, const char* arguments) = 0;
};

} // namespace AS3
} // namespace Rediduduv
