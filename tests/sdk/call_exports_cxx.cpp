// The same caller built as C++: the header's declarations, its extern "C"
// block and the import library's names must serve a C++ program as they
// serve a C one.
#include "call_exports.c"
#include "main.c"
