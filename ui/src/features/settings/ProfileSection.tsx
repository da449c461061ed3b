// The Settings view's "Writing Profile" section: the speaking-style profile
// the cleanup uses, shown, edited, saved, rebuilt from history or cleared.
import { Button } from "../../components/Button";
import { TextArea } from "../../components/TextField";
import { clearProfile, editProfile, regenerateProfile, saveProfile } from "./actions";
import { Section } from "./parts";
import { useProfileStore } from "./settingsViewStore";

export function ProfileSection() {
  const text = useProfileStore((s) => s.text);
  const saved = useProfileStore((s) => s.saved);
  return (
    <Section testId="section-profile" title="Writing Profile">
      <p className="text-xs text-gray-500 dark:text-gray-400">Auto-generated from transcription history to improve cleanup.</p>
      <TextArea variant="boxed" data-testid="profile-text" aria-label="Writing profile" rows={5} value={text}
        onChange={(e) => editProfile(e.target.value)}
        placeholder="No profile generated yet. Use at least 5 transcriptions to auto-generate one." />
      <div className="flex gap-2">
        <Button variant="strong" size="sm" data-testid="profile-save" onClick={saveProfile} disabled={text === saved}
          className="disabled:opacity-40">
          Save
        </Button>
        <Button variant="outline" size="sm" data-testid="profile-regenerate" onClick={regenerateProfile}
          className="disabled:opacity-40">
          Regenerate
        </Button>
        <Button variant="danger-outline" size="sm" data-testid="profile-clear" onClick={clearProfile} disabled={saved === ""}
          className="disabled:opacity-40">
          Clear
        </Button>
      </div>
    </Section>
  );
}
