// Refers to a function no library defines: an immediate bind must refuse it.
extern "C" int VemoTestNowhereDefined();

extern "C" __attribute__((visibility("default"))) int VemoTestCallsNowhere() { return VemoTestNowhereDefined(); }
