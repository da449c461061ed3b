#pragma once
namespace quirn {
class CommandRegistry;
// get_usage_stats.
void register_stats_commands(CommandRegistry& registry);
}  // namespace quirn
