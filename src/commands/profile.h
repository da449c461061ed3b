#pragma once
namespace quirn {
class CommandRegistry;
// get_user_profile, update_user_profile, clear_user_profile,
// regenerate_user_profile.
void register_profile_commands(CommandRegistry& registry);
}  // namespace quirn
