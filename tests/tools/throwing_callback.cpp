// A callback that lets a C++ exception out, the one kind of fault the
// library contains on POSIX systems (a bad address there is a signal).
#include "vemo_client.h"

#include <stdexcept>

extern "C" uint32_t VEMO_CALL misbehaving_throwing_callback(uint32_t, const void*)
{
    throw std::runtime_error("the component's own error");
}
