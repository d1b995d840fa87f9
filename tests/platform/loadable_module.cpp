// Loaded by the module tests.
extern "C" __attribute__((visibility("default"))) int VemoTestModuleAnswer() { return 42; }
