// The gzip decoder of the program: ISA-L's where the build found it (three times as fast as zlib's),
// zlib's otherwise. Alone in its file, so that a build of the same library with the other decoder is
// one more object linked before it (the test suite's zlib form of the program).

#include "trafficlog/gzip_decoders.h"

#ifndef LOG2SCENARIO_GZIP_WITH_ISAL
#define LOG2SCENARIO_GZIP_WITH_ISAL LOG2SCENARIO_HAVE_ISAL
#endif

#if LOG2SCENARIO_GZIP_WITH_ISAL
constinit const Decoder kGzipDecoder = kIsalGzip;
#else
constinit const Decoder kGzipDecoder = kZlibGzip;
#endif
