// The few COM interfaces the browser control hands to its host: reference
// counting, interface queries, and key translation by the in-place object.
#pragma once

#include "ui/forms/Windows.h"

#include <cstdint>
#include <cstring>

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceActiveObject = {
    0x00000117, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IDispatch : public IUnknown {
protected:
    ~IDispatch() = default;
};

class IOleInPlaceActiveObject : public IUnknown {
public:
    // S_OK when the object consumed `msg` as one of its own keys.
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

protected:
    ~IOleInPlaceActiveObject() = default;
};

// Holds one reference and releases it on every exit path.
template <class T> class InterfacePtr {
public:
    InterfacePtr() = default;
    // Takes over a reference the caller already owns.
    explicit InterfacePtr(T* owned) : FPtr(owned) {}
    InterfacePtr(const InterfacePtr&) = delete;
    InterfacePtr& operator=(const InterfacePtr&) = delete;
    InterfacePtr(InterfacePtr&& other) noexcept : FPtr(other.FPtr) { other.FPtr = nullptr; }
    InterfacePtr& operator=(InterfacePtr&& other) noexcept {
        if (this != &other) {
            Reset();
            FPtr = other.FPtr;
            other.FPtr = nullptr;
        }
        return *this;
    }
    ~InterfacePtr() { Reset(); }

    void Reset() {
        if (FPtr)
            FPtr->Release();
        FPtr = nullptr;
    }
    T* Get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    // For QueryInterface's out parameter; drops what is held first.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&FPtr);
    }

private:
    T* FPtr = nullptr;
};

// Asks `object` for interface `iid`; true and `result` filled when it has it.
template <class T> bool Supports(IUnknown* object, const IID& iid, InterfacePtr<T>& result) {
    result.Reset();
    return object && object->QueryInterface(iid, result.Out()) == S_OK && result;
}
