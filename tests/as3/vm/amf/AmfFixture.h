// A machine with the class library, and helpers that write a value as AMF3 into hex text and
// read hex text back through a fresh reader, as readObject and writeObject do.
#pragma once

#include <cstdio>
#include <string>

#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/vm/amf/AmfReader.h"
#include "as3/vm/amf/AmfWriter.h"

namespace Rediduduv {
namespace Test {

class AmfFixture : public ToplevelFixture {
public:
    static std::string Hex(const uint8_t* p, size_t n) {
        std::string out;
        char b[4];
        for (size_t i = 0; i < n; ++i) {
            snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
            out += b;
        }
        return out;
    }
    static std::string Unhex(const std::string& hex) {
        std::string out;
        for (size_t i = 0; i + 1 < hex.size();) {
            if (hex[i] == ' ') {
                ++i;
                continue;
            }
            out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
            i += 2;
        }
        return out;
    }
    AS3::AS3Value NewBytes() {
        AS3::AS3Value out;
        EXPECT_TRUE(vm->MakeByteArray(out));
        return out;
    }
    // The bytes one writer call gives for value; "<failed>" (error left pending) when it failed.
    std::string Write(const AS3::AS3Value& value) {
        AS3::AS3Value holder = NewBytes();
        AS3::ByteArray* bytes = AS3::ByteArray::FromValue(holder);
        AS3::ByteArray::OutputStream out(*bytes);
        AS3::AmfWriter writer(*vm, bytes, out);
        bool ok = writer.WriteValue(value);
        std::string hex = Hex(bytes->GetData(), bytes->GetLength());
        return ok ? hex : "<failed> " + hex;
    }
    // Reads one value from the bytes; false with the error left pending.
    bool ReadBytes(const std::string& raw, AS3::AS3Value& out, uint32_t* left = nullptr) {
        AS3::AS3Value holder = NewBytes();
        AS3::ByteArray* bytes = AS3::ByteArray::FromValue(holder);
        bytes->SetFromBuffer(raw.data(), uint32_t(raw.size()));
        AS3::ByteArray::InputStream in(*bytes);
        AS3::AmfReader reader(*vm, bytes, in);
        bool ok = reader.ReadValue(out);
        if (left)
            *left = bytes->GetLength() - bytes->GetPosition();
        return ok;
    }
    bool Read(const std::string& hex, AS3::AS3Value& out, uint32_t* left = nullptr) {
        return ReadBytes(Unhex(hex), out, left);
    }
    // The error class name and number pending, cleared; "" when none.
    std::string TakeErrorText() {
        if (!vm->IsExceptionPending())
            return "";
        AS3::AS3Value e = vm->GetPendingException();
        int32_t number = vm->GetPendingErrorNumber();
        vm->ClearException();
        auto* o = static_cast<AS3::AS3Object*>(e.AsObject());
        if (!o || !e.IsObject())
            return "<no object>";
        return std::string(o->GetTraits()->GetName().ToCStr()) + " " + std::to_string(number);
    }
    AS3::AS3Object* Obj(const AS3::AS3Value& v) { return static_cast<AS3::AS3Object*>(v.AsObject()); }
    std::string ClassNameOf(const AS3::AS3Value& v) {
        if (!v.IsObject() || !v.AsObject())
            return "<not an object>";
        return Obj(v)->GetTraits()->GetQualifiedName(false).ToCStr();
    }
    AS3::AS3Value NewPlain() {
        AS3::AS3Value o;
        EXPECT_TRUE(vm->GetObjectClass()->Construct(o, 0, nullptr));
        return o;
    }
    void SetDyn(const AS3::AS3Value& o, const char* name, const AS3::AS3Value& v) {
        EXPECT_TRUE(Obj(o)->SetProperty(Name(name), v)) << name;
    }
    AS3::AS3Value NewArray(std::initializer_list<std::pair<uint32_t, AS3::AS3Value>> elements) {
        AS3::AS3Value a;
        EXPECT_TRUE(vm->GetArrayClass()->Construct(a, 0, nullptr));
        for (const auto& e : elements)
            SetDyn(a, std::to_string(e.first).c_str(), e.second);
        return a;
    }
};

} // namespace Test
} // namespace Rediduduv
