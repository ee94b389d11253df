// Object's and Error's methods walked against the language (15.2.4, 15.11.4): own and enumerable
// properties, prototypes of values, the texts of errors.
#include "tests/as3/classes/toplevel/StepsFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using F = Test::StepsFixture;
// Checks Object's and Error's methods with tables of small steps. Each row has a name, a lambda
// that builds its objects through the fixture and returns one value, and the text expected for it.
// Errors are expected in the same column as "#" with their number, so rows that raise and rows
// that answer have the same form. Each lambda makes its own objects, so a changed property doesn't
// carry over to another row.
class ObjectSteps : public F {};

// toLocaleString: Object's text, a class object's "[class C]"; the language's call of the
// receiver's own toString (15.2.4.3) is not made, as the reference answers (docs/names.md).
TEST_F(ObjectSteps, ToLocaleStringIsObjectsTextAndAClassNamesItself) {
    Check({
        {"plain object", [](F& w) { return w.Call(w.Construct("Object", {}), "toLocaleString"); },
         "[object Object]"},
        {"class object", [](F& w) { return w.Call(w.ClassValue("Object"), "toLocaleString"); },
         "[class Object]"},
        {"class object through the prototype",
         [](F& w) { return w.ProtoCall("Object", "toLocaleString", w.ClassValue("Date"), {}); },
         "[class Date]"},
        {"a string", [](F& w) { return w.ProtoCall("Object", "toLocaleString", w.S("a"), {}); },
         "[object String]"},
        {"a replaced toString is not called",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             // The own toString is the number 1, which can't be called. If toLocaleString asked
             // the receiver for its toString, this row would fail and not give "[object Object]".
             static_cast<AS3Object*>(o.AsObject())->SetDynamicProperty(w.Str("toString"), w.I(1), 0);
             return w.Call(o, "toLocaleString");
         },
         "[object Object]"},
    });
}

// Expected values from 15.2.4.x and 15.11.4.4 by hand; the rule holds where noted.
TEST_F(ObjectSteps, ObjectAndErrorMethods) {
    // The receiver is built inside each lambda, so the order of the rows doesn't matter and a new
    // row can go anywhere.
    Check({
        // one argument is required
        {"hasOwnProperty none",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             // The empty argument list is the point of this row. An omitted name is refused with
             // 1063 and is not looked up as "undefined".
             return w.Call(o, "hasOwnProperty", {});
         },
         "#1063"},
        {"hasOwnProperty num",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             // The property is stored under the string "1" and asked for with the integer 1. The
             // answer is true because the argument is turned into its text before the lookup.
             w.Own(o, "1");
             return w.Call(o, "hasOwnProperty", {w.I(1)});
         },
         "true"},
        {"hasOwnProperty proto",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             // toString can be called on this object but lives on Object.prototype, so it is not
             // the object's own.
             return w.Call(o, "hasOwnProperty", {w.S("toString")});
         },
         "false"},
        {"hasOwnProperty str length",
         [](F& w) { return w.Call(w.S("ab"), "hasOwnProperty", {w.S("length")}); }, "true"},
        {"propertyIsEnumerable",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             w.Own(o, "x");
             return w.Call(o, "propertyIsEnumerable", {w.S("x")});
         },
         "true"},
        {"propertyIsEnumerable proto",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             // An inherited property gives false like a missing one, so the answer doesn't tell
             // the two apart.
             return w.Call(o, "propertyIsEnumerable", {w.S("toString")});
         },
         "false"},
        {"propertyIsEnumerable missing",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             return w.Call(o, "propertyIsEnumerable", {w.S("zz")});
         },
         "false"},
        // the rule walks the primitive's class (docs/names.md)
        {"isPrototypeOf prim",
         [](F& w) {
             AS3Value p = w.Get(w.ClassValue("Number"), "prototype");
             // The argument is the primitive 1, which has no prototype link of its own. The walk
             // starts at the Number class, so Number.prototype is found.
             return w.Call(p, "isPrototypeOf", {w.N(1)});
         },
         "true"},
        {"isPrototypeOf self",
         [](F& w) {
             AS3Value p = w.Get(w.ClassValue("Object"), "prototype");
             // The search begins above the argument, so an object is not counted as its own
             // prototype.
             return w.Call(p, "isPrototypeOf", {p});
         },
         "false"},
        {"isPrototypeOf obj",
         [](F& w) {
             AS3Value p = w.Get(w.ClassValue("Object"), "prototype");
             // An array reaches Object.prototype in two steps, through Array.prototype. The row
             // shows that the walk goes past the first link.
             return w.Call(p, "isPrototypeOf", {w.Construct("Array", {})});
         },
         "true"},
        // one argument is required
        {"isPrototypeOf none",
         [](F& w) {
             AS3Value p = w.Get(w.ClassValue("Object"), "prototype");
             return w.Call(p, "isPrototypeOf", {});
         },
         "#1063"},
        {"Object toString", [](F& w) { return w.Call(w.Construct("Object", {}), "toString"); },
         "[object Object]"},
        {"Object valueOf",
         [](F& w) {
             AS3Value o = w.Construct("Object", {});
             AS3Value v = w.Call(o, "valueOf");
             // The comparison is done here because the table compares text, and any other plain
             // object would also read "[object Object]".
             return AS3Value(v.IsObject() && v.AsObject() == o.AsObject());
         },
         "true"},
        {"Error message", [](F& w) { return w.Get(w.Construct("Error", {}), "message"); }, ""},
        {"Error toString", [](F& w) { return w.Call(w.Construct("Error", {w.S("x")}), "toString"); },
         "Error: x"},
        {"Error toString empty", [](F& w) { return w.Call(w.Construct("Error", {}), "toString"); }, "Error"},
        {"RangeError name", [](F& w) { return w.Get(w.Construct("RangeError", {w.S("m")}), "name"); },
         "RangeError"},
        {"RangeError toString",
         [](F& w) { return w.Call(w.Construct("RangeError", {w.S("m")}), "toString"); }, "RangeError: m"},
        // the class name, not the name property: the language leaves the text open
        {"Error renamed",
         [](F& w) {
             AS3Value e = w.Construct("Error", {w.S("m")});
             // The new name is stored on the error, but the text still starts with "Error". A
             // change that reads the name property in toString would turn this into "X: m".
             w.Set(e, "name", w.S("X"));
             return w.Call(e, "toString");
         },
         "Error: m"},
        {"Error message num", [](F& w) { return w.Get(w.Construct("Error", {w.I(5)}), "message"); }, "5"},
        {"Error call", [](F& w) { return w.Call(w.CallClass("TypeError", {w.S("q")}), "toString"); },
         "TypeError: q"},
    });
}

} // namespace
