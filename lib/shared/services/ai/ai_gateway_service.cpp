/*
 * Keeps one process-wide provider, installed and read through the returned reference.
 */
#include "shared/services/ai/ai_gateway_service.h"

AiGatewayService::SessionTokenProvider &AiGatewayService::sessionTokenProvider()
{
    static SessionTokenProvider provider;
    return provider;
}
