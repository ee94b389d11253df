// Value: the host's handle on a script value (undefined, null, booleans, numbers, strings and
// script objects). A value that refers to a script object or a movie string is managed: it holds a
// reference through its movie's object interface and is linked in that interface's list.
#pragma once

#include <cstdint>

#include "rir/script/ValueText.h"

namespace Rediduduv {

class String;

namespace Render {
struct Matrix2x4;
struct Matrix3x4;
struct Cxform;
} // namespace Render

namespace RIr {

class MovieImpl;

// Game thread only, like the movie whose script objects the values refer to.
class Value {
public:
    // The type codes are those of the value text conversion.
    using Type = ValueText::Type;
    using enum ValueText::Type;
    // The type switches look at the type word masked with this: a value that still carries the
    // conversion request matches no type.
    static constexpr uint32_t kTypeMask = 0x8F;
    static constexpr uint32_t kManagedBit = 0x40;
    // Set by the host on a destination before a conversion into it: the low four bits name the
    // type wanted instead of the one the script value would give.
    static constexpr uint32_t kConvertRequest = 0x80;
    // What a managed value becomes when its movie dies before it: refers to nothing and reads as
    // undefined.
    static constexpr uint32_t kOrphaned = 0x20;

    // The host's record of a display object's geometry (GetDisplayInfo / SetDisplayInfo):
    // positions in pixels, scales and alpha in percent, angles in degrees.
    struct DisplayInfo {
        enum Flags : uint16_t {
            kX = 1 << 0,
            kY = 1 << 1,
            kRotation = 1 << 2,
            kXScale = 1 << 3,
            kYScale = 1 << 4,
            kAlpha = 1 << 5,
            kVisible = 1 << 6,
            kZ = 1 << 7,
            kXRotation = 1 << 8,
            kYRotation = 1 << 9,
            kZScale = 1 << 10,
            kFov = 1 << 11,
            kProjectionMatrix = 1 << 12,
            kViewMatrix = 1 << 13,
            kEdgeAAMode = 1 << 14,
        };
        double x = 0, y = 0, rotation = 0, xscale = 0, yscale = 0, alpha = 0, z = 0;
        double xrotation = 0, yrotation = 0, zscale = 0, fov = 0;
        float viewMatrix[3][4] = {};
        float projectionMatrix[4][4] = {};
        uint32_t edgeAAMode = 0;
        uint16_t flags = 0;
        bool visible = false;
    };

    // One initial member of AttachMovie.
    struct InitMember {
        const char* name;
        const Value* value;
    };

    // The script side's bridge for managed values. It keeps the list of every managed host
    // value so that the movie's destruction can cut them loose. The operations take the object
    // a value holds (its payload); the host calls them for values of the matching type only.
    // Everything but the counting answers false, 0 or null here; a movie that runs script
    // answers them.
    class ObjectInterface {
    public:
        // Told of the members of an object (VisitMembers).
        class ObjVisitor {
        public:
            virtual ~ObjVisitor() = default;
            // Whether the public fixed members (slots) are wanted beside the dynamic ones.
            virtual bool IncludeAllMembers() const { return false; }
            // value is a temporary the interface reuses: copy what you keep.
            virtual void Visit(const char* name, const Value& value) = 0;
        };
        // Told of the elements of an array (VisitElements).
        class ArrVisitor {
        public:
            virtual ~ArrVisitor() = default;
            virtual void Visit(uint32_t index, const Value& value) = 0;
        };
        // The data the host attaches to a script object (SetUserData): told when it gains or
        // loses its owner, and when the object (or the movie) lets it go.
        class UserData {
        public:
            virtual ~UserData() = default;
            virtual void OnDetach(MovieImpl* movie, void* object) {
                (void)movie;
                (void)object;
            }
            void SetOwner(ObjectInterface* owner, void* object, bool isDisplayObject) {
                owner_ = owner;
                object_ = object;
                isDisplayObject_ = isDisplayObject;
            }
            ObjectInterface* GetOwner() const { return owner_; }
            void* GetObject() const { return object_; }
            bool IsDisplayObject() const { return isDisplayObject_; }

        private:
            ObjectInterface* owner_ = nullptr;
            void* object_ = nullptr;
            bool isDisplayObject_ = false;
        };

        ObjectInterface() = default;
        ObjectInterface(const ObjectInterface&) = delete;
        ObjectInterface& operator=(const ObjectInterface&) = delete;
        // Orphans whatever is still registered.
        virtual ~ObjectInterface();

        // Counting: a value took a reference to what its payload refers to (by its type), or
        // dropped it. The list linking is the base's.
        virtual void AddRef(Value* value, uint64_t payload) = 0;
        virtual void Release(Value* value, uint64_t payload) = 0;
        // The type a managed value of this object gets (SetManagedObject): object, array or
        // display object.
        virtual uint32_t GetObjectType(uint64_t object) const {
            (void)object;
            return kObject;
        }

        // Members. A name that starts with "@" names an attribute.
        virtual bool HasMember(uint64_t object, const char* name);
        virtual bool GetMember(uint64_t object, const char* name, Value* out);
        virtual bool SetMember(uint64_t object, const char* name, const Value& value);
        virtual bool Invoke(uint64_t object, Value* result, const char* name, const Value* args,
                            uint64_t count);
        virtual bool InvokeClosure(uint64_t payload, uint64_t aux, Value* result, const Value* args,
                                   uint64_t count);
        virtual bool DeleteMember(uint64_t object, const char* name);
        virtual void VisitMembers(uint64_t object, ObjVisitor* visitor);

        // Arrays (values of the array type).
        virtual uint32_t GetArraySize(uint64_t array);
        virtual bool SetArraySize(uint64_t array, uint32_t size);
        virtual bool GetElement(uint64_t array, uint32_t index, Value* out);
        virtual bool SetElement(uint64_t array, uint32_t index, const Value& value);
        virtual void VisitElements(uint64_t array, ArrVisitor* visitor, uint32_t first, int32_t count);
        virtual bool PushBack(uint64_t array, const Value& value);
        virtual bool PopBack(uint64_t array, Value* out);
        virtual bool RemoveElements(uint64_t array, uint32_t index, int32_t count);

        // Classes and byte arrays.
        virtual bool IsInstanceOf(uint64_t object, const char* className);
        virtual bool IsByteArray(uint64_t object);
        virtual uint32_t GetByteArraySize(uint64_t object);
        virtual void SetByteArraySize(uint64_t object, uint32_t size);
        virtual bool ReadFromByteArray(uint64_t object, uint8_t* destination, uint32_t count);
        virtual bool WriteToByteArray(uint64_t object, const uint8_t* source, uint32_t count);
        virtual uint8_t* GetByteArrayData(uint64_t object);
        virtual bool IsDisplayObjectActive(uint64_t object);

        // Display objects (values of the display-object type).
        virtual bool GetParent(uint64_t object, Value* out);
        virtual bool GetDisplayInfo(uint64_t object, DisplayInfo* out);
        virtual bool SetDisplayInfo(uint64_t object, const DisplayInfo& info);
        // The world matrix of a display object, translations in pixels; false when it has none.
        virtual bool GetWorldMatrix(uint64_t object, Render::Matrix2x4* out) const;
        virtual bool GetDisplayMatrix(uint64_t object, Render::Matrix2x4* out);
        virtual bool SetDisplayMatrix(uint64_t object, const Render::Matrix2x4& matrix);
        virtual bool GetMatrix3D(uint64_t object, Render::Matrix3x4* out);
        virtual bool SetMatrix3D(uint64_t object, const Render::Matrix3x4& matrix);
        virtual bool GetCxform(uint64_t object, Render::Cxform* out);
        virtual bool SetCxform(uint64_t object, const Render::Cxform& cxform);
        virtual bool GetText(uint64_t object, Value* out, bool html);
        virtual bool SetText(uint64_t object, const char16_t* text, bool html);
        virtual bool SetText(uint64_t object, const char* text, bool html);
        virtual bool CreateEmptySprite(uint64_t container, Value* out, const char* instanceName,
                                       int32_t index);
        virtual bool AttachMovie(uint64_t container, Value* out, const char* symbol, const char* instanceName,
                                 int32_t index, const InitMember* members, uint32_t memberCount);
        virtual bool GotoFrame(uint64_t object, uint32_t frame, bool stop);
        virtual bool GotoLabeledFrame(uint64_t object, const char* label, bool stop);

        // The text of a value (types 8 to 11 through script).
        virtual void ToString(String& out, const Value& value) const = 0;
        // Replaces the object's user data (the old one is told it has no owner and detached);
        // answers the new link record, null for a null object.
        virtual void* SetUserData(uint64_t object, UserData* data, bool isDisplayObject);
        virtual UserData* GetUserData(uint64_t object);
        // Makes out a managed value of object (flag is the caller's; it changes nothing here).
        virtual void ObjectToValue(Value* out, uint64_t object, bool flag);
        // A counted object the movie keeps for its host, without a reference; null when none.
        virtual void* GetMovieHostObject() { return nullptr; }

        // Releases every registered value, newest last (the oldest first), and leaves each
        // orphaned (type word kOrphaned, no interface), so it releases nothing when it dies later.
        void OrphanAllValues();
        uint32_t GetValueCount() const { return valueCount_; }

    private:
        friend class Value;
        void Link(Value* value);
        void Unlink(Value* value);

        Value* first_ = nullptr; // the newest
        Value* last_ = nullptr;  // the oldest
        uint32_t valueCount_ = 0;
    };

    Value() = default;
    Value(const Value& other) { CopyFrom(other); }
    Value& operator=(const Value& other);
    ~Value() { Reset(); }

    static Value Int(int32_t v) { return Value(kInt, uint64_t(uint32_t(v))); }
    static Value UInt(uint32_t v) { return Value(kUInt, v); }
    static Value Number(double v);
    static Value Boolean(bool v) { return Value(kBoolean, v ? 1 : 0); }
    static Value Null() { return Value(kNull, 0); }
    // A host-owned string: the characters must outlive every use of the value.
    static Value CString(const char* text) { return Value(kString, uint64_t(uintptr_t(text))); }
    static Value WideString(const char16_t* text) { return Value(kStringW, uint64_t(uintptr_t(text))); }

    // The script side makes managed values: registers this value and takes a reference.
    void SetManaged(uint32_t type, uint64_t payload, uint64_t aux, ObjectInterface* objectInterface);
    // A managed value of a script object, its type chosen by the interface (object, array or
    // display object).
    void SetManagedObject(ObjectInterface* objectInterface, uint64_t object);
    // Plain (unmanaged) contents.
    void SetPlain(uint32_t type, uint64_t payload, uint64_t aux = 0);
    // Releases a managed value and asks the next conversion into this value for type.
    void SetConvertRequest(uint32_t type);
    // Releases a managed value and becomes undefined.
    void Reset();
    void SetUndefined() { Reset(); }

    uint32_t GetTypeWord() const { return typeWord_; }
    uint32_t GetType() const { return typeWord_ & kTypeMask; }
    bool IsManaged() const { return (typeWord_ & kManagedBit) != 0; }
    bool IsUndefined() const { return (typeWord_ & kTypeMask) == kUndefined; }
    bool IsOrphaned() const { return typeWord_ == kOrphaned; }
    uint64_t GetPayload() const { return payload_; }
    uint64_t GetAux() const { return aux_; }
    ObjectInterface* GetObjectInterface() const { return objectInterface_; }
    int32_t GetInt() const { return int32_t(uint32_t(payload_)); }
    uint32_t GetUInt() const { return uint32_t(payload_); }
    double GetNumber() const;
    bool GetBool() const { return (payload_ & 0xFF) != 0; }
    // The characters of a string value (managed or not); null for other types.
    const char* GetString() const;
    const char16_t* GetStringW() const;

private:
    Value(uint32_t type, uint64_t payload) : typeWord_(type), payload_(payload) {}
    void CopyFrom(const Value& other);

    // Links in the interface's list while managed.
    Value* next_ = nullptr;
    Value* prev_ = nullptr;
    ObjectInterface* objectInterface_ = nullptr;
    uint32_t typeWord_ = kUndefined;
    uint64_t payload_ = 0;
    uint64_t aux_ = 0;
};

// The record a native function's handler receives when script calls it (CreateFunction).
struct HostCallParams {
    Value* result; // starts undefined; the handler stores the function's result here
    MovieImpl* movie;
    Value* thisValue;
    Value* argsWithThis; // this, then the arguments
    Value* args;         // argsWithThis + 1; null when there are no arguments
    uint32_t argCount;   // this not counted
    void* userData;
};

// A native function the host hands to script (MovieImpl::CreateFunction). Counted: the function
// object holds one reference while it lives.
class FunctionHandler {
public:
    virtual ~FunctionHandler() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual void Call(const HostCallParams& params) = 0;
};

} // namespace RIr
} // namespace Rediduduv
