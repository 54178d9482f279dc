#pragma once
// Outbound webhook subscriptions and their delivery audit log. Only multi-tenant
// installations of the platform have them; a single-tenant server's schema lacks the
// fields, and every request error says so when the server reports it.
#include "cli/command.h"

namespace zarnik::cli::tenant {

// `webhook`: list, get, create, update, delete, test, deliveries, replay, rotate-secret.
extern const Command kWebhookCommand;

}  // namespace zarnik::cli::tenant
