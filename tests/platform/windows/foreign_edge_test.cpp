// The foreign edges on 32-bit Windows: a processor fault in a copy, a count
// or a call ends that alone and says what and where; a callee that pops its
// own arguments returns to an intact stack; a C++ exception of our own
// module passes the call's frame to the catch above it.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace {

using vemo::platform::CallForeign;
using vemo::platform::ForeignCall;
using vemo::platform::ForeignFault;

constexpr std::uint32_t kAccessViolation = 0xC0000005;

// An address no process has mapped: the first page is never mapped.
char* const kBadAddress = reinterpret_cast<char*>(16);

TEST(WindowsForeignMemory, BadAddressesFailTheCopyOrCountAlone)
{
    char room[8] = "intact";
    struct Case {
        void* destination;
        const void* source;
    };
    for (const Case& c : {Case{room, kBadAddress}, Case{kBadAddress, room}}) {
        ForeignFault fault;
        EXPECT_FALSE(vemo::platform::CopyForeign(c.destination, c.source, 4, fault));
        EXPECT_EQ(fault.code, kAccessViolation);
        EXPECT_NE(fault.address, 0u);
    }
    EXPECT_STREQ(room, "intact");
    ForeignFault fault;
    std::size_t length = 3;
    EXPECT_FALSE(vemo::platform::ForeignTextLength(kBadAddress, length, fault));
    EXPECT_EQ(fault.code, kAccessViolation);
    EXPECT_EQ(length, 3u);
}

volatile int g_zero = 0;
volatile int g_sink = 0;

std::uint32_t WriteNull() { return *static_cast<volatile std::uint32_t*>(nullptr) = 1; }
std::uint32_t Divide() { return g_sink = 100 / g_zero; }
std::uint32_t Illegal()
{
    asm volatile("ud2");
    return 0;
}

ForeignCall CallOf(std::uint32_t (*fn)())
{
    ForeignCall call;
    call.function = reinterpret_cast<const void*>(fn);
    return call;
}

TEST(WindowsForeignCall, EveryKindOfProcessorFaultEndsTheCallWithItsCode)
{
    struct Case {
        std::uint32_t (*fn)();
        std::uint32_t code;
    };
    const Case cases[] = {{WriteNull, kAccessViolation}, {Divide, 0xC0000094}, {Illegal, 0xC000001D}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::uintptr_t result = 9;
        ForeignFault fault;
        EXPECT_FALSE(CallForeign(CallOf(c.fn), result, fault));
        EXPECT_EQ(fault.code, c.code);
        EXPECT_EQ(result, 9u);
    }
}

// A callee that calls foreign code in turn: the inner fault stays inner.
std::uint32_t CallsAFaultingRoutine()
{
    std::uintptr_t result = 0;
    ForeignFault fault;
    return CallForeign(CallOf(WriteNull), result, fault) ? 0 : 42;
}

TEST(WindowsForeignCall, NestedCallsCatchTheInnermostFault)
{
    std::uintptr_t result = 0;
    ForeignFault fault;
    EXPECT_TRUE(CallForeign(CallOf(CallsAFaultingRoutine), result, fault));
    EXPECT_EQ(result, 42u);
}

using W = std::uint32_t;
W __stdcall StdcallFour(W a, W b, W c, W d) { return a * 1000 + b * 100 + c * 10 + d; }
W __stdcall StdcallOne(W a) { return a + 1; }
W __cdecl CdeclFour(W a, W b, W c, W d) { return a + b + c + d; }

TEST(WindowsForeignCall, CalleesOfEitherConventionReturnToAnIntactStack)
{
    struct Case {
        const void* function;
        std::size_t count;
        std::uintptr_t expected;
    };
    const Case cases[] = {
        {reinterpret_cast<const void*>(&StdcallFour), 4, 1234},
        {reinterpret_cast<const void*>(&StdcallOne), 1, 2},
        {reinterpret_cast<const void*>(&CdeclFour), 4, 10},
    };
    for (const Case& c : cases) {
        // A stack that drifted by the arguments on each call would have
        // moved by megabytes here, and the locals with it.
        volatile std::uint32_t sentinel = 0x5EED;
        for (int i = 0; i < 100000; ++i) {
            ForeignCall call;
            call.function = c.function;
            call.count = c.count;
            for (std::size_t w = 0; w < c.count; ++w) call.words[w] = w + 1;
            std::uintptr_t result = 0;
            ForeignFault fault;
            ASSERT_TRUE(CallForeign(call, result, fault));
            ASSERT_EQ(result, c.expected);
        }
        EXPECT_EQ(sentinel, 0x5EEDu);
    }
}

W Throws() { throw std::runtime_error("from our own module"); }

TEST(WindowsForeignCall, ACppExceptionPassesTheCallFrameToTheEdge)
{
    std::uintptr_t result = 0;
    ForeignFault fault{1, 1};
    EXPECT_FALSE(CallForeign(CallOf(Throws), result, fault));
    EXPECT_EQ(fault.code, 0u);
}

}  // namespace
