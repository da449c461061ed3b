// The page event operations: "plugin:event|listen" {event} answers a listener
// id for the page's own bookkeeping, "plugin:event|unlisten" {event, eventId}
// answers null, "plugin:event|emit" {event, payload} sends the event to every
// window. Every window receives every event; the page script hands each to
// the handlers listening for it.
#pragma once

namespace quirn {
class CommandRegistry;
void register_event_extension(CommandRegistry& registry);
}  // namespace quirn
