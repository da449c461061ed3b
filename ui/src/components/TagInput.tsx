import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { tagSuggestions } from "../lib/tags";
import { eventKey } from "../lib/eventKey";
import { Chip } from "./Chip";
import { TextField } from "./TextField";

/**
 * Chips for `tags` followed by a text field; Enter, "," or Tab adds the field text,
 * Backspace in an empty field removes the last tag, and up to six suggestions from
 * `allTags` follow the typed text. Tags are kept as typed, in the order added.
 */
export function TagInput({ tags, onChange, allTags, placeholder = "Add tag..." }: {
  tags: string[];
  onChange: (tags: string[]) => void;
  allTags: string[];
  placeholder?: string;
}) {
  const [field, setField] = useState("");
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const suggestions = tagSuggestions(field, tags, allTags);
  const listShown = open && suggestions.length > 0;

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const add = (text: string) => {
    const tag = text.trim();
    if (tag !== "" && !tags.includes(tag)) onChange([...tags, tag]);
    setField("");
    setOpen(false);
    input.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    switch (eventKey(e)) {
      case "Enter":
        e.preventDefault();
        e.stopPropagation();
        if (listShown) add(suggestions[highlight] ?? suggestions[0]);
        else if (field.trim() !== "") add(field);
        return;
      case "Backspace":
        if (field === "" && tags.length > 0) onChange(tags.slice(0, -1));
        return;
      case "ArrowDown":
        if (!open) return;
        e.preventDefault();
        setHighlight((h) => Math.min(h + 1, Math.max(suggestions.length - 1, 0)));
        return;
      case "ArrowUp":
        if (!open) return;
        e.preventDefault();
        setHighlight((h) => Math.max(h - 1, 0));
        return;
      case "Escape":
        setOpen(false); // the editor around takes the key on
        return;
      case ",":
      case "Tab":
        if (field.trim() === "") return;
        e.preventDefault();
        add(field);
        return;
    }
  };

  return (
    <div ref={box} data-testid="tag-input" className="relative">
      <div
        className="flex flex-wrap items-center gap-1 rounded-lg border border-gray-200 px-1.5 py-1 dark:border-gray-700"
        onClick={() => input.current?.focus()}
      >
        {tags.map((tag, i) => (
          <Chip
            key={i}
            variant="tag"
            testId="tag-chip"
            remove={{
              label: `Remove ${tag}`,
              onClick: (e) => { e.stopPropagation(); onChange(tags.filter((_, j) => j !== i)); },
            }}
          >
            {tag}
          </Chip>
        ))}
        <TextField
          variant="bare"
          ref={input}
          data-testid="tag-field"
          value={field}
          placeholder={tags.length === 0 ? placeholder : undefined}
          onChange={(e) => { setField(e.target.value); setHighlight(0); setOpen(true); }}
          onFocus={() => setOpen(true)}
          onKeyDown={onKeyDown}
          className="min-w-[60px] text-xs"
        />
      </div>
      {listShown ? (
        <ul
          role="listbox"
          data-testid="tag-suggestions"
          className="absolute left-0 right-0 z-10 mt-1 overflow-hidden rounded-lg border border-gray-200 bg-white py-0.5 shadow-md dark:border-gray-700 dark:bg-gray-900"
        >
          {suggestions.map((tag, i) => (
            <li
              key={tag}
              role="option"
              aria-selected={i === highlight}
              onMouseDown={(e) => { e.preventDefault(); add(tag); }}
              className={`cursor-pointer px-2 py-0.5 text-xs ${
                i === highlight
                  ? "bg-purple-500 text-white dark:text-gray-900"
                  : "text-gray-700 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
              }`}
            >
              {tag}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
