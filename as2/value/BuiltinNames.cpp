// The static list of built-in names and their interning.
#include "as2/value/BuiltinNames.h"

#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS2 {

// Supplies the runtime's fixed strings and ties their interned entries to one pool. A string's
// position is its Index value, so "Point" must stay at 14, and blend mode 3 is found at 156 + 3 =
// 159, "multiply". Inserting or reordering a name therefore shifts class ids and every later
// index. A list shorter than kCount would still compile and leave null pointers at its end. Init
// fills the entries that Get hands out, and Release gives them back.
const char* const BuiltinNames::kNames[kCount] = {
    "", "Object", "Array", "String", "Number", "Boolean", "MovieClip", "Function", "Sound", "Button",
    "TextField", "Color", "Transform", "Matrix", "Point", "Rectangle", "ColorTransform", "capabilities",
    "Stage", "AsBroadcaster", "Date", "Selection", "IME", "XML", "XMLNode", "Math", "Key", "Mouse",
    "ExternalInterface", "MovieClipLoader", "BitmapData", "LoadVars", "TextFormat", "StyleSheet",
    "NetConnection", "NetStream", "Video", "BitmapFilter", "DropShadowFilter", "GlowFilter", "BlurFilter",
    "BevelFilter", "ColorMatrixFilter", "TextSnapshot", "SharedObject", "LocManager", "<unknown>",
    "<bad type>", "<undefined>", ".", "..", "undefined", "null", "true", "false", "string", "number",
    "boolean", "movieclip", "object", "function", "this", "super", "_global", "_root", "_parent", "_level0",
    "_level0.", "arguments", "callee", "caller", "rirExtensions", "noInvisibleAdvance", "continueAnimation",
    "NaN", "Infinity", "-Infinity", "prototype", "__proto__", "constructor", "__constructor__", "_listeners",
    "__resolve", "[type Function]", "[type Object]", "[object Object]", "toString", "valueOf", "onSetFocus",
    "onKillFocus", "INVALID", "onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut",
    "onDragOver", "onDragOut", "@keyPress@", "@initialize@", "onLoad", "onUnload", "onEnterFrame",
    "onMouseDown", "onMouseUp", "onMouseMove", "onMouseWheel", "onKeyDown", "onKeyUp", "onData",
    "onConstruct", "onLoadStart", "onLoadError", "onLoadProgress", "onLoadInit", "onSockClose",
    "onSockConnect", "onSockData", "onSockXML", "onXMLLoad", "onXMLData", "onPressAux", "onReleaseAux",
    "onReleaseOutsideAux", "onDragOverAux", "onDragOutAux", "width", "height", "useHandCursor", "x", "y",
    "xMin", "xMax", "yMin", "yMax", "hitArea", "setCursorType", "LEFT", "RIGHT", "MIDDLE", "ARROW", "HAND",
    "IBEAM", "0", "1", "2", "3", "4", "5", "6", "7", "rendererString", "rendererFloat", "disableBatching",
    "Amp", "length", "normal", "normal", "layer", "multiply", "screen", "lighten", "darken", "difference",
    "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight", "Sun", "Mon", "Tue", "Wed", "Thu",
    "Fri", "Sat",
};

void BuiltinNames::Init(RIr::ASStringPool* pool) {
    // While a pool is held a further Init does nothing, even with another pool; Release has to
    // come first.
    if (pool_)
        return;
    pool->CreateBuiltinStrings(names_, kNames, kCount);
    // Set last, so IsReady turns true only after the names are filled in.
    pool_ = pool;
}

void BuiltinNames::Release() {
    if (!pool_)
        return;
    // Goes through the stored pool, which must therefore outlive this object or an earlier
    // Release.
    pool_->ReleaseStrings(names_, kCount);
    // Makes a second call harmless, such as the destructor's after an explicit Release, and lets
    // Init run again.
    pool_ = nullptr;
}

} // namespace AS2
} // namespace Rediduduv
