// Typed command-line option values: text, integer, float, Boolean and lists of values, each
// readable as any type. Reference-counted (thread-safe count); values are replaced, never
// changed, so a reader may keep one while the option set lives on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"

namespace Rediduduv::Platform {

class ArgValue : public RefCountBase<ArgValue, kStatMemoryGeneral> {
public:
    explicit ArgValue(const String& text) : text_(text) {}
    ~ArgValue() override = default;

    // Single values ignore the index; a list reads its element there (0, false or "" when
    // the index is not below the count).
    virtual int32_t GetInt(size_t index = 0) const = 0;
    virtual float GetFloat(size_t index = 0) const = 0;
    virtual bool GetBool(size_t index = 0) const = 0;
    virtual String GetString(size_t index = 0) const = 0;
    virtual size_t GetCount() const { return count_; }

    // The text the value was made from.
    const String& GetText() const { return text_; }

protected:
    String text_;
    uint8_t count_ = 1;
};

class ArgValueString : public ArgValue {
public:
    explicit ArgValueString(const String& text) : ArgValue(text) {}
    // The number the text starts with, clamped to the type's range.
    int32_t GetInt(size_t index = 0) const override;
    float GetFloat(size_t index = 0) const override;
    // True unless the text is empty.
    bool GetBool(size_t index = 0) const override;
    String GetString(size_t index = 0) const override;
};

class ArgValueInt : public ArgValue {
public:
    ArgValueInt(const String& text, int32_t value) : ArgValue(text), value_(value) {}
    int32_t GetInt(size_t index = 0) const override;
    float GetFloat(size_t index = 0) const override;
    bool GetBool(size_t index = 0) const override;
    String GetString(size_t index = 0) const override;

private:
    int32_t value_;
};

class ArgValueFloat : public ArgValue {
public:
    ArgValueFloat(const String& text, float value) : ArgValue(text), value_(value) {}
    // Truncated toward zero and clamped; NaN gives 0.
    int32_t GetInt(size_t index = 0) const override;
    float GetFloat(size_t index = 0) const override;
    // Not 0.0 (NaN is true).
    bool GetBool(size_t index = 0) const override;
    String GetString(size_t index = 0) const override;

private:
    float value_;
};

class ArgValueBool : public ArgValue {
public:
    explicit ArgValueBool(bool value) : ArgValue(value ? "true" : "false"), value_(value) {}
    int32_t GetInt(size_t index = 0) const override;
    float GetFloat(size_t index = 0) const override;
    bool GetBool(size_t index = 0) const override;
    String GetString(size_t index = 0) const override;

private:
    bool value_;
};

class ArgValueList : public ArgValue {
public:
    ArgValueList() : ArgValue(String()) {}
    // Null values are not added.
    void Add(ArgValue* value);
    int32_t GetInt(size_t index = 0) const override;
    float GetFloat(size_t index = 0) const override;
    bool GetBool(size_t index = 0) const override;
    String GetString(size_t index = 0) const override;
    size_t GetCount() const override { return values_.GetSize(); }
    // The element, or null when the index is not below the count.
    ArgValue* GetAt(size_t index) const { return index < values_.GetSize() ? values_[index].Get() : nullptr; }

private:
    Array<Ptr<ArgValue>> values_;
};

} // namespace Rediduduv::Platform
