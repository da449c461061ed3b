// The Settings view's sections for how the app looks and sounds: theme,
// overlay chip and sound cues.
import { Play } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { eventKey } from "../../lib/eventKey";
import { THEME_LABELS, isThemeId } from "../../lib/theme";
import { useSettingsStore, type SettingsState } from "../../stores/settingsStore";
import { previewSound, stopPreviewSound } from "./actions";
import { CHIP_SWATCHES, THEME_SWATCHES, type Option } from "./options";
import { FieldLabel, Section, Select, Slider, SwatchRows } from "./parts";
import { useSoundOptionsStore, type SoundCategory } from "./settingsViewStore";

export function ThemeSection() {
  const theme = useSettingsStore((s) => s.theme);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const label = isThemeId(theme) ? THEME_LABELS[theme] : "";
  return (
    <Section testId="section-theme" title="Theme"
      aside={<span data-testid="theme-label" className="text-xs text-gray-500 dark:text-gray-400">{label}</span>}>
      <SwatchRows testId="theme" rows={THEME_SWATCHES} selected={theme} onSelect={setTheme}
        unselectedShadow="inset 0 0 0 1px rgba(128,128,128,0.3)" />
    </Section>
  );
}

export function ChipSection() {
  const chipTheme = useSettingsStore((s) => s.chipTheme);
  const chipOpacity = useSettingsStore((s) => s.chipOpacity);
  const set = useSettingsStore.getState();
  return (
    <Section testId="section-chip" title="Floating Indicator">
      <SwatchRows testId="chip" rows={CHIP_SWATCHES} selected={chipTheme} onSelect={set.setChipTheme} />
      <div>
        <FieldLabel htmlFor="chip-opacity">Opacity</FieldLabel>
        <Slider id="chip-opacity" label="Opacity" min={20} max={100} value={Math.round(chipOpacity * 100)}
          onChange={(v) => set.setChipOpacity(v / 100)} />
      </div>
    </Section>
  );
}

interface SoundColumn {
  category: SoundCategory;
  title: string;
  sound: "startSound" | "processingSound" | "successSound";
  enabled: "startSoundEnabled" | "processingSoundEnabled" | "successSoundEnabled";
  volume: "startVolume" | "processingVolume" | "successVolume";
}

const SOUND_COLUMNS: SoundColumn[] = [
  { category: "start", title: "Start", sound: "startSound", enabled: "startSoundEnabled", volume: "startVolume" },
  { category: "processing", title: "Process", sound: "processingSound", enabled: "processingSoundEnabled", volume: "processingVolume" },
  { category: "success", title: "Success", sound: "successSound", enabled: "successSoundEnabled", volume: "successVolume" },
];

const setField = (field: keyof SettingsState, value: unknown) =>
  useSettingsStore.setState({ [field]: value } as Partial<SettingsState>);

function SoundColumnView({ column, previewing, setPreviewing }: {
  column: SoundColumn;
  previewing: SoundCategory | null;
  setPreviewing: (c: SoundCategory | null) => void;
}) {
  const sound = useSettingsStore((s) => s[column.sound]);
  const enabled = useSettingsStore((s) => s[column.enabled]);
  const volume = useSettingsStore((s) => s[column.volume]);
  const cues = useSoundOptionsStore((s) => s[column.category]);
  // A cue that is not offered (the options failed to load) shows as "No sound", never as its raw id.
  const value = enabled && cues.some((c) => c.id === sound) ? sound : "none";
  const options: Option[] = [["none", "No sound"], ...cues.map((c): Option => [c.id, c.label])];
  const choose = (v: string) => {
    if (v === "none") setField(column.enabled, false);
    else useSettingsStore.setState({ [column.enabled]: true, [column.sound]: v } as Partial<SettingsState>);
  };
  const marked = previewing === column.category;
  const start = () => {
    if (value === "none") return;
    setPreviewing(column.category);
    previewSound(column.category, sound);
  };
  const stop = () => {
    stopPreviewSound();
    setPreviewing(null);
  };
  // Space or Enter held on the focused button plays the cue as a held mouse button does.
  const heldKey = (e: KeyboardEvent) => eventKey(e) === " " || eventKey(e) === "Enter";
  const id = `sound-${column.category}`;
  return (
    <div className="min-w-0 space-y-2">
      <FieldLabel htmlFor={id}><span className="uppercase">{column.title}</span></FieldLabel>
      <Select id={id} value={value} options={options} onChange={choose} compact />
      <button type="button" data-testid={`preview-${column.category}`} aria-label={`Preview ${column.title}`}
        aria-pressed={marked} disabled={value === "none"}
        onMouseDown={start}
        onMouseUp={stop}
        onMouseLeave={() => { if (marked) stop(); }}
        onKeyDown={(e) => {
          if (!heldKey(e)) return;
          e.preventDefault();
          if (!e.repeat && !marked) start();
        }}
        onKeyUp={(e) => { if (heldKey(e) && marked) stop(); }}
        onBlur={() => { if (marked) stop(); }}
        className={`flex h-7 w-7 shrink-0 items-center justify-center rounded-full border transition-colors disabled:opacity-40 ${
          marked
            ? "border-purple-600 bg-purple-600 text-white"
            : "border-gray-300 text-gray-600 hover:bg-gray-100 dark:border-gray-700 dark:text-gray-300 dark:hover:bg-gray-800"
        }`}>
        <Play size={12} fill={marked ? "currentColor" : "none"} />
      </button>
      <Slider id={`volume-${column.category}`} label={`${column.title} volume`} min={0} max={100}
        value={Math.round(volume * 100)} disabled={value === "none"} onChange={(v) => setField(column.volume, v / 100)} />
    </div>
  );
}

export function SoundsSection() {
  // At most one column is previewed at a time.
  const [previewing, setPreviewing] = useState<SoundCategory | null>(null);
  return (
    <Section testId="section-sounds" title="Sounds">
      <div className="grid grid-cols-3 gap-2">
        {SOUND_COLUMNS.map((c) => (
          <SoundColumnView key={c.category} column={c} previewing={previewing} setPreviewing={setPreviewing} />
        ))}
      </div>
    </Section>
  );
}
