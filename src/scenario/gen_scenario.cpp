#include "scenario/gen_scenario.h"

#include "deviceconfig/device_config.h"

std::expected<void, Error> genScenario(const RecordList& baseLogData, std::string_view tomlFile) {
    (void)baseLogData;
    auto config = loadTomlConfig(tomlFile);
    if (!config) return std::unexpected(config.error());
    return {};
}
