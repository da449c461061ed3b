// The speaking-style profile: a short English paragraph, chosen by fixed
// thresholds on the analysis of the whole dictation history, that tells the
// cleanup model how this user speaks and what to preserve or smooth.
#pragma once

#include <string>
#include <vector>

#include "services/profile/style_analysis.h"

namespace quirn::user_profile {

// Fewer texts than this give the empty profile.
inline constexpr size_t MIN_PROFILE_TEXTS = 5;

// Builds the profile from every history text, oldest first: the empty text
// below MIN_PROFILE_TEXTS texts (no analysis, no log line), otherwise the
// sentences of the rules joined by single spaces, logged at INFO. Never fails.
std::string build_profile(const std::vector<std::string>& texts);

}  // namespace quirn::user_profile
