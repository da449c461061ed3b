// The Settings view's "Writing Profile" section: the speaking-style profile
// the cleanup uses, shown, edited, saved, rebuilt from history or cleared.
import { errorText, invoke } from "../../../shell";
import { useMainWindowStore } from "../../../stores/mainWindowStore";
import { Section } from "./parts";

const frame = () => useMainWindowStore.getState();

function save(): void {
  const text = frame().profileText;
  invoke("update_user_profile", { text }).then(
    () => frame().setProfile(frame().profileText, text, frame().profileLoaded),
    (e) => console.error("Failed to save profile:", errorText(e)),
  );
}

function regenerate(): void {
  invoke("regenerate_user_profile").then(
    (answer) => frame().setProfile(answer ?? "", answer ?? "", frame().profileLoaded),
    (e) => console.error("Failed to regenerate profile:", errorText(e)),
  );
}

function clear(): void {
  invoke("clear_user_profile").then(
    () => frame().setProfile("", "", frame().profileLoaded),
    (e) => console.error("Failed to clear profile:", errorText(e)),
  );
}

const OUTLINE = "rounded-md border px-3 py-1.5 text-xs font-semibold disabled:opacity-40";

export function ProfileSection() {
  const text = useMainWindowStore((s) => s.profileText);
  const saved = useMainWindowStore((s) => s.savedProfileText);
  return (
    <Section testId="section-profile" title="Writing Profile">
      <p className="text-xs text-gray-500 dark:text-gray-400">Auto-generated from transcription history to improve cleanup.</p>
      <textarea data-testid="profile-text" aria-label="Writing profile" rows={5} value={text}
        onChange={(e) => frame().setProfileText(e.target.value)}
        placeholder="No profile generated yet. Use at least 5 transcriptions to auto-generate one."
        className="w-full resize-y rounded-md border border-gray-300 bg-white px-2 py-1.5 text-sm text-gray-900 outline-none focus:border-purple-500 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100" />
      <div className="flex gap-2">
        <button type="button" data-testid="profile-save" onClick={save} disabled={text === saved}
          className="rounded-md bg-gray-900 px-3 py-1.5 text-xs font-semibold text-white hover:bg-gray-700 disabled:opacity-40 dark:bg-gray-100 dark:text-gray-900 dark:hover:bg-gray-300">
          Save
        </button>
        <button type="button" data-testid="profile-regenerate" onClick={regenerate}
          className={`${OUTLINE} border-gray-300 text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800`}>
          Regenerate
        </button>
        <button type="button" data-testid="profile-clear" onClick={clear} disabled={saved === ""}
          className={`${OUTLINE} border-red-300 text-red-600 hover:bg-red-50 dark:border-red-800 dark:text-red-400 dark:hover:bg-red-950/40`}>
          Clear
        </button>
      </div>
    </Section>
  );
}
