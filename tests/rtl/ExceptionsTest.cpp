#include <gtest/gtest.h>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Persistent.h"

namespace {

// Together with TOther this gives two siblings under TPersistent. Neither defines an assignment
// from the other, so Assign between them has to end in EConvertError.
class TThing : public TPersistent {
    RTL_DECLARE_CLASS(TThing)
};
RTL_IMPLEMENT_CLASS(TThing, TPersistent)

class TOther : public TPersistent {
    RTL_DECLARE_CLASS(TOther)
};
RTL_IMPLEMENT_CLASS(TOther, TPersistent)

TEST(Exceptions, BaseExceptionIsTheInnermost) {
    Exception outer("outer");
    auto middle = std::make_shared<EReadError>("middle");
    middle->SetInnerException(std::make_shared<EConvertError>("inner"));
    // The chain is now outer, middle, inner, so BaseException has to walk two links and still
    // report the class of the last one.
    outer.SetInnerException(middle);
    EXPECT_EQ(outer.BaseException().Message(), "inner");
    EXPECT_STREQ(outer.BaseException().ClassName(), "EConvertError");
    Exception alone("alone");
    // Without an inner exception the result is the object itself, not a copy, hence the comparison
    // of addresses.
    EXPECT_EQ(&alone.BaseException(), &alone);
}

TEST(Exceptions, DisplayTextFollowsTheFullStopRule) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"拡張子 .png の画像形式は処理できません", "拡張子 .png の画像形式は処理できません."},
        {"ファイル /x は開けません。 No such file or directory ",
         "ファイル /x は開けません。 No such file or directory "},
        {"ends in a dot.", "ends in a dot."},
        {"ends in a comma,", "ends in a comma,"},
        {"paren)", "paren)"},
        {"slash/", "slash/."},
        {"digit 7", "digit 7."},
        {"tab\t", "tab\t"},
        {"space ", "space "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionDisplayText(Exception(c.message)), c.shown) << c.message;
    EXPECT_EQ(ExceptionDisplayText(Exception("newline\n")), "newline\n");

    Exception outer("outer");
    outer.SetInnerException(std::make_shared<Exception>("inner"));
    EXPECT_EQ(ExceptionDisplayText(outer), "inner.");
    Exception emptyInner("outer");
    emptyInner.SetInnerException(std::make_shared<Exception>(""));
    EXPECT_EQ(ExceptionDisplayText(emptyInner), "outer.");
    EXPECT_EQ(ExceptionDisplayText(EAbort()), "");
}

TEST(Exceptions, HierarchyLetsCallersCatchByBase) {
    EXPECT_THROW(throw EFOpenError("x"), EStreamError);
    EXPECT_THROW(throw EReadError("x"), EFilerError);
    EXPECT_THROW(throw EAbort(), Exception);
}

TEST(Persistent, AssignErrorsNameSourceAndDestination) {
    TThing thing;
    TOther other;
    try {
        other.Assign(&thing);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "TThing を TOther に代入することはできません");
    }
    try {
        // A null source has no class to name, so the message says nil in its place.
        other.Assign(nullptr);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "nil を TOther に代入することはできません");
    }
}

TEST(Object, ClassReferencesKnowAncestryAndCreate) {
    const TClass* cls = TThing::ClassInfo();
    EXPECT_STREQ(cls->ClassName(), "TThing");
    EXPECT_TRUE(cls->InheritsFrom(TPersistent::ClassInfo()));
    EXPECT_TRUE(cls->InheritsFrom(TObject::ClassInfo()));
    EXPECT_FALSE(cls->InheritsFrom(TOther::ClassInfo()));
    // The caller owns what CreateInstance returns, so it goes straight into a unique_ptr.
    std::unique_ptr<TObject> made(cls->CreateInstance());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ClassType(), cls);
}

} // namespace
