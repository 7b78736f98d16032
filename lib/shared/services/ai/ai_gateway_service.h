#pragma once

#include <QString>
#include <functional>
#include <optional>

// The AI gateway's hook for the account session's token. None until the
// start-up installs it; a token that is not blank replaces the gateway's own.
class AiGatewayService {
public:
    AiGatewayService() = delete;

    using SessionTokenProvider = std::function<std::optional<QString>()>;
    static SessionTokenProvider &sessionTokenProvider();
};
