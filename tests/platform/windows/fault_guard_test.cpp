// Processor faults under the guard: the body ends, the cleanups still alive
// in it run innermost first, and nothing else notices.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vemo;

// An address no process has mapped: the first page is never mapped.
char* const kBadAddress = reinterpret_cast<char*>(16);

// The volatile store must really happen: nothing reads the byte back here, so a plain one could be
// dropped and no fault raised.
void WriteThrough(void* target) { *static_cast<volatile char*>(target) = 'x'; }

struct CleanupLog {
    std::vector<int> order;
};

struct CleanedBody {
    CleanupLog* log;
    char* target;
};

void NoteOne(void* log) { static_cast<CleanupLog*>(log)->order.push_back(1); }
void NoteTwo(void* log) { static_cast<CleanupLog*>(log)->order.push_back(2); }

// Registers two cleanups that are alive at the store and one that is not, so the log tells both
// which ran and in what order.
void BodyWithCleanups(void* context)
{
    auto* body = static_cast<CleanedBody*>(context);
    const platform::FaultCleanup first(&NoteOne, body->log);
    {
        // Ended before the fault: its cleanup must not run.
        const platform::FaultCleanup passed(&NoteTwo, body->log);
    }
    const platform::FaultCleanup second(&NoteTwo, body->log);
    *static_cast<char volatile*>(body->target) = 'x';
}

// Volatile keeps the compiler from working out 100 / 0 itself; the division has to reach the
// processor.
volatile int g_zero = 0;
volatile int g_sink = 0;

TEST(WindowsFaultGuard, FaultEndsTheBodyAndRunsTheLiveCleanupsInnermostFirst)
{
    char room = 0;
    // Good and bad addresses alternate, so a guard left in a wrong state by the first fault shows
    // in the third or fourth pass.
    for (char* target : {&room, kBadAddress, &room, kBadAddress}) {
        CleanupLog log;
        CleanedBody body{&log, target};
        const bool fault = target == kBadAddress;
        EXPECT_EQ(platform::RunFaultGuarded(&BodyWithCleanups, &body), !fault);
        // A fault gives {2, 1}: second, then first, with no extra 2 from passed. With &room the
        // body returns normally and the log stays empty, since leaving the scope drops a cleanup
        // without running it.
        EXPECT_EQ(log.order, fault ? (std::vector<int>{2, 1}) : std::vector<int>{});
    }
    EXPECT_EQ(room, 'x');
}

TEST(WindowsFaultGuard, EveryKindOfProcessorFaultIsCaughtAndNestedGuardsCatchInnermost)
{
    void (*const faults[])(void*) = {
        [](void*) { *static_cast<volatile int*>(nullptr) = 1; },
        [](void*) { g_sink = 100 / g_zero; },
        [](void*) { asm volatile("ud2"); },
    };
    for (std::size_t i = 0; i < std::size(faults); ++i) {
        auto fault = faults[i];
        SCOPED_TRACE(i);
        // Starts true, so only the inner guard's own result can make it false.
        bool inner = true;
        struct Nested {
            void (*fault)(void*);
            bool* inner;
        } nested{fault, &inner};
        const bool outer = platform::RunFaultGuarded(
            [](void* context) {
                auto* n = static_cast<Nested*>(context);
                *n->inner = platform::RunFaultGuarded(n->fault, nullptr);
            },
            &nested);
        // The inner guard has dealt with the fault, so the outer body runs to its end and counts
        // as a success.
        EXPECT_TRUE(outer);
        EXPECT_FALSE(inner);
    }
}

TEST(WindowsFaultGuard, CppExceptionsInsideTheBodyStayTheBodysOwn)
{
    bool caught = false;
    EXPECT_TRUE(platform::RunFaultGuarded(
        [](void* context) {
            try {
                throw std::string("inside");
            } catch (const std::string&) {
                *static_cast<bool*>(context) = true;
            }
        },
        &caught));
    EXPECT_TRUE(caught);
    // A real fault right after the exception must still be caught.
    EXPECT_FALSE(platform::RunFaultGuarded(&WriteThrough, kBadAddress));
}

}  // namespace
