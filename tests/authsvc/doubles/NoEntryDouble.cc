// A double of the authentication library without the GetInterface entry.
#include "tests/authsvc/doubles/DoubleLog.h"

namespace {

struct LoadRecorder {
  LoadRecorder() { authdouble::Record("load"); }
  ~LoadRecorder() { authdouble::Record("unload"); }
};

LoadRecorder g_LoadRecorder;

}  // namespace

// Near the entry's name, so a lookup that ignored the name's end would find it.
extern "C" __attribute__((visibility("default"))) int GetInterfaceVersion() { return 1234; }
