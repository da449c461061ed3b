#pragma once
namespace quirn {
class CommandRegistry;
// get_vocabulary, add_vocabulary_word, remove_vocabulary_word, clear_vocabulary.
void register_vocabulary_commands(CommandRegistry& registry);
}  // namespace quirn
