// The Settings view's sections about the system: permissions and audio input.
import { Check, ChevronRight } from "lucide-react";
import { ErrorNote } from "../../components/ErrorNote";
import { useSettingsStore } from "../../stores/settingsStore";
import { usePermissionStore } from "../permissions/permissionStore";
import { chooseDevice, openAccessibilityPane, openMicrophonePane } from "./actions";
import { LANGUAGES, deviceOptions, languageNote, type Option } from "./options";
import { FieldLabel, Section, Select } from "./parts";
import { usePaneErrorStore } from "./settingsViewStore";

function PermissionRow({ label, granted, onOpen, testId }: {
  label: string;
  granted: boolean;
  onOpen: () => void;
  testId: string;
}) {
  return (
    <button type="button" data-testid={testId} onClick={onOpen}
      className="flex w-full items-center justify-between rounded-md border border-gray-200 px-3 py-2 text-left text-sm hover:bg-gray-50 dark:border-gray-800 dark:hover:bg-gray-800/60">
      <span className="flex items-center gap-1">{label}<ChevronRight size={14} className="text-gray-400" /></span>
      {granted
        ? <Check data-testid={`${testId}-granted`} size={16} strokeWidth={3} className="text-green-600" />
        : <span data-testid={`${testId}-required`} className="rounded-full bg-orange-100 px-2 py-0.5 text-[11px] font-semibold text-orange-700 dark:bg-orange-900/40 dark:text-orange-300">Required</span>}
    </button>
  );
}

export function PermissionsSection() {
  const { accessibility, microphone } = usePermissionStore((s) => s.permissions);
  const paneError = usePaneErrorStore((s) => s.error);
  return (
    <Section testId="section-permissions" title="Permissions">
      <PermissionRow testId="permission-accessibility" label="Accessibility" granted={accessibility} onOpen={openAccessibilityPane} />
      <PermissionRow testId="permission-microphone" label="Microphone" granted={microphone} onOpen={openMicrophonePane} />
      {paneError ? <ErrorNote testId="permission-pane-error">{paneError}</ErrorNote> : null}
    </Section>
  );
}

export function AudioInputSection() {
  const devices = usePermissionStore((s) => s.inputDevices);
  const selected = useSettingsStore((s) => s.selectedDevice);
  const language = useSettingsStore((s) => s.whisperLanguage);
  const note = languageNote(language);
  const languages = LANGUAGES.some(([v]) => v === language) ? LANGUAGES : [...LANGUAGES, [language, language] as Option];
  return (
    <Section testId="section-audio" title="Audio Input">
      <Select id="input-device" value={selected ?? ""} options={deviceOptions(devices, selected)} onChange={chooseDevice} />
      <div>
        <FieldLabel htmlFor="language">Language</FieldLabel>
        <Select id="language" value={language} options={languages}
          onChange={(v) => useSettingsStore.getState().setWhisperLanguage(v)} />
        {note ? <p data-testid="language-note" className="mt-1.5 text-xs text-gray-500 dark:text-gray-400">{note}</p> : null}
      </div>
    </Section>
  );
}
