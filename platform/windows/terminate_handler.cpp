// The library carries its own copy of the C++ runtime. Its default
// terminate handler prints the name of the exception's type and brings the
// runtime's demangler along, a third of the library's size. No exception
// leaves the library's exports, so terminate is never called from its own
// frames; should it be, the host ends as it would have, only without that
// line on its standard error.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
