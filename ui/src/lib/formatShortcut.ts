// Shortcut text as the sidebar and the views show it: modifier and special
// key names become their symbols (first occurrence each, in this order), and
// the "+" separators go.
const SYMBOLS: [string, string][] = [
  ["Cmd", "⌘"], ["Ctrl", "⌃"], ["Alt", "⌥"], ["Shift", "⇧"], ["Fn", "🌐"], ["Globe", "🌐"],
  ["Home", "⌂"], ["End", "⇲"], ["PageUp", "⇞"], ["PageDown", "⇟"],
];

export function formatShortcut(shortcut: string): string {
  let text = shortcut;
  for (const [name, symbol] of SYMBOLS) text = text.replace(name, symbol);
  return text.replaceAll("+", "");
}
