// The command line's "/self=" switch and the marker search. The input is
// split at newlines into arguments. A switch's number must survive the
// relaunch arguments unchanged and leave room for the marker; a marker found
// must be the marker and lie within the search limit.
#include <strings.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/startup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() <= 16; ++i) {
    if (data[i] == '\n')
      args.emplace_back();
    else
      args.back().push_back(static_cast<char>(data[i]));
  }

  for (const std::string& arg : args) {
    const int64_t n = SelfSwitchMarkerOffset(arg);
    if (n < -1 || n > INT64_MAX - int64_t{kMarkerLength}) std::abort();
    if (n < 0) continue;
    const std::vector<std::string> relaunch = RelaunchArguments(n, "/tmp/x/bundle");
    if (!FindSelfSwitch(relaunch) || SelfSwitchStartOffset(relaunch) != n + 16 ||
        FileArgument(relaunch) != "/tmp/x/bundle")
      std::abort();
  }
  const bool self = FindSelfSwitch(args);
  const int64_t start = SelfSwitchStartOffset(args);
  if (start < 0 || (start != 0) != self) std::abort();
  const std::string file = FileArgument(args);
  if (!file.empty() && SelfSwitchMarkerOffset(file) >= 0) std::abort();
  // The first argument as the executable's path in a relaunch.
  if (!args[0].empty()) {
    const std::vector<std::string> relaunch = RelaunchArguments(0, args[0]);
    // A path that reads as the switch is passed as "/" + path, the same file.
    const std::string named = FileArgument(relaunch);
    if (SelfSwitchStartOffset(relaunch) != 16 || (named != args[0] && named != "/" + args[0]))
      std::abort();
  }

  const int64_t at = FindMarkerInBuffer(data, size);
  if (at >= 0) {
    const std::array<char, kMarkerLength> marker = NarrowMarker();
    if (at >= int64_t{kMarkerScanLimit} || uint64_t(at) + kMarkerLength > size ||
        strncasecmp(reinterpret_cast<const char*>(data) + at, marker.data(), kMarkerLength) != 0)
      std::abort();
  }
  return 0;
}
