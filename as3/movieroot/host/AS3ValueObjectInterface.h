// AS3ValueObjectInterface: the object interface of a script-3 movie's host values. It counts the
// managed values by type, reads, writes, deletes and calls members (a container's children count
// as members of that name), walks members and elements, works arrays and byte arrays, and drives
// display objects for the host. One per movie, made by the movie root; game thread only.
#pragma once

#include <cstdint>

#include "as3/movieroot/host/HostValueConverter.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace RIr {
class ASString;
class DisplayObjectBase;
} // namespace RIr

namespace AS3 {

class AS3DisplayObj;
class AS3Object;
class Multiname;
class MovieRoot;

class AS3ValueObjectInterface final : public RIr::Value::ObjectInterface {
public:
    explicit AS3ValueObjectInterface(MovieRoot* root) : root_(root) {}
    ~AS3ValueObjectInterface() override;

    MovieRoot* GetMovieRoot() const { return root_; }
    // The conversions into and out of this interface's values (the machine must exist).
    HostValueConverter GetConverter() const;

    void AddRef(RIr::Value* value, uint64_t payload) override;
    void Release(RIr::Value* value, uint64_t payload) override;
    uint32_t GetObjectType(uint64_t object) const override;

    bool HasMember(uint64_t object, const char* name) override;
    bool GetMember(uint64_t object, const char* name, RIr::Value* out) override;
    bool SetMember(uint64_t object, const char* name, const RIr::Value& value) override;
    bool Invoke(uint64_t object, RIr::Value* result, const char* name, const RIr::Value* args,
                uint64_t count) override;
    bool InvokeClosure(uint64_t payload, uint64_t aux, RIr::Value* result, const RIr::Value* args,
                       uint64_t count) override;
    bool DeleteMember(uint64_t object, const char* name) override;
    void VisitMembers(uint64_t object, ObjVisitor* visitor) override;

    uint32_t GetArraySize(uint64_t array) override;
    bool SetArraySize(uint64_t array, uint32_t size) override;
    bool GetElement(uint64_t array, uint32_t index, RIr::Value* out) override;
    bool SetElement(uint64_t array, uint32_t index, const RIr::Value& value) override;
    void VisitElements(uint64_t array, ArrVisitor* visitor, uint32_t first, int32_t count) override;
    bool PushBack(uint64_t array, const RIr::Value& value) override;
    bool PopBack(uint64_t array, RIr::Value* out) override;
    bool RemoveElements(uint64_t array, uint32_t index, int32_t count) override;

    bool IsInstanceOf(uint64_t object, const char* className) override;
    bool IsByteArray(uint64_t object) override;
    uint32_t GetByteArraySize(uint64_t object) override;
    void SetByteArraySize(uint64_t object, uint32_t size) override;
    bool ReadFromByteArray(uint64_t object, uint8_t* destination, uint32_t count) override;
    bool WriteToByteArray(uint64_t object, const uint8_t* source, uint32_t count) override;
    uint8_t* GetByteArrayData(uint64_t object) override;
    bool IsDisplayObjectActive(uint64_t object) override;

    // Display operations (AS3ValueObjectInterfaceDisplay.cpp).
    bool GetParent(uint64_t object, RIr::Value* out) override;
    bool GetDisplayInfo(uint64_t object, RIr::Value::DisplayInfo* out) override;
    bool SetDisplayInfo(uint64_t object, const RIr::Value::DisplayInfo& info) override;
    bool GetWorldMatrix(uint64_t object, Render::Matrix2x4* out) const override;
    bool GetDisplayMatrix(uint64_t object, Render::Matrix2x4* out) override;
    bool SetDisplayMatrix(uint64_t object, const Render::Matrix2x4& matrix) override;
    bool GetMatrix3D(uint64_t object, Render::Matrix3x4* out) override;
    bool SetMatrix3D(uint64_t object, const Render::Matrix3x4& matrix) override;
    bool GetCxform(uint64_t object, Render::Cxform* out) override;
    bool SetCxform(uint64_t object, const Render::Cxform& cxform) override;
    bool GetText(uint64_t object, RIr::Value* out, bool html) override;
    bool SetText(uint64_t object, const char16_t* text, bool html) override;
    bool SetText(uint64_t object, const char* text, bool html) override;
    bool CreateEmptySprite(uint64_t container, RIr::Value* out, const char* instanceName,
                           int32_t index) override;
    bool AttachMovie(uint64_t container, RIr::Value* out, const char* symbol, const char* instanceName,
                     int32_t index, const RIr::Value::InitMember* members, uint32_t memberCount) override;
    bool GotoFrame(uint64_t object, uint32_t frame, bool stop) override;
    bool GotoLabeledFrame(uint64_t object, const char* label, bool stop) override;
    void ToString(String& out, const RIr::Value& value) const override;
    void* SetUserData(uint64_t object, UserData* data, bool isDisplayObject) override;
    UserData* GetUserData(uint64_t object) override;
    void ObjectToValue(RIr::Value* out, uint64_t object, bool flag) override;
    void* GetMovieHostObject() override;

    // The member name as a public multiname ("@name" an attribute).
    Multiname MakeMemberName(const char* name) const;
    // The multiname's name as a string (empty for other kinds).
    RIr::ASString MemberText(const Multiname& mn) const;
    // The script object of the container's child of that instance name; null when the object is
    // no container or has no such child.
    static AS3Object* FindChildObject(AS3Object* container, const RIr::ASString& name);
    static bool IsContainerObject(AS3Object* object);
    // The display object a display instance stands for; null for other objects or a gone one.
    static RIr::DisplayObjectBase* GetDisplayObject(AS3Object* object);

private:
    // Clears a pending exception without a word.
    void DropException() const;

    // The links of user data to objects, from the root's heap.
    struct UserDataLink;
    UserDataLink* FindLink(AS3Object* object) const;
    void RemoveLink(UserDataLink* link);

    MovieRoot* root_;
    UserDataLink* links_ = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
