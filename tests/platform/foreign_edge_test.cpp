// The foreign edges on every system: copies and counts of good memory, and
// calls that return, whatever their number of arguments, or that end in a
// C++ exception, which never passes the edge.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

using vemo::platform::CallForeign;
using vemo::platform::ForeignCall;
using vemo::platform::ForeignFault;

TEST(ForeignMemory, CopiesAndCountsGoodMemory)
{
    ForeignFault fault;
    const char source[] = "component text";
    // Sized with the terminating NUL, which is copied too, so the result can be compared as text.
    char destination[sizeof source] = {};
    EXPECT_TRUE(vemo::platform::CopyForeign(destination, source, sizeof source, fault));
    EXPECT_STREQ(destination, source);
    // Copying nothing succeeds even with null pointers.
    EXPECT_TRUE(vemo::platform::CopyForeign(nullptr, nullptr, 0, fault));
    // A value neither text has, so both lengths below must have been written by the call.
    std::size_t length = 99;
    EXPECT_TRUE(vemo::platform::ForeignTextLength(source, length, fault));
    EXPECT_EQ(length, std::strlen(source));
    EXPECT_TRUE(vemo::platform::ForeignTextLength("", length, fault));
    EXPECT_EQ(length, 0u);
}

using W = std::uint32_t;

W None() { return 7; }
W One(W a) { return a; }
// Each argument ends up as a decimal digit of its own, here and in the two functions below: 1, 2,
// 3 give 123, while swapped arguments would give another number.
W Two(W a, W b) { return a * 10 + b; }
W Three(W a, W b, W c) { return a * 100 + b * 10 + c; }
W Four(W a, W b, W c, W d) { return a * 1000 + b * 100 + c * 10 + d; }
W Throws(W) { throw std::runtime_error("from the component"); }

// The words of a call are as wide as a pointer in the type they come back as; the callees take 32
// bits, so each word is narrowed here.
W At(const ForeignCall& call, std::size_t i) { return static_cast<W>(call.words[i]); }

TEST(ForeignCall, EveryNumberOfArgumentsReachesTheCallee)
{
    struct Case {
        const void* function;
        std::size_t count;
        // A plain function pointer, so the lambdas below can capture nothing and must take their
        // arguments from the call they are handed.
        std::uintptr_t (*invoke)(const ForeignCall&);
        std::uintptr_t expected;
    };
    const Case cases[] = {
        {reinterpret_cast<const void*>(&None), 0, [](const ForeignCall&) -> std::uintptr_t { return None(); }, 7},
        {reinterpret_cast<const void*>(&One), 1, [](const ForeignCall& c) -> std::uintptr_t { return One(At(c, 0)); },
         1},
        {reinterpret_cast<const void*>(&Two), 2,
         [](const ForeignCall& c) -> std::uintptr_t { return Two(At(c, 0), At(c, 1)); }, 12},
        {reinterpret_cast<const void*>(&Three), 3,
         [](const ForeignCall& c) -> std::uintptr_t { return Three(At(c, 0), At(c, 1), At(c, 2)); }, 123},
        {reinterpret_cast<const void*>(&Four), 4,
         [](const ForeignCall& c) -> std::uintptr_t { return Four(At(c, 0), At(c, 1), At(c, 2), At(c, 3)); }, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ForeignCall call;
        call.function = c.function;
        call.count = c.count;
        // Word i holds i + 1, so four arguments are 1, 2, 3, 4 and the last case expects 1234.
        for (std::size_t i = 0; i < c.count; ++i) call.words[i] = i + 1;
        call.invoke = c.invoke;
        std::uintptr_t result = 0;
        ForeignFault fault;
        EXPECT_TRUE(CallForeign(call, result, fault));
        EXPECT_EQ(result, c.expected);
    }
}

TEST(ForeignCall, ACppExceptionEndsTheCallAlone)
{
    ForeignCall call;
    call.function = reinterpret_cast<const void*>(&Throws);
    call.count = 1;
    call.invoke = [](const ForeignCall& c) -> std::uintptr_t { return Throws(At(c, 0)); };
    // The result and the fault start with values that tell the outcomes apart: a call ended by an
    // exception must leave the 5 alone but set both fault fields to zero, as there is no machine
    // fault to report.
    std::uintptr_t result = 5;
    ForeignFault fault{1, 1};
    EXPECT_FALSE(CallForeign(call, result, fault));
    EXPECT_EQ(result, 5u);
    EXPECT_EQ(fault.code, 0u);
    EXPECT_EQ(fault.address, 0u);
    // The caller goes on as before.
    call.function = reinterpret_cast<const void*>(&One);
    // The same call, result and fault objects are used again, so the 3 also shows that nothing of
    // the failed call stays behind.
    call.words[0] = 3;
    call.invoke = [](const ForeignCall& c) -> std::uintptr_t { return One(At(c, 0)); };
    EXPECT_TRUE(CallForeign(call, result, fault));
    EXPECT_EQ(result, 3u);
}

}  // namespace
