// Imported by the dependent test module; found only beside it.
extern "C" __declspec(dllexport) int VemoTestHelperAnswer() { return 41; }
