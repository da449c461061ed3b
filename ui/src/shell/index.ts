// The web UI's only way to the backend: typed commands, events and the shell's
// extension operations over the bridge.
import { invokeRaw, listenRaw, type Unlisten } from "./bridge";
import type { CommandArgs, CommandName, CommandResult } from "./commands";
import type { EventName, EventPayloads } from "./types";

export type { Unlisten } from "./bridge";
export { errorText } from "./bridge";
export * from "./types";
export type {
  CommandArgs, CommandName, CommandResult, Commands, ExtensionOperations, OperationArgs, OperationName, OperationResult,
} from "./commands";
export * from "./extensions";

type ArgsParam<K extends CommandName> =
  CommandArgs<K> extends Record<string, never> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** Sends a named command; resolves with its result, rejects with the error text (a string). */
export function invoke<K extends CommandName>(cmd: K, ...args: ArgsParam<K>): Promise<CommandResult<K>> {
  return invokeRaw<CommandResult<K>>(cmd, (args[0] ?? {}) as Record<string, unknown>);
}

/** Subscribes to an event; resolves with the function that ends the subscription. */
export function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Promise<Unlisten> {
  return listenRaw<EventPayloads[E]>(event, handler);
}
