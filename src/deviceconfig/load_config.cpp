#include "deviceconfig/device_config.h"

#include "platform/platform.h"

// Placeholder until the TOML reader lands: reads the file and loads no interfaces.
std::expected<TomlConfig, Error> loadTomlConfig(std::string_view tomlFile) {
    auto text = platform::readWholeFile(tomlFile);
    if (!text) return std::unexpected(text.error());
    return TomlConfig{};
}
