/*
 * Checks that the two special-key slots read as "transcribe" until they are written and that each
 * keeps its own value.
 */
#include "services/shortcuts/special_key_modes.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(SpecialKeyModes, SlotsReadTranscribeUntilWrittenAndAreIndependent) {
  SpecialKeyModes modes;
  EXPECT_EQ(modes.get_fn_shortcut_mode(), "transcribe");
  EXPECT_EQ(modes.get_section_shortcut_mode(), "transcribe");

  modes.set_fn_shortcut_mode("prompt_refine");
  EXPECT_EQ(modes.get_fn_shortcut_mode(), "prompt_refine");
  EXPECT_EQ(modes.get_section_shortcut_mode(), "transcribe");

  // Both slots are off their default here, so when one falls back the other must visibly stay.
  modes.set_section_shortcut_mode("prompt_refine");
  modes.set_fn_shortcut_mode("");
  EXPECT_EQ(modes.get_fn_shortcut_mode(), "transcribe");
  EXPECT_EQ(modes.get_section_shortcut_mode(), "prompt_refine");
}

}  // namespace
}  // namespace quirn
