// Runtime class references: a class name, its parent and an optional virtual
// constructor, so that registries can hold classes and create instances.
#pragma once

#include <string>

class TObject;

class TClass {
public:
    using Factory = TObject* (*)();

    constexpr TClass(const char* name, const TClass* parent, Factory factory = nullptr)
        : FName(name), FParent(parent), FFactory(factory) {}

    const char* ClassName() const { return FName; }
    const TClass* ClassParent() const { return FParent; }
    // True when this class is `other` or derives from it.
    bool InheritsFrom(const TClass* other) const;
    bool CanCreate() const { return FFactory != nullptr; }
    // The virtual constructor; null for abstract classes.
    TObject* CreateInstance() const { return FFactory ? FFactory() : nullptr; }

private:
    const char* FName;
    const TClass* FParent;
    Factory FFactory;
};

class TObject {
public:
    virtual ~TObject() = default;
    static const TClass* ClassInfo();
    virtual const TClass* ClassType() const { return ClassInfo(); }
    const char* ClassName() const { return ClassType()->ClassName(); }
    bool InheritsFrom(const TClass* cls) const { return ClassType()->InheritsFrom(cls); }
};

// Declares the class reference of a class inside its body.
#define RTL_DECLARE_CLASS(Name)                                                                    \
public:                                                                                            \
    static const TClass* ClassInfo();                                                              \
    const TClass* ClassType() const override {                                                     \
        return Name::ClassInfo();                                                                  \
    }

// Defines the class reference of a class that can be created without arguments.
#define RTL_IMPLEMENT_CLASS(Name, Parent)                                                          \
    const TClass* Name::ClassInfo() {                                                              \
        static const TClass info(#Name, Parent::ClassInfo(),                                       \
                                 []() -> TObject* { return new Name(); });                         \
        return &info;                                                                              \
    }

// Defines the class reference of a class that a registry cannot create by
// itself: abstract classes and those whose constructors need arguments.
#define RTL_IMPLEMENT_CLASS_NOT_CREATABLE(Name, Parent)                                            \
    const TClass* Name::ClassInfo() {                                                              \
        static const TClass info(#Name, Parent::ClassInfo());                                      \
        return &info;                                                                              \
    }
