#pragma once

// A run that only judges: every malformed line of the log listed on standard output in file order, then
// the configuration's fault or its summary; nothing is written. It reads the log as a conversion does,
// in parallel, with the same layout.

#include <expected>

#include "base/run_settings.h"
#include "console/console.h"
#include "deviceconfig/device_config.h"
#include "driver/last_lines.h"
#include "driver/options.h"
#include "trafficlog/log_source.h"

// Gives the exit status: 0 when no line is malformed and the configuration can be used, else 1.
int checkLogAndConfig(const Options& options, const std::expected<LoadedConfig, ConfigFault>& config, LogSource& log,
                      const RunSettings& settings, const Console& console, LastLines& lines);
