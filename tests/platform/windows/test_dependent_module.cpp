// A module that needs the helper library lying beside it.
extern "C" __declspec(dllimport) int VemoTestHelperAnswer();

extern "C" __declspec(dllexport) int VemoTestModuleAnswer() { return VemoTestHelperAnswer() + 1; }
