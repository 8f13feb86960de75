/*
 * Builds "OP PATH: DESCRIPTION" errors, keeping operation and code so namedAs can reword one for
 * another path.
 */
#include "platform/platform.h"

namespace platform {

Error fileError(std::string_view op, std::string_view path, std::uint32_t code) {
    std::string text;
    text.reserve(op.size() + path.size() + 64);
    text.append(op).append(" ").append(path).append(": ").append(describeError(code));
    return Error{std::move(text), std::string(op), code};
}

Error namedAs(const Error& error, std::string_view path) {
    // Errors without an operation pass unchanged.
    return error.operation.empty() ? error : fileError(error.operation, path, error.systemCode);
}

}  // namespace platform
