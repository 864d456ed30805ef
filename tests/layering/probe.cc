// A translation unit that includes one header, PROBE_HEADER, with the
// include directories of one library (see CMakeLists.txt).
#include PROBE_HEADER
