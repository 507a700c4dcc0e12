// JNI method descriptors read into type codes.
#include <gtest/gtest.h>

#include <vector>

#include "PJniSignature.h"

// Checks how PJniSignature parses JNI method descriptors into a return type code and a list of
// parameter type codes, using a table of valid and invalid descriptors. The parser accepts
// surrounding blanks, an empty class name, text after a complete return type and an array mark
// with no element. It rejects lower-case or malformed codes, V as a parameter or array element,
// and non-ASCII characters. A copy shares its parsed state with the original, so a parse through
// either one changes both.
TEST(PJniSignature, Descriptors)
{
    struct Case {
        const char* descriptor;
        bool valid;
        int returnType;
        std::vector<int> parameters;
    };
    const Case cases[] = {
        {"()V", true, 1, {}},
        {"(Ljava/lang/String;)Z", true, 2, {0x101}},
        {"([B)Z", true, 2, {0x2003}},
        {"(Ljava/lang/Object;J)V", true, 1, {0x100, 7}},
        {"(ZBCSIJFD)D", true, 9, {2, 3, 4, 5, 6, 7, 8, 9}},
        {"(Landroid/app/Activity;J)V", true, 1, {0x100, 7}},
        // One array mark counts once, however many dimensions.
        {"([[I[Ljava/lang/String;)[J", true, 0x2007, {0x2006, 0x2101}},
        {"(L;)V", true, 1, {0x100}},
        {"()IJ", true, 7, {}},
        {"(I)V)", true, 1, {6}},
        {"([)I", true, 0x2006, {}},
        {" ()V\t", true, 1, {}},
        // A descriptor without a return type keeps its parameters.
        {"(I)", false, 0, {6}},
        {"(V)V", false, 0, {}},
        {"()[V", false, 0, {}},
        {"(Ljava/lang/String)V", false, 0, {}},
        {"I)V", false, 0, {}},
        {"", false, 0, {}},
        {"   ", false, 0, {}},
        {"(I", false, 0, {}},
        {"((I)V", false, 0, {}},
        {"(I I)V", false, 0, {}},
        {"(i)V", false, 0, {}},
        {"(\xc3\xa9)V", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        PJniSignature signature;
        EXPECT_EQ(c.valid, signature.parse(PString(c.descriptor)));
        EXPECT_EQ(c.valid, signature.isValid());
        EXPECT_EQ(c.returnType, signature.retValueType());
        EXPECT_EQ(c.parameters, signature.parameterTypes());
        EXPECT_EQ(static_cast<int>(c.parameters.size()), signature.parametersCount());
        // The constructor parses the same way, so its validity must match that of parse().
        EXPECT_EQ(c.valid, PJniSignature(PString(c.descriptor)).isValid());
    }
}

TEST(PJniSignature, ParameterIndexOutOfRangeIsNoType)
{
    const PJniSignature signature(PString("(IJ)V"));
    EXPECT_EQ(6, signature.parameterType(0));
    EXPECT_EQ(7, signature.parameterType(1));
    // An index below zero or past the last parameter answers 0 instead of failing.
    EXPECT_EQ(0, signature.parameterType(-1));
    EXPECT_EQ(0, signature.parameterType(2));
}

TEST(PJniSignature, CopiesShareTheParsedState)
{
    PJniSignature signature(PString("(I)Z"));
    PJniSignature copy = signature;
    EXPECT_FALSE(copy.parse(PString("(I")));
    // The failed parse through the copy also resets the original, which becomes invalid with no
    // parameters.
    EXPECT_FALSE(signature.isValid());
    EXPECT_EQ(0, signature.parametersCount());
    EXPECT_TRUE(signature.parse(PString("()J")));
    // A parse through the original in turn shows in the copy.
    EXPECT_EQ(7, copy.retValueType());
}
